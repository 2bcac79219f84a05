#pragma once

#include "error.h"
#include "query.h"
#include "target.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace ado {

struct PgResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A statement as it goes to the server: with `parameters`, one statement with $1, $2
// ... marks, sent unnamed through the extended protocol with its values apart;
// without, sent as it is (several statements allowed, no values).
struct PgStatementText {
    QByteArray text;
    bool parameters = true;
};

// The time limits of a PostgreSQL connection. The defaults are the product's; each
// can be changed through the environment variable beside it (in milliseconds), read
// once per process, so that tests need not wait as long.
struct PgLimits {
    // How long opening a session may take, per host of the address.
    std::chrono::milliseconds connectTimeout{10000}; // FEELEDGER_PG_CONNECT_TIMEOUT_MS
    // How long a cancelled statement may take to answer before the connection is dropped.
    std::chrono::milliseconds cancelGrace{2000}; // FEELEDGER_PG_CANCEL_GRACE_MS
    // While the server stays down, one attempt to reach it per this time.
    std::chrono::milliseconds reconnectSpacing{5000}; // FEELEDGER_PG_RECONNECT_SPACING_MS
    // Past the server's own statement_timeout by this much, it or the network is not answering.
    std::chrono::milliseconds beyondStatementTimeout{10000}; // FEELEDGER_PG_LIMIT_MARGIN_MS
    // A statement's limit when neither the server nor the address gives a statement_timeout.
    std::chrono::milliseconds withoutStatementTimeout{60000}; // FEELEDGER_PG_LIMIT_WITHOUT_TIMEOUT_MS

    static const PgLimits &fromEnvironment();
};

// libpq's connection keywords and their values, in order.
using PgParameters = std::vector<std::pair<QByteArray, QByteArray>>;

// libpq's keywords for `target`: its own, the connection's settings, then the
// address's query. `password` overrides PGPASSWORD. Throws ado::Error for a keyword
// the address may not give.
PgParameters libpqParameters(const ConnectionTarget &target, const QString &password);

// The one owner of a PostgreSQL connection's libpq session, and of the sessions that
// replace it when it is lost. It connects without blocking (PQconnectStartParams and
// PQconnectPoll, each wait through wait::forSocket within connectTimeout per host),
// sends without blocking (PQsetnonblocking, PQflush), and waits for every answer
// through wait::forSocket, so that the GUI thread's windows keep painting.
//
// After each connect it reads the session's statement_timeout. A statement may take
// that long plus beyondStatementTimeout (the server's own time-out then fires
// first); with none on the server, the address's statement_timeout is the client's
// limit, and without that either, withoutStatementTimeout. At the limit, or when the
// user stops the wait (Esc), the statement is cancelled; an answer is awaited for
// cancelGrace more, and then the connection is dropped. A statement that meets a lost
// connection is classified, the session is opened again (attempts at most every
// reconnectSpacing while the server is down), and the statement is run again on the
// new session when that is safe.
class PgSession {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the first session. `addressStatementTimeout`: the address's
    // statement_timeout, zero when it gives none. Throws ado::Error when it cannot.
    PgSession(PgParameters parameters, std::chrono::milliseconds addressStatementTimeout,
              const PgLimits &limits = PgLimits::fromEnvironment());
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;
    ~PgSession();

    // 1 for the session the connection opened, one more for each reconnect.
    int number() const { return m_number; }
    // The connection was closed by its owner: every later statement fails.
    void close();
    // Whether a transaction is open on the current session (false while it is lost).
    bool inTransaction() const;
    // The limit of one statement on the current session.
    std::chrono::milliseconds limit() const { return m_limit; }

    // Runs `statement` with `values` (null for SQL NULL). Throws ado::Error: Refused or
    // UniqueViolation as the server answered (also for a statement it cancelled, with a
    // message of its own); ConnectionLost when the statement did not run (also when the
    // host's transaction was lost with the connection); OutcomeUnknown for a write that
    // was sent and got no answer.
    PgResult run(Use use, const PgStatementText &statement, const std::vector<const char *> &values);

private:
    struct Lost; // the connection went; thrown inside, classified by run()
    enum class Reconnect { Done, Failed, Deferred };
    enum class CancelCause { None, Limit, User };
    struct CancelRequest {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void connect();
    [[noreturn]] void abandonConnect(const QString &failure);
    void readStatementTimeout();
    PgResult runOnce(Use use, const PgStatementText &statement, const std::vector<const char *> &values);
    PgResult send(const PgStatementText &statement, const std::vector<const char *> &values);
    PgResult inSavepoint(Use use, const PgStatementText &statement, const std::vector<const char *> &values);
    PgResult exchange(const std::function<int(PGconn *)> &send);
    void flush(Clock::time_point deadline);
    void awaitResult(Clock::time_point &deadline);
    void requireSuccess(const PgResult &result, Use use) const;
    bool stillConnected();
    void cancelInBackground(CancelCause cause);
    void settleCancel();
    void finishConnection();
    Reconnect reconnect();
    Error failureOf(const Lost &lost, Use use, Reconnect reconnected) const;

    PgParameters m_parameters;
    std::chrono::milliseconds m_addressTimeout;
    PgLimits m_limits;
    PGconn *m_connection = nullptr;               // null while the session is lost
    std::chrono::milliseconds m_serverTimeout{0}; // the session's statement_timeout
    std::chrono::milliseconds m_limit{0};
    CancelCause m_cancelCause = CancelCause::None; // of the statement being waited for
    CancelRequest m_cancel;
    int m_number = 1;
    bool m_closed = false;
    Clock::time_point m_nextAttempt; // no reconnect attempt before then
    QString m_reconnectFailure;      // libpq's reason of the last failed attempt
};

} // namespace ado
