#pragma once

// The base of the tests of a PostgreSQL connection on a server of their own
// (scripts/pg-test-server in a temporary folder), which they restart, freeze or stop
// without disturbing other tests. Before each test function the fee tables, PROBE and
// the sequence RUNS are made anew, and the database has no statement_timeout of its own.

#include "pgserver.h"
#include "sharedstate.h"
#include "tcprelay.h"

class PrivateServerFixture : public SharedStateFixture {
    Q_OBJECT

protected:
    // A connection of the component's kind to the server's database postgres.
    ComPtr<ado::Connection> connect(int statementTimeoutMs = 0) const;
    // The same, through `relay` in front of the server.
    ComPtr<ado::Connection> connectThrough(const TcpRelay &relay, int statementTimeoutMs = 0) const;

    pgserver::Server m_server;

private slots:
    void initTestCase();
    void init();
};
