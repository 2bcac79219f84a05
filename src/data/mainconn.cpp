#include "mainconn.h"

#include "pycode.h"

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

// Another connection may reach another database, and a freed one's address can come
// back: the character table read on the old one goes.
void SetMainConn(ComPtr<ado::_Connection> connection)
{
    ForgetCharacterTable();
    mainConnection = std::move(connection);
}

bool HasMainConn()
{
    return bool(mainConnection);
}

} // namespace MdlTariff
