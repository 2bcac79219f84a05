#pragma once

#include "ado/connection.h"

namespace MdlTariff {

// This thread's shared connection, on which every statement of the component runs.
// Used while empty, it first receives a new unopened connection, which then stays.
ado::_Connection *MainConn();
// Replaces this thread's connection (releasing the previous one); null leaves it empty.
void SetMainConn(ComPtr<ado::_Connection> connection);
// Whether a connection is held, without creating one.
bool HasMainConn();

} // namespace MdlTariff
