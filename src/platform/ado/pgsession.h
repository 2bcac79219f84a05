#pragma once

#include "error.h"
#include "query.h"

#include <QByteArray>
#include <QSet>
#include <QSqlDatabase>
#include <chrono>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace ado {

struct PgResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A statement as it goes to the server: prepared under `name` with $1, $2 ... marks,
// or, with no name, sent as it is (several statements allowed, no values).
struct PgStatementText {
    QByteArray name;
    QByteArray text;
};

// The libpq session of a Qt PostgreSQL connection, and the sessions that replace it
// when it is lost. Every statement goes through run(): sent asynchronously and waited
// for on the socket, within a limit of the session's statement_timeout plus 10 s
// (60 s without one); a statement that meets a lost connection is classified, the
// connection is opened again through the driver (attempts at most every 5 s while
// the server is down) and the statement is run again on the new session when that
// is safe.
class PgSession {
public:
    using Clock = std::chrono::steady_clock;

    // `statementTimeout`: the session's statement_timeout, zero when it has none.
    // `database` is the open Qt connection; it is closed and opened again on a reconnect.
    PgSession(const QSqlDatabase &database, std::chrono::milliseconds statementTimeout);
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    // 1 for the session the connection opened, one more for each reconnect.
    int number() const { return m_number; }
    // The connection was closed by its owner: every later statement fails.
    void close();
    // Whether a transaction is open on the current session (false while it is lost).
    bool inTransaction() const;

    // Runs `statement` with `values` (null for SQL NULL), preparing it first on a
    // session it was not yet prepared on. Throws ado::Error: Refused or UniqueViolation
    // as the server answered; ConnectionLost when the statement did not run (also
    // when the host's transaction was lost with the connection); OutcomeUnknown for a
    // write that was sent and got no answer.
    PgResult run(Use use, const PgStatementText &statement, const std::vector<const char *> &values);
    // Releases `name` on the current session, if it was prepared there, outside any
    // transaction (a failed deallocate must not abort the host's work). Never throws.
    void forget(const QByteArray &name) noexcept;

private:
    struct Lost; // the connection went; thrown inside, classified by run()
    enum class Reconnect { Done, Failed, Deferred };

    PGconn *connectionOrNull() const;
    PgResult runOnce(PGconn *connection, Use use, const PgStatementText &statement,
                     const std::vector<const char *> &values);
    PgResult prepareAndRun(PGconn *connection, const PgStatementText &statement,
                           const std::vector<const char *> &values);
    PgResult inSavepoint(PGconn *connection, const PgStatementText &statement, const std::vector<const char *> &values);
    PgResult exchange(PGconn *connection, const std::function<int(PGconn *)> &send);
    void awaitResult(PGconn *connection, Clock::time_point deadline);
    Reconnect reconnect();
    Error failureOf(const Lost &lost, Use use, Reconnect reconnected) const;

    QSqlDatabase m_database;
    std::chrono::milliseconds m_limit;
    int m_number = 1;
    bool m_closed = false;
    Clock::time_point m_nextAttempt; // no reconnect attempt before then
    QString m_reconnectFailure;      // the driver's reason of the last failed attempt
    QSet<QByteArray> m_prepared;     // statement names prepared on the current session
};

} // namespace ado
