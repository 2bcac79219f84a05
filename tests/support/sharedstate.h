#pragma once

#include "ado/connection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The base of the test classes whose functions change what the process shares:
// MainConn, the message box responder (tests/support/prompts.h) and the keystroke
// observer (tests/support/typing.h). After every test function, passed or failed,
// its cleanup() restores them and releases the test's own connection, so that no
// test sees what the one before it left behind. Qt Test runs an inherited cleanup()
// like the class's own; a class that declares cleanup() again hides this one.
//
// A real message box that nobody answers would hold its test until ctest gives up:
// one still open after a few seconds fails the running test and is closed, and so
// is any modal window a test function leaves open.
class SharedStateFixture : public QObject {
    Q_OBJECT

public:
    SharedStateFixture();

protected:
    // The database the running test function works on, when it keeps one.
    ComPtr<ado::Connection> m_connection;

private slots:
    void cleanup();

private:
    void closeUnansweredBoxes();

    QTimer m_boxWatch;
    QElapsedTimer m_clock;
};
