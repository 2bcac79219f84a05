#include "pgsession.h"

#include "error.h"
#include "wait/wait.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace ado {

namespace {

using namespace std::chrono_literals;

// Without a statement_timeout of its own a session may run a statement this long.
constexpr std::chrono::milliseconds LimitWithoutStatementTimeout = 60s;
// The server ends a statement at its statement_timeout; past this much more, it or
// the network is not answering.
constexpr std::chrono::milliseconds LimitBeyondStatementTimeout = 10s;
// How long a cancelled statement may take to answer before the connection is dropped.
constexpr std::chrono::milliseconds CancelGrace = 2s;
// While the server stays down, one attempt to reach it per this time; statements in
// between fail at once, so that a lookup on every keystroke never waits for it.
constexpr std::chrono::milliseconds ReconnectSpacing = 5s;

const QByteArray WriteSavepoint = QByteArrayLiteral("feeledger_write");

// The driver's libpq connection; null while the driver holds none (closed, or its
// last open failed).
PGconn *libpqConnection(const QSqlDatabase &database)
{
    if (!database.driver())
        return nullptr;
    // Qt names the handle's type after libpq's struct.
    const QVariant handle = database.driver()->handle();
    const bool libpq = qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0;
    return libpq ? *static_cast<PGconn *const *>(handle.constData()) : nullptr;
}

// Statements and values are sent as UTF-8 and results read as UTF-8. libpq keeps the
// session's encoding as the server reports it (any alias of UTF8 included).
void requireUtf8Session(PGconn *connection)
{
    static const int utf8 = pg_char_to_encoding("UTF8");
    const int encoding = PQclientEncoding(connection);
    if (encoding != utf8)
        throw Error(QStringLiteral("PostgreSQL 会话的 client_encoding 已改为“%1”，而本连接只以 UTF8 收发文本；"
                                   "请勿在此连接上更改 client_encoding")
                        .arg(QString::fromUtf8(pg_encoding_to_char(encoding))));
}

bool succeeded(const PgResult &result)
{
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

void requireSuccess(const PgResult &result, PGconn *connection)
{
    if (succeeded(result))
        return;
    const char *message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection);
    const char *state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    const bool unique = state && qstrcmp(state, "23505") == 0; // unique_violation
    throw Error(QString::fromUtf8(message).trimmed(), unique ? Failure::UniqueViolation : Failure::Refused,
                QString::fromLatin1(state));
}

bool socketReadable(int socket, std::chrono::nanoseconds wait)
{
    pollfd watched{socket, POLLIN, 0};
    return poll(&watched, 1, int(std::chrono::ceil<std::chrono::milliseconds>(wait).count())) > 0;
}

// Reads what the server sent since the last statement: a server that went away has
// said so and closed the socket, and a statement is then known not to have been
// sent. libpq takes the farewell and the close in separate reads.
bool stillConnected(PGconn *connection)
{
    constexpr int mostReads = 8; // a server sending notices without end does not hold it up
    for (int reads = 0; reads < mostReads && PQstatus(connection) == CONNECTION_OK
                        && socketReadable(PQsocket(connection), std::chrono::nanoseconds(0));
         ++reads) {
        if (!PQconsumeInput(connection))
            break;
    }
    return PQstatus(connection) == CONNECTION_OK;
}

// PQcancel opens a connection of its own with no time limit (a cut network would
// hold it for minutes), so it runs beside the statement's wait, never in its way.
void cancelInBackground(PGconn *connection)
{
    PGcancel *cancel = PQgetCancel(connection);
    if (!cancel)
        return;
    std::thread([cancel] {
        char reason[256];
        PQcancel(cancel, reason, sizeof reason);
        PQfreeCancel(cancel);
    }).detach();
}

// A frozen backend answers no cancel, and keepalives do not fire while the kernel
// still acknowledges: the socket is shut so that libpq sees the connection gone.
// The driver closes it when the connection is opened again.
void dropConnection(PGconn *connection)
{
    shutdown(PQsocket(connection), SHUT_RDWR);
}

// A statement that begins, ends or steps through a transaction itself: a savepoint
// around it would outlive the transaction it ends, or be ended by it.
bool controlsTransaction(const QByteArray &text)
{
    static const QRegularExpression control(
        QStringLiteral("^\\s*(begin|start|commit|end|rollback|abort|savepoint|release|prepare\\s+transaction)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return control.match(QString::fromUtf8(text)).hasMatch();
}

std::function<int(PGconn *)> plainText(const QByteArray &text)
{
    return [text](PGconn *connection) { return PQsendQuery(connection, text.constData()); };
}

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0, 'g', 4);
}

} // namespace

