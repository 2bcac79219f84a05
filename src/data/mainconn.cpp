/*
 * Holds one owning connection pointer per thread, filled on first use or replaced by the setter.
 */
#include "mainconn.h"

namespace MdlTariff {

namespace {
thread_local ComPtr<ado::_Connection> mainConnection;
}

ado::_Connection *MainConn()
{
    if (!mainConnection)
        mainConnection = ado::Connection::create();
    // Borrowed: the slot keeps its reference, so a later SetMainConn on this thread can invalidate
    // the pointer.
    return mainConnection.get();
}

void SetMainConn(ComPtr<ado::_Connection> connection)
{
    mainConnection = std::move(connection);
}

bool HasMainConn()
{
    return bool(mainConnection);
}

} // namespace MdlTariff
