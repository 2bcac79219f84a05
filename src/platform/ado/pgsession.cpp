#include "pgsession.h"

#include "error.h"
#include "wait/wait.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace ado {

namespace {

using namespace std::chrono_literals;

const QByteArray WriteSavepoint = QByteArrayLiteral("feeledger_write");

// In milliseconds, as the server keeps it whatever unit it was set in.
const QByteArray StatementTimeoutQuery =
    QByteArrayLiteral("select setting from pg_settings where name = 'statement_timeout'");

const QString ConnectReason = QStringLiteral("正在连接数据库服务器");
const QString StatementReason = QStringLiteral("正在等待数据库服务器应答");
const QString CancelReason = QStringLiteral("正在等待数据库服务器取消上一项操作");

std::chrono::milliseconds limitFromEnvironment(const char *variable, std::chrono::milliseconds fallback)
{
    bool valid = false;
    const qint64 milliseconds = qEnvironmentVariable(variable).toLongLong(&valid);
    return valid && milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : fallback;
}

QString libpqMessage(PGconn *connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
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

std::function<int(PGconn *)> plainText(const QByteArray &text)
{
    return [text](PGconn *connection) { return PQsendQuery(connection, text.constData()); };
}

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0, 'g', 4);
}

// A statement that begins, ends or marks a transaction: a savepoint around it would
// undo what it does.
bool controlsTransaction(const PgStatementText &statement)
{
    static const QRegularExpression control(
        QStringLiteral("^\\s*(begin|start|commit|end|rollback|abort|savepoint|release|prepare)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return !statement.parameters && control.match(QString::fromUtf8(statement.text)).hasMatch();
}

QString whatWasNotDone(Use use)
{
    return use == Use::Write ? QStringLiteral("本次修改未保存") : QStringLiteral("未能读取数据");
}

// A server that accepts and never answers fails the open after the connect time-out
// (pgsession.h); a server that has gone from the network is noticed within about a
// minute and a half of silence (keepalives), and data it leaves unacknowledged for
// 30 s ends the connection (tcp_user_timeout). A stall of a live server is ended by
// the statement's time limit (pgsession.h).
const PgParameters OwnParameters{{"keepalives", "1"},           {"keepalives_idle", "60"},
                                 {"keepalives_interval", "10"}, {"keepalives_count", "3"},
                                 {"tcp_user_timeout", "30000"}, {"application_name", "feeledger"},
                                 {"client_encoding", "UTF8"}};

// The libpq keywords the connection gives itself, and those it makes useless (its own
// connect time-out; start-up options, which a pooler refuses): an address may not
// give them again.
const QStringList OwnKeywords{QStringLiteral("host"),
                              QStringLiteral("port"),
                              QStringLiteral("dbname"),
                              QStringLiteral("user"),
                              QStringLiteral("password"),
                              QStringLiteral("connect_timeout"),
                              QStringLiteral("keepalives"),
                              QStringLiteral("keepalives_idle"),
                              QStringLiteral("keepalives_interval"),
                              QStringLiteral("keepalives_count"),
                              QStringLiteral("tcp_user_timeout"),
                              QStringLiteral("application_name"),
                              QStringLiteral("fallback_application_name"),
                              QStringLiteral("options"),
                              QStringLiteral("client_encoding")};

void requireAddressKeyword(const QString &keyword)
{
    static const QRegularExpression libpqKeyword(QStringLiteral("^[a-z_]+$"));
    if (!libpqKeyword.match(keyword).hasMatch())
        throw Error(QStringLiteral("PostgreSQL 连接参数名“%1”无效").arg(keyword));
    if (OwnKeywords.contains(keyword))
        throw Error(QStringLiteral("PostgreSQL 连接参数“%1”由本连接自行设定，不能在地址中给出").arg(keyword));
}

} // namespace

// libpq's keywords for the target, its values passed as they are (never spliced into
// a connection string; dbname is never read as one). Host and port go as libpq's lists, so that an address of
// several hosts reaches whichever of them the query's target_session_attrs accepts.
PgParameters libpqParameters(const ConnectionTarget &target, const QString &password)
{
    PgParameters parameters{{"host", target.host.toUtf8()}, {"port", target.port.toUtf8()}};
    if (!target.database.isEmpty())
        parameters.emplace_back("dbname", target.database.toUtf8());
    if (!target.user.isEmpty())
        parameters.emplace_back("user", target.user.toUtf8());
    if (!password.isEmpty()) // else libpq reads PGPASSWORD itself
        parameters.emplace_back("password", password.toUtf8());
    parameters.insert(parameters.end(), OwnParameters.begin(), OwnParameters.end());
    for (const auto &[keyword, value] : target.postgresParameters) {
        requireAddressKeyword(keyword);
        parameters.emplace_back(keyword.toUtf8(), value.toUtf8());
    }
    return parameters;
}

const PgLimits &PgLimits::fromEnvironment()
{
    static const PgLimits limits = [] {
        PgLimits read;
        read.connectTimeout = limitFromEnvironment("FEELEDGER_PG_CONNECT_TIMEOUT_MS", read.connectTimeout);
        read.cancelGrace = limitFromEnvironment("FEELEDGER_PG_CANCEL_GRACE_MS", read.cancelGrace);
        read.reconnectSpacing = limitFromEnvironment("FEELEDGER_PG_RECONNECT_SPACING_MS", read.reconnectSpacing);
        read.beyondStatementTimeout = limitFromEnvironment("FEELEDGER_PG_LIMIT_MARGIN_MS", read.beyondStatementTimeout);
        read.withoutStatementTimeout =
            limitFromEnvironment("FEELEDGER_PG_LIMIT_WITHOUT_TIMEOUT_MS", read.withoutStatementTimeout);
        return read;
    }();
    return limits;
}

struct PgSession::Lost {
    bool sent;     // the statement reached the connection before it went
    bool timedOut; // dropped by the time limit
    bool stopped;  // dropped after the user stopped the wait
};

PgSession::PgSession(PgParameters parameters, std::chrono::milliseconds addressStatementTimeout, const PgLimits &limits)
    : m_parameters(std::move(parameters)), m_addressTimeout(addressStatementTimeout), m_limits(limits)
{
    connect();
}

PgSession::~PgSession()
{
    close();
}

void PgSession::close()
{
    m_closed = true;
    finishConnection();
    if (m_cancel.thread.joinable()) {
        // A cancel still on its way can reach no session: this one has just ended.
        if (m_cancel.done->load())
            m_cancel.thread.join();
        else
            m_cancel.thread.detach();
    }
}

bool PgSession::inTransaction() const
{
    if (!m_connection)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(m_connection);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

void PgSession::finishConnection()
{
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
}

// PQconnectPoll ignores connect_timeout, so the limit is kept here; the socket is
// asked for again after every poll, since libpq opens a new one for each host it tries.
void PgSession::connect()
{
    finishConnection();
    std::vector<const char *> keywords;
    std::vector<const char *> values;
    for (const auto &[keyword, value] : m_parameters) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    m_connection = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (!m_connection)
        throw Error(QStringLiteral("无法为 PostgreSQL 连接分配内存"));
    const Clock::time_point deadline = Clock::now() + m_limits.connectTimeout;
    for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING; polled != PGRES_POLLING_OK;
         polled = PQconnectPoll(m_connection)) {
        if (polled == PGRES_POLLING_FAILED || PQstatus(m_connection) == CONNECTION_BAD)
            abandonConnect(libpqMessage(m_connection));
        const wait::Direction direction = polled == PGRES_POLLING_READING ? wait::Direction::Read
                                                                          : wait::Direction::Write;
        switch (wait::forSocket(PQsocket(m_connection), direction, deadline, ConnectReason)) {
        case wait::Outcome::Ready:
            break;
        case wait::Outcome::TimedOut:
            abandonConnect(QStringLiteral("数据库服务器 %1:%2 在 %3 秒内没有接受连接")
                               .arg(QString::fromUtf8(PQhost(m_connection)), QString::fromUtf8(PQport(m_connection)),
                                    seconds(m_limits.connectTimeout)));
        case wait::Outcome::Stopped:
            abandonConnect(QStringLiteral("已停止连接数据库服务器"));
        }
    }
    if (PQsetnonblocking(m_connection, 1) != 0)
        abandonConnect(libpqMessage(m_connection));
    readStatementTimeout();
}

void PgSession::abandonConnect(const QString &failure)
{
    finishConnection();
    throw Error(failure, Failure::ConnectionLost);
}

// The server's own time-out fires first where there is one; without one, the
// address's (which a pooler cannot pass on at start-up) is kept by the client.
void PgSession::readStatementTimeout()
{
    m_limit = m_limits.connectTimeout; // reading it is part of connecting
    try {
        const PgResult result = exchange(plainText(StatementTimeoutQuery));
        if (!succeeded(result) || PQntuples(result.get()) != 1)
            throw Error(QStringLiteral("未能读取 PostgreSQL 会话的 statement_timeout：%1")
                            .arg(QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed()),
                        Failure::ConnectionLost);
        m_serverTimeout = std::chrono::milliseconds(QByteArrayView(PQgetvalue(result.get(), 0, 0)).toLongLong());
    } catch (const Lost &) {
        finishConnection();
        throw Error(QStringLiteral("与数据库服务器的连接在建立时断开"), Failure::ConnectionLost);
    } catch (const Error &) {
        finishConnection();
        throw;
    }
    const bool serverFirst = m_serverTimeout > 0ms && (m_addressTimeout <= 0ms || m_serverTimeout <= m_addressTimeout);
    if (serverFirst)
        m_limit = m_serverTimeout + m_limits.beyondStatementTimeout;
    else
        m_limit = m_addressTimeout > 0ms ? m_addressTimeout : m_limits.withoutStatementTimeout;
}

PgResult PgSession::run(Use use, const PgStatementText &statement, const std::vector<const char *> &values)
{
    if (m_closed)
        throw Error(QStringLiteral("数据库连接未打开"));
    // libpq takes one command at a time: a statement asked for while another one is
    // waited for (by a timer's handler, say) is not sent.
    if (wait::active())
        throw Error(QStringLiteral("正在等待数据库服务器完成另一项操作，本次操作未执行"));
    for (bool firstTry = true;; firstTry = false) {
        // Taken before the connection is looked at: a lost connection no longer tells.
        const PGTransactionStatusType transaction = m_connection ? PQtransactionStatus(m_connection) : PQTRANS_UNKNOWN;
        try {
            if (!m_connection || !stillConnected())
                throw Lost{false, false, false};
            return runOnce(use, statement, values);
        } catch (const Lost &lost) {
            // The host's transaction went with the session: a new one would run the
            // rest of its work outside it.
            if (transaction != PQTRANS_IDLE && transaction != PQTRANS_UNKNOWN)
                throw Error(QStringLiteral(
                                "与数据库服务器的连接已断开，主程序尚未提交的事务已丢失，其中的修改均未保存"),
                            Failure::ConnectionLost);
            // The user who stopped waiting is not made to wait for a reconnect.
            const Reconnect reconnected = lost.stopped ? Reconnect::Deferred : reconnect();
            const bool safeToRunAgain = !lost.stopped && (!lost.sent || use == Use::Read);
            if (firstTry && safeToRunAgain && reconnected == Reconnect::Done)
                continue;
            throw failureOf(lost, use, reconnected);
        }
    }
}

// Reads what the server sent since the last statement: a server that went away has
// said so and closed the socket, and a statement is then known not to have been
// sent. libpq takes the farewell and the close in separate reads; the socket does
// not block, so a read finds only what has arrived.
bool PgSession::stillConnected()
{
    constexpr int reads = 2;
    for (int read = 0; read < reads && PQstatus(m_connection) == CONNECTION_OK; ++read) {
        if (!PQconsumeInput(m_connection))
            break;
    }
    return PQstatus(m_connection) == CONNECTION_OK;
}

Error PgSession::failureOf(const Lost &lost, Use use, Reconnect reconnected) const
{
    QString what;
    Failure failure = Failure::ConnectionLost;
    if (!lost.sent) {
        what = lost.stopped ? QStringLiteral("已停止等待数据库服务器，本次操作未执行")
                            : QStringLiteral("与数据库服务器的连接已断开，本次操作未执行");
    } else if (use == Use::Write) {
        failure = Failure::OutcomeUnknown;
        if (lost.timedOut)
            what = QStringLiteral("数据库服务器在 %1 秒内没有应答，连接已断开，无法确定本次修改是否已保存")
                       .arg(seconds(m_limit));
        else if (lost.stopped)
            what = QStringLiteral("已停止等待数据库服务器，它没有应答取消，连接已断开，无法确定本次修改是否已保存");
        else
            what = QStringLiteral("与数据库服务器的连接在执行中断开，无法确定本次修改是否已保存");
    } else if (lost.timedOut) {
        what = QStringLiteral("数据库服务器在 %1 秒内没有应答，连接已断开，未能读取数据").arg(seconds(m_limit));
    } else if (lost.stopped) {
        what = QStringLiteral("已停止等待数据库服务器，连接已断开，未能读取数据");
    } else {
        what = QStringLiteral("与数据库服务器的连接在读取中断开，未能读取数据");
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
    try {
        connect();
    } catch (const Error &error) {
        m_reconnectFailure = error.message().simplified();
        m_nextAttempt = Clock::now() + m_limits.reconnectSpacing;
        return Reconnect::Failed;
    }
    ++m_number;
    return Reconnect::Done;
}

PgResult PgSession::runOnce(Use use, const PgStatementText &statement, const std::vector<const char *> &values)
{
    if (statement.parameters)
        requireUtf8Session(m_connection);
    // A failed statement aborts the host's open transaction, unless a savepoint
    // takes the failure: the host can then go on, for example to try again.
    if (use == Use::Write && PQtransactionStatus(m_connection) == PQTRANS_INTRANS && !controlsTransaction(statement))
        return inSavepoint(use, statement, values);
    PgResult result = send(statement, values);
    requireSuccess(result, use);
    return result;
}

PgResult PgSession::inSavepoint(Use use, const PgStatementText &statement, const std::vector<const char *> &values)
{
    requireSuccess(exchange(plainText("savepoint " + WriteSavepoint)), Use::Write);
    PgResult result = send(statement, values);
    std::optional<Error> failure;
    try {
        requireSuccess(result, use);
    } catch (const Error &error) {
        failure = error;
    }
    const QByteArray end = failure ? "rollback to savepoint " + WriteSavepoint + "; release savepoint " + WriteSavepoint
                                   : "release savepoint " + WriteSavepoint;
    requireSuccess(exchange(plainText(end)), Use::Write);
    if (failure)
        throw *failure;
    return result;
}

PgResult PgSession::send(const PgStatementText &statement, const std::vector<const char *> &values)
{
    if (!statement.parameters)
        return exchange(plainText(statement.text));
    // Unnamed: nothing is left on the server's session for the next statement, which
    // a transaction pooler may run on another one.
    return exchange([&](PGconn *connection) {
        return PQsendQueryParams(connection, statement.text.constData(), int(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    });
}

// The first failure of what was sent, or else its last result.
PgResult PgSession::exchange(const std::function<int(PGconn *)> &sendTo)
{
    settleCancel();
    if (!m_connection)
        throw Lost{false, false, false};
    m_cancelCause = CancelCause::None;
    Clock::time_point deadline = Clock::now() + m_limit;
    if (!sendTo(m_connection)) {
        if (PQstatus(m_connection) != CONNECTION_OK)
            throw Lost{false, false, false};
        throw Error(libpqMessage(m_connection));
    }
    flush(deadline);
    PgResult kept;
    for (;;) {
        awaitResult(deadline);
        PgResult next(PQgetResult(m_connection));
        if (!next)
            break;
        if (!kept || succeeded(kept))
            kept = std::move(next);
    }
    if (PQstatus(m_connection) != CONNECTION_OK)
        throw Lost{true, false, false};
    return kept;
}

// A statement the server has not wholly received is not run (a partial message is
// never executed, and one without its Sync is never committed), so a connection
// lost while sending leaves nothing done.
void PgSession::flush(Clock::time_point deadline)
{
    for (;;) {
        const int flushed = PQflush(m_connection);
        if (flushed == 0)
            return;
        const wait::Outcome outcome =
            flushed < 0
                ? wait::Outcome::Ready
                : wait::forSocket(PQsocket(m_connection), wait::Direction::ReadOrWrite, deadline, StatementReason);
        // libpq asks for what the server sent meanwhile to be read, or it may never
        // take more of what is sent.
        if (flushed < 0 || outcome != wait::Outcome::Ready || !PQconsumeInput(m_connection)) {
            finishConnection();
            throw Lost{false, outcome == wait::Outcome::TimedOut, outcome == wait::Outcome::Stopped};
        }
    }
}

// `deadline` moves on by the cancel grace once the statement is cancelled.
void PgSession::awaitResult(Clock::time_point &deadline)
{
    while (PQisBusy(m_connection)) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            if (m_cancelCause != CancelCause::None) {
                // A frozen backend answers no cancel, and keepalives do not fire while
                // the kernel still acknowledges: the connection is given up.
                const bool stopped = m_cancelCause == CancelCause::User;
                finishConnection();
                throw Lost{true, !stopped, stopped};
            }
            cancelInBackground(CancelCause::Limit);
            deadline = now + m_limits.cancelGrace;
            continue;
        }
        switch (wait::forSocket(PQsocket(m_connection), wait::Direction::Read, deadline, StatementReason)) {
        case wait::Outcome::Stopped:
            if (m_cancelCause == CancelCause::None) {
                cancelInBackground(CancelCause::User);
                deadline = Clock::now() + m_limits.cancelGrace; // from the Esc, not from the wait's start
            }
            break;
        case wait::Outcome::TimedOut:
            break;
        case wait::Outcome::Ready:
            // A read that fails leaves the statement's outcome unknown, even while libpq
            // still calls the connection good.
            if (!PQconsumeInput(m_connection)) {
                finishConnection();
                throw Lost{true, false, false};
            }
            break;
        }
    }
}

void PgSession::requireSuccess(const PgResult &result, Use use) const
{
    // A read the user stopped fails even when its rows came: the user was told it would.
    if (m_cancelCause == CancelCause::User && use == Use::Read)
        throw Error(QStringLiteral("已停止等待数据库服务器，未能读取数据"));
    if (succeeded(result))
        return;
    const char *message = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(m_connection);
    const QString state = QString::fromLatin1(result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr);
    if (state == QLatin1String("57014")) { // query_canceled: nothing was written
        QString why;
        if (m_cancelCause == CancelCause::User)
            why = QStringLiteral("已停止等待数据库服务器，本次操作已取消");
        else if (m_cancelCause == CancelCause::Limit || m_serverTimeout > 0ms)
            why = QStringLiteral("数据库服务器在 %1 秒内未完成本次操作，已将其取消")
                      .arg(seconds(m_cancelCause == CancelCause::Limit ? m_limit : m_serverTimeout));
        else
            why = QStringLiteral("数据库服务器取消了本次操作");
        throw Error(why + QStringLiteral("，") + whatWasNotDone(use), Failure::Refused, state);
    }
    const bool unique = state == QLatin1String("23505"); // unique_violation
    throw Error(QString::fromUtf8(message).trimmed(), unique ? Failure::UniqueViolation : Failure::Refused, state);
}

// PQcancel opens a connection of its own with no time limit (a cut network would
// hold it for minutes), so it runs beside the statement's wait, never in its way.
void PgSession::cancelInBackground(CancelCause cause)
{
    m_cancelCause = cause;
    PGcancel *cancel = PQgetCancel(m_connection);
    if (!cancel)
        return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_cancel.done = done;
    m_cancel.thread = std::thread([cancel, done] {
        char reason[256];
        PQcancel(cancel, reason, sizeof reason);
        PQfreeCancel(cancel);
        done->store(true);
    });
}

// A cancel still on its way could stop the next statement: it is waited for, within
// the cancel grace; one that does not arrive by then goes with the session it was
// meant for, which is ended so that it can cancel nothing else.
void PgSession::settleCancel()
{
    if (!m_cancel.thread.joinable())
        return;
    const std::shared_ptr<std::atomic<bool>> done = m_cancel.done;
    if (!done->load())
        wait::forWork([&done] { return done->load(); }, Clock::now() + m_limits.cancelGrace, CancelReason);
    if (done->load()) {
        m_cancel.thread.join();
        return;
    }
    m_cancel.thread.detach();
    finishConnection();
}

} // namespace ado