struct PgSession::Lost {
    bool sent;     // the statement reached the connection before it went
    bool timedOut; // dropped by the time limit
};

PgSession::PgSession(const QSqlDatabase &database, std::chrono::milliseconds statementTimeout)
    : m_database(database),
      m_limit(statementTimeout > 0ms ? statementTimeout + LimitBeyondStatementTimeout : LimitWithoutStatementTimeout)
{
}

void PgSession::close()
{
    m_closed = true;
    m_prepared.clear();
    m_database = QSqlDatabase(); // the owner removes the driver's connection
}

bool PgSession::inTransaction() const
{
    PGconn *connection = connectionOrNull();
    if (!connection)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

PGconn *PgSession::connectionOrNull() const
{
    return m_closed ? nullptr : libpqConnection(m_database);
}

PgResult PgSession::run(Use use, const PgStatementText &statement, const std::vector<const char *> &values)
{
    if (m_closed)
        throw Error(QStringLiteral("数据库连接未打开"));
    for (bool firstTry = true;; firstTry = false) {
        PGconn *connection = connectionOrNull();
        // Taken before the connection is looked at: a lost connection no longer tells.
        const PGTransactionStatusType transaction = connection ? PQtransactionStatus(connection) : PQTRANS_UNKNOWN;
        try {
            if (!connection || !stillConnected(connection))
                throw Lost{false, false};
            return runOnce(connection, use, statement, values);
        } catch (const Lost &lost) {
            // The host's transaction went with the session: a new one would run the
            // rest of its work outside it.
            if (transaction != PQTRANS_IDLE && transaction != PQTRANS_UNKNOWN)
                throw Error(QStringLiteral(
                                "与数据库服务器的连接已断开，主程序尚未提交的事务已丢失，其中的修改均未保存"),
                            Failure::ConnectionLost);
            const bool safeToRunAgain = !lost.sent || use == Use::Read;
            const Reconnect reconnected = reconnect();
            if (firstTry && safeToRunAgain && reconnected == Reconnect::Done)
                continue;
            throw failureOf(lost, use, reconnected);
        }
    }
}

Error PgSession::failureOf(const Lost &lost, Use use, Reconnect reconnected) const
{
    QString what;
    Failure failure = Failure::ConnectionLost;
    if (!lost.sent) {
        what = QStringLiteral("与数据库服务器的连接已断开，本次操作未执行");
    } else if (use == Use::Write) {
        failure = Failure::OutcomeUnknown;
        what = lost.timedOut ? QStringLiteral("数据库服务器在 %1 秒内没有应答，连接已断开，无法确定本次修改是否已保存")
                                   .arg(seconds(m_limit))
                             : QStringLiteral("与数据库服务器的连接在执行中断开，无法确定本次修改是否已保存");
    } else {
        what = lost.timedOut
                   ? QStringLiteral("数据库服务器在 %1 秒内没有应答，连接已断开，未能读取数据").arg(seconds(m_limit))
                   : QStringLiteral("与数据库服务器的连接在读取中断开，未能读取数据");
    }
    switch (reconnected) {
    case Reconnect::Done:
        return Error(what + QStringLiteral("；连接已重新建立"), failure);
    case Reconnect::Failed:
        return Error(what + QStringLiteral("；重新连接失败：%1").arg(m_reconnectFailure), failure);
    case Reconnect::Deferred:
        break;
    }
    return Error(what + QStringLiteral("；稍后再操作时将重新连接"), failure);
}

PgSession::Reconnect PgSession::reconnect()
{
    if (Clock::now() < m_nextAttempt)
        return Reconnect::Deferred;
    m_prepared.clear(); // they went with the old session
    m_database.close();
    if (!m_database.open()) {
        m_reconnectFailure = m_database.lastError().text().simplified();
        m_nextAttempt = Clock::now() + ReconnectSpacing;
        return Reconnect::Failed;
    }
    ++m_number;
    return Reconnect::Done;
}

PgResult PgSession::runOnce(PGconn *connection, Use use, const PgStatementText &statement,
                            const std::vector<const char *> &values)
{
    if (!statement.name.isEmpty())
        requireUtf8Session(connection);
    // A failed statement aborts the host's open transaction, unless a savepoint
    // takes the failure: the host can then go on, for example to try again.
    const bool inHostTransaction = PQtransactionStatus(connection) == PQTRANS_INTRANS;
    PgResult result = use == Use::Write && inHostTransaction && !controlsTransaction(statement.text)
                          ? inSavepoint(connection, statement, values)
                          : prepareAndRun(connection, statement, values);
    requireSuccess(result, connection);
    return result;
}

PgResult PgSession::inSavepoint(PGconn *connection, const PgStatementText &statement,
                                const std::vector<const char *> &values)
{
    requireSuccess(exchange(connection, plainText("savepoint " + WriteSavepoint)), connection);
    PgResult result = prepareAndRun(connection, statement, values);
    const QByteArray end = succeeded(result)
                               ? "release savepoint " + WriteSavepoint
                               : "rollback to savepoint " + WriteSavepoint + "; release savepoint " + WriteSavepoint;
    requireSuccess(exchange(connection, plainText(end)), connection);
    return result;
}

PgResult PgSession::prepareAndRun(PGconn *connection, const PgStatementText &statement,
                                  const std::vector<const char *> &values)
{
    if (statement.name.isEmpty())
        return exchange(connection, plainText(statement.text));
    if (!m_prepared.contains(statement.name)) {
        PgResult prepared;
        try {
            prepared = exchange(connection, [&](PGconn *on) {
                return PQsendPrepare(on, statement.name.constData(), statement.text.constData(), 0, nullptr);
            });
        } catch (Lost &lost) {
            lost.sent = false; // the statement itself never went
            throw;
        }
        if (!succeeded(prepared))
            return prepared;
        m_prepared.insert(statement.name);
    }
    return exchange(connection, [&](PGconn *on) {
        return PQsendQueryPrepared(on, statement.name.constData(), int(values.size()), values.data(), nullptr, nullptr,
                                   0);
    });
}

// The first failure of what was sent, or else its last result.
PgResult PgSession::exchange(PGconn *connection, const std::function<int(PGconn *)> &send)
{
    const Clock::time_point deadline = Clock::now() + m_limit;
    if (!send(connection)) {
        if (PQstatus(connection) != CONNECTION_OK)
            throw Lost{false, false};
        throw Error(QString::fromUtf8(PQerrorMessage(connection)).trimmed());
    }
    PgResult kept;
    for (;;) {
        awaitResult(connection, deadline);
        PgResult next(PQgetResult(connection));
        if (!next)
            break;
        if (!kept || succeeded(kept))
            kept = std::move(next);
    }
    if (PQstatus(connection) != CONNECTION_OK)
        throw Lost{true, false};
    return kept;
}

void PgSession::awaitResult(PGconn *connection, Clock::time_point deadline)
{
    bool cancelled = false;
    while (PQisBusy(connection)) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            if (cancelled) {
                dropConnection(connection);
                throw Lost{true, true};
            }
            cancelInBackground(connection);
            cancelled = true;
            deadline = now + CancelGrace;
            continue;
        }
        const wait::Outcome waited = wait::forSocket(PQsocket(connection), wait::Direction::Read, deadline, QString());
        if (waited == wait::Outcome::Stopped) {
            deadline = Clock::now(); // Esc: the statement is cancelled as at its time limit
            continue;
        }
        if (waited == wait::Outcome::Ready && !PQconsumeInput(connection)) {
            if (PQstatus(connection) != CONNECTION_OK)
                throw Lost{true, false};
            throw Error(QString::fromUtf8(PQerrorMessage(connection)).trimmed());
        }
    }
}

void PgSession::forget(const QByteArray &name) noexcept
{
    PGconn *connection = connectionOrNull();
    if (!connection || !m_prepared.remove(name) || PQstatus(connection) != CONNECTION_OK
        || PQtransactionStatus(connection) != PQTRANS_IDLE)
        return;
    try {
        exchange(connection, plainText("deallocate " + name));
    } catch (const Lost &) {
        // the next statement finds the connection gone and opens it again
    } catch (const Error &) {
        // nothing to undo: the statement is unused from now on
    }
}

} // namespace ado
