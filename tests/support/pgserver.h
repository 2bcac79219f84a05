#pragma once

// A PostgreSQL server of a test's own, for tests that restart it or stop its
// backends: started with scripts/pg-test-server in a temporary folder of its own
// (which the postgres user can reach), on a port of its own, so that the other
// tests' server is never touched.

#include "ado/connection.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace pgserver {

class Server;

// Names the primary of a standby server.
struct StandbyOf {
    const Server &primary;
};

class Server {
public:
    // Starts the server; failed() tells whether it runs.
    Server();
    // Starts a streaming standby of `primary`, which then waits for it on every commit.
    explicit Server(StandbyOf standby);
    // Stops it and removes its folder.
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool failed() const { return m_port == 0; }
    // The address a host is given (--db) for `database` on this server.
    QString address(const QString &database) const;
    // An open connection of the test's own to `database`.
    ComPtr<ado::Connection> connect(const QString &database) const;
    // Creates `database` afresh, with the tables of the demo schema.
    ComPtr<ado::Connection> freshDatabase(const QString &database) const;
    // The connection target of `database`, as user postgres, with the given time-out.
    ado::ConnectionTarget target(const QString &database, int statementTimeoutMs = 0) const;
    int port() const { return m_port; }
    // A fast stop that keeps the folder and the port; true when the server stopped.
    bool halt() const;
    // Runs a halted server again on its port; true when it runs.
    bool start() const;
    // halt() and start(): every session ends; true when it runs again.
    bool restart() const;
    // An immediate stop, as a crash: nothing is shut down cleanly; true when it stopped.
    bool crash() const;
    // Makes a standby take writes; true once it does.
    bool promote() const;

private:
    struct FolderOnly {};
    // A temporary folder the postgres user can reach, with the server's folder in it.
    explicit Server(FolderOnly);
    // Runs scripts/pg-test-server with `arguments`; takes the port it prints.
    void launch(const QStringList &arguments);
    // Runs scripts/pg-test-server `command` on the server's folder; true when it succeeded.
    bool scriptCommand(const QString &command) const;

    QTemporaryDir m_parent;
    QString m_folder;
    QString m_script;
    int m_port = 0;
};

// The process ids of the backends serving other sessions on the connection's
// database whose application_name is `name`.
QList<qint64> backendsOf(ado::_Connection *connection, const QString &name);

// Stops a process with SIGSTOP while it lives and lets it go on (SIGCONT) when it
// ends, whatever way the test leaves, and in any case after a minute.
class StoppedProcess {
public:
    explicit StoppedProcess(qint64 pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

    bool stopped() const { return m_stopped; }
    qint64 pid() const { return m_pid; }

private:
    qint64 m_pid;
    bool m_stopped;
};

} // namespace pgserver
