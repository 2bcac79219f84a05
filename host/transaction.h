#pragma once

#include "ado/connection.h"

#include <QSqlError>
#include <functional>

namespace demodb {

// Runs `work` in one transaction of the connection's database: committed when it
// returns, rolled back when it throws. Setting up a database writes thousands of
// rows; one commit instead of one per row keeps that to a moment.
void inTransaction(ado::_Connection *connection, const std::function<void()> &work);

[[noreturn]] void throwSqlError(const QSqlError &error);

} // namespace demodb
