#pragma once

#include "ado/connection.h"

#include <QObject>

// The base of the test classes whose functions change what the process shares:
// MainConn, the message box responder (tests/support/prompts.h) and the keystroke
// observer (tests/support/typing.h). After every test function, passed or failed,
// its cleanup() restores them and releases the test's own connection, so that no
// test sees what the one before it left behind. Qt Test runs an inherited cleanup()
// like the class's own; a class that declares cleanup() again hides this one.
class SharedStateFixture : public QObject {
    Q_OBJECT

protected:
    // The database the running test function works on, when it keeps one.
    ComPtr<ado::Connection> m_connection;

private slots:
    void cleanup();
};
