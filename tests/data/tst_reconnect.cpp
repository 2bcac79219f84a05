// A PostgreSQL connection whose server restarts, freezes or stays down, on a server
// of this test's own (scripts/pg-test-server in a temporary folder), so that it can
// be stopped without disturbing other tests: reads come back on a new session, a
// write runs at most once, a frozen backend holds a statement no longer than its
// limit, and while the server is down the connection tries it at most once per
// reconnect spacing. The connection's limits are shortened, so that it runs in seconds.

#include "ado/pgsession.h"
#include "data/feestore.h"
#include "data/mainconn.h"
#include "data/nextid.h"
#include "pgserver.h"
#include "schema.h"
#include "sharedstate.h"
#include "tcprelay.h"
#include "testdb.h"
#include "wait/wait.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(ado::Use)
Q_DECLARE_METATYPE(ado::Failure)

namespace {

constexpr int StatementTimeoutMs = 200;
constexpr int CancelGraceMs = 500;
constexpr int ReconnectSpacingMs = 1000;
constexpr int ConnectTimeoutMs = 2000;
constexpr int LimitMarginMs = 1000;
constexpr int LimitWithoutTimeoutMs = 1000;
// Room for a loaded machine beyond a statement's limit, its cancel's grace and a
// reconnect; far below "until the backend wakes".
constexpr int SlackMs = 3000;

// Read once per process, by the first connection: set before main.
[[maybe_unused]] const bool shortLimits = [] {
    qputenv("FEELEDGER_PG_CANCEL_GRACE_MS", QByteArray::number(CancelGraceMs));
    qputenv("FEELEDGER_PG_RECONNECT_SPACING_MS", QByteArray::number(ReconnectSpacingMs));
    qputenv("FEELEDGER_PG_CONNECT_TIMEOUT_MS", QByteArray::number(ConnectTimeoutMs));
    qputenv("FEELEDGER_PG_LIMIT_MARGIN_MS", QByteArray::number(LimitMarginMs));
    qputenv("FEELEDGER_PG_LIMIT_WITHOUT_TIMEOUT_MS", QByteArray::number(LimitWithoutTimeoutMs));
    return true;
}();

QString secondsOf(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 4) + QStringLiteral(" 秒");
}

// Takes the port of a halted server and counts the connections made to it, each
// closed at once as a server that is going down closes it.
class CountingListener {
public:
    explicit CountingListener(int port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        m_listening = bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                      && listen(m_socket, 8) == 0;
        if (m_listening)
            m_thread = std::thread([this] { acceptUntilShut(); });
    }
    ~CountingListener()
    {
        shutdown(m_socket, SHUT_RDWR); // ends the accept
        if (m_thread.joinable())
            m_thread.join();
        close(m_socket);
    }
    bool isListening() const { return m_listening; }
    int connections() const { return m_connections; }

private:
    void acceptUntilShut()
    {
        for (int connection; (connection = accept(m_socket, nullptr, nullptr)) >= 0;) {
            ++m_connections; // counted before the client can see it closed
            close(connection);
        }
    }

    int m_socket = -1;
    bool m_listening = false;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

const QString Probe = QStringLiteral("insert into PROBE (n) values (?)");

int probeCount(ado::_Connection *connection, int n)
{
    return testdb::scalar(connection, QStringLiteral("select count(*) from PROBE where n = ?"), {n}).toInt();
}

// The one backend of a "feeledger" connection to this database other than `observer`'s.
int feeledgerBackend(ado::_Connection *observer)
{
    const QList<qint64> backends = pgserver::backendsOf(observer, QStringLiteral("feeledger"));
    return backends.size() == 1 ? int(backends.first()) : 0;
}

bool waitUntilBackendEnded(ado::_Connection *observer, int pid)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (testdb::scalar(observer, QStringLiteral("select count(*) from pg_stat_activity where pid = ?"), {pid})
                .toInt()
            == 0)
            return true;
        QTest::qSleep(50);
    }
    return false;
}

// The reads the component makes, each giving what it found as a text.
QString readOf(const QString &read, ado::Recordset &list)
{
    if (read == QLatin1String("list requery")) {
        list.requery();
        return QString::number(list.recordCount());
    }
    if (read == QLatin1String("list open")) {
        feestore::openList(list);
        return QString::number(list.recordCount());
    }
    if (read == QLatin1String("duplicate query"))
        return feestore::nameAndUnitTaken(QStringLiteral("换药费"), QStringLiteral("次")) ? QStringLiteral("taken")
                                                                                          : QStringLiteral("free");
    if (read == QLatin1String("character lookup")) {
        return feestore::readCharacterTable().value(QStringLiteral("换"));
    }
    return QString::number(MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")));
}

// The user who presses Esc as soon as a wait shows itself busy, for as long as it lives.
class UserStopsEveryWait {
public:
    static constexpr int StopsAfterMs = 200;

    UserStopsEveryWait()
    {
        wait::setShowTimes({std::chrono::milliseconds(StopsAfterMs), std::chrono::minutes(1)});
        wait::setScreenMaker(&makeScreen);
    }
    ~UserStopsEveryWait()
    {
        wait::setScreenMaker(nullptr);
        wait::setShowTimes({});
    }
    UserStopsEveryWait(const UserStopsEveryWait &) = delete;
    UserStopsEveryWait &operator=(const UserStopsEveryWait &) = delete;

private:
    class Screen final : public wait::Screen {
    public:
        explicit Screen(std::function<void()> stop) : m_stop(std::move(stop)) {}
        void showBusy() override { m_stop(); }
        void showReason(const QString &) override {}

    private:
        std::function<void()> m_stop;
    };

    static std::unique_ptr<wait::Screen> makeScreen(std::function<void()> stop)
    {
        return std::make_unique<Screen>(std::move(stop));
    }
};

const QStringList Reads{QStringLiteral("list requery"), QStringLiteral("list open"), QStringLiteral("duplicate query"),
                        QStringLiteral("character lookup"), QStringLiteral("next identifier")};

} // namespace

class TestReconnect : public SharedStateFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readAfterARestartRunsOnANewSession_data();
    void readAfterARestartRunsOnANewSession();
    void writeAfterARestartRunsOnceOnTheNewSession();
    void statementCutOffWhileItRanIsNeverWrittenTwice_data();
    void statementCutOffWhileItRanIsNeverWrittenTwice();
    void linkLostDuringTheSendIsNeverWrittenTwice_data();
    void linkLostDuringTheSendIsNeverWrittenTwice();
    void frozenBackendHoldsAStatementNoLongerThanItsLimit_data();
    void frozenBackendHoldsAStatementNoLongerThanItsLimit();
    void liveStatementPastItsLimitIsCancelled();
    void serversOwnTimeoutIsHonouredBeyondTheClientsDefault();
    void lateCancelNeverStopsTheNextStatement();
    void writeTheUserStoppedOnAFrozenBackendEndsWithinTheGrace();
    void readTheUserStoppedFailsEvenWhenItsRowsCame();
    void reconnectTriesTheHostsInOrder();
    void serverThatStaysDownIsTriedAtMostOncePerSpacing();

private:
    ComPtr<ado::Connection> connect(int statementTimeoutMs = 0);

    pgserver::Server m_server;
};

void TestReconnect::initTestCase()
{
    QVERIFY2(!m_server.failed(), "the private PostgreSQL server did not start");
}

ComPtr<ado::Connection> TestReconnect::connect(int statementTimeoutMs)
{
    auto connection = ado::Connection::create();
    connection->open(m_server.target(QStringLiteral("postgres"), statementTimeoutMs));
    return connection;
}

void TestReconnect::init()
{
    QVERIFY_NO_ADO_ERROR({
        auto connection = connect();
        connection->Execute(QStringLiteral("set client_min_messages to warning"));
        connection->Execute(QStringLiteral("alter database postgres reset statement_timeout"));
        connection->Execute(QStringLiteral("drop table if exists ZK_FYXX, GY_HZBM, PROBE"));
        connection->Execute(QStringLiteral("drop sequence if exists RUNS"));
        demodb::createTablesIfMissing(connection.get());
        connection->Execute(QStringLiteral("create table PROBE (n integer)"));
        connection->Execute(QStringLiteral("create sequence RUNS"));
    });
}

void TestReconnect::readAfterARestartRunsOnANewSession_data()
{
    QTest::addColumn<QString>("first"); // the read that meets the restarted server
    for (const QString &read : Reads)
        QTest::newRow(qPrintable(read)) << read;
}

void TestReconnect::readAfterARestartRunsOnANewSession()
{
    QFETCH(QString, first);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connect());
    testdb::makeMainConn(connection.get());
    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR({
        testdb::insertFee(connection.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")});
        testdb::insertCharacter(connection.get(), QStringLiteral("换"), QStringLiteral("H"));
        feestore::openList(list);
        for (const QString &read : Reads) // every statement prepared on the first session
            readOf(read, list);
    });
    QCOMPARE(connection->sessionNumber(), 1);

    QVERIFY(m_server.restart());
    QVERIFY_NO_ADO_ERROR({
        auto other = connect();
        testdb::insertFee(other.get(), {2, QStringLiteral("HYF"), QStringLiteral("换药费")});
    });

    const QHash<QString, QString> expected{{QStringLiteral("list requery"), QStringLiteral("2")},
                                           {QStringLiteral("list open"), QStringLiteral("2")},
                                           {QStringLiteral("duplicate query"), QStringLiteral("taken")},
                                           {QStringLiteral("character lookup"), QStringLiteral("H")},
                                           {QStringLiteral("next identifier"), QStringLiteral("3")}};
    QVERIFY_NO_ADO_ERROR(QCOMPARE(readOf(first, list), expected.value(first)));
    QCOMPARE(connection->sessionNumber(), 2);
    for (const QString &read : Reads)
        QVERIFY_NO_ADO_ERROR(QCOMPARE(readOf(read, list), expected.value(read)));
    QCOMPARE(connection->sessionNumber(), 2);
}

void TestReconnect::writeAfterARestartRunsOnceOnTheNewSession()
{
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connect());
    QVERIFY_NO_ADO_ERROR(connection->Execute(Probe, {1}));
    QVERIFY(m_server.restart());
    // The connection is seen gone before the write is sent: it cannot have run.
    QVERIFY_NO_ADO_ERROR(QCOMPARE(connection->Execute(Probe, {2}), 1));
    QCOMPARE(connection->sessionNumber(), 2);
    QVERIFY_NO_ADO_ERROR(QCOMPARE(probeCount(connection.get(), 2), 1));
}

void TestReconnect::statementCutOffWhileItRanIsNeverWrittenTwice_data()
{
    QTest::addColumn<ado::Use>("use");
    QTest::addColumn<int>("runs");
    QTest::addColumn<ado::Failure>("failure");
    QTest::newRow("write: never again") << ado::Use::Write << 1 << ado::Failure::OutcomeUnknown;
    QTest::newRow("read: once again") << ado::Use::Read << 2 << ado::Failure::ConnectionLost;
}

void TestReconnect::statementCutOffWhileItRanIsNeverWrittenTwice()
{
    QFETCH(ado::Use, use);
    QFETCH(int, runs);
    QFETCH(ado::Failure, failure);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connect());
    // A sequence moves on even when its statement's transaction is rolled back: it
    // counts the runs of a statement that ends its own backend while it runs.
    const QString counted = QStringLiteral("select nextval(?), pg_terminate_backend(pg_backend_pid())");
    try {
        if (use == ado::Use::Write) {
            connection->Execute(counted, {QStringLiteral("RUNS")});
        } else {
            ado::Recordset records;
            records.open(counted, connection.get(), ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified,
                         {QStringLiteral("RUNS")});
        }
        QFAIL("the statement survived the end of its backend");
    } catch (const ado::Error &error) {
        QCOMPARE(error.failure(), failure);
        QVERIFY2(error.message().contains(QStringLiteral("断开")), qPrintable(error.message()));
    }
    QVERIFY_NO_ADO_ERROR(
        QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("select last_value from RUNS")).toInt(), runs));
    QCOMPARE(connection->sessionNumber(), 1 + runs);
}

void TestReconnect::linkLostDuringTheSendIsNeverWrittenTwice_data()
{
    QTest::addColumn<ado::Use>("use");
    QTest::newRow("write: outcome unknown") << ado::Use::Write;
    QTest::newRow("read: once again") << ado::Use::Read;
}

// The link goes after the connection found it alive and while the statement is sent:
// the statement left the client, so a write's outcome is unknown, and a read runs again.
void TestReconnect::linkLostDuringTheSendIsNeverWrittenTwice()
{
    QFETCH(ado::Use, use);
    TcpRelay relay(m_server.port());
    QVERIFY(relay.isListening());
    ado::ConnectionTarget target = m_server.target(QStringLiteral("postgres"), 0);
    target.port = QString::number(relay.port());
    auto connection = ado::Connection::create();
    QVERIFY_NO_ADO_ERROR(connection->open(target));
    QVERIFY_NO_ADO_ERROR(connection->Execute(Probe, {1}));
    relay.closeOnNextClientByte();
    try {
        if (use == ado::Use::Write) {
            connection->Execute(Probe, {2});
            QFAIL("a write whose link was cut while it was sent was reported as done");
        }
        QCOMPARE(probeCount(connection.get(), 1), 1);
    } catch (const ado::Error &error) {
        QVERIFY2(use == ado::Use::Write, qPrintable(error.message()));
        QCOMPARE(error.failure(), ado::Failure::OutcomeUnknown);
        QVERIFY2(error.message().contains(QStringLiteral("无法确定")), qPrintable(error.message()));
    }
    QVERIFY(relay.closedOnClientByte());
    QCOMPARE(connection->sessionNumber(), 2);
    QVERIFY_NO_ADO_ERROR(QCOMPARE(probeCount(connection.get(), 2), 0)); // the relay never passed it on
}

void TestReconnect::frozenBackendHoldsAStatementNoLongerThanItsLimit_data()
{
    QTest::addColumn<ado::Use>("use");
    QTest::addColumn<bool>("usedBefore"); // else the statement is the first of the frozen session
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<int>("written");          // rows of the write at the end
    QTest::addColumn<int>("serverTimeoutMs");  // the database's statement_timeout, 0 for none
    QTest::addColumn<int>("addressTimeoutMs"); // the address's statement_timeout, 0 for none
    QTest::addColumn<int>("limitMs");          // when the statement is cancelled
    QTest::newRow("read") << ado::Use::Read << true << true << 0 << 0 << StatementTimeoutMs << StatementTimeoutMs;
    QTest::newRow("write sent") << ado::Use::Write << true << false << 1 << 0 << StatementTimeoutMs
                                << StatementTimeoutMs;
    // Nothing is prepared ahead: the first statement of a session is sent as any other.
    QTest::newRow("write first on the session")
        << ado::Use::Write << false << false << 1 << 0 << StatementTimeoutMs << StatementTimeoutMs;
    // The server's own time-out (which a frozen backend cannot fire) and the margin past it.
    QTest::newRow("write, server's time-out")
        << ado::Use::Write << true << false << 1 << 300 << 0 << 300 + LimitMarginMs;
    // Of the two time-outs, the shorter one holds.
    QTest::newRow("write, the address's shorter time-out")
        << ado::Use::Write << true << false << 1 << 300 << StatementTimeoutMs << StatementTimeoutMs;
    QTest::newRow("write, the server's shorter time-out")
        << ado::Use::Write << true << false << 1 << 300 << 3000 << 300 + LimitMarginMs;
}

void TestReconnect::frozenBackendHoldsAStatementNoLongerThanItsLimit()
{
    QFETCH(ado::Use, use);
    QFETCH(bool, usedBefore);
    QFETCH(bool, succeeds);
    QFETCH(int, written);
    QFETCH(int, serverTimeoutMs);
    QFETCH(int, addressTimeoutMs);
    QFETCH(int, limitMs);
    ComPtr<ado::Connection> connection;
    ComPtr<ado::Connection> observer;
    QVERIFY_NO_ADO_ERROR(observer = connect());
    if (serverTimeoutMs > 0)
        QVERIFY_NO_ADO_ERROR(observer->Execute(
            QStringLiteral("alter database postgres set statement_timeout = %1").arg(serverTimeoutMs)));
    QVERIFY_NO_ADO_ERROR(connection = connect(addressTimeoutMs));
    testdb::makeMainConn(connection.get());
    ado::Recordset list;
    if (usedBefore) {
        QVERIFY_NO_ADO_ERROR(connection->Execute(Probe, {1}));
        QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    }
    int backend = 0;
    QVERIFY_NO_ADO_ERROR(backend = feeledgerBackend(observer.get()));
    QVERIFY2(backend > 0, "the connection's backend is not found by its application_name");

    QElapsedTimer timer;
    {
        const pgserver::StoppedProcess frozen(backend);
        QVERIFY(frozen.stopped());
        timer.start();
        try {
            if (use == ado::Use::Read)
                QCOMPARE(readOf(QStringLiteral("list requery"), list), QStringLiteral("0"));
            else
                connection->Execute(Probe, {2});
            QVERIFY2(succeeds, "a write without an answer was reported as done");
        } catch (const ado::Error &error) {
            QVERIFY2(!succeeds, qPrintable(error.message()));
            QCOMPARE(error.failure(), ado::Failure::OutcomeUnknown);
            QVERIFY2(error.message().contains(QStringLiteral("无法确定")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(secondsOf(limitMs)), qPrintable(error.message()));
        }
    }
    // Given up no sooner than its limit and the cancel's grace, and not much later.
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= limitMs + CancelGraceMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QVERIFY2(elapsed < limitMs + CancelGraceMs + SlackMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QCOMPARE(connection->sessionNumber(), 2);
    // Woken, the old backend runs what reached it; the new session never runs it again.
    QVERIFY(waitUntilBackendEnded(observer.get(), backend));
    QVERIFY_NO_ADO_ERROR(QCOMPARE(probeCount(observer.get(), 2), written));
}

void TestReconnect::liveStatementPastItsLimitIsCancelled()
{
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connect(StatementTimeoutMs));
    // The host lifts the server's own limit; the connection's still holds.
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("set statement_timeout = 0")));
    QElapsedTimer timer;
    timer.start();
    try {
        testdb::scalar(connection.get(), QStringLiteral("select pg_sleep(?)"), {60});
        QFAIL("the statement ran past its limit");
    } catch (const ado::Error &error) {
        QVERIFY2(error.failure() == ado::Failure::Refused, qPrintable(error.message()));
        // In the clerk's language, with the limit that cancelled it.
        QVERIFY2(error.message().contains(QStringLiteral("数据库服务器在 0.2 秒内未完成本次操作，已将其取消")),
                 qPrintable(error.message()));
    }
    QVERIFY2(timer.elapsed() >= StatementTimeoutMs, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    QVERIFY2(timer.elapsed() < StatementTimeoutMs + SlackMs, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    QCOMPARE(connection->sessionNumber(), 1); // answered the cancel: kept
}

// A database whose statement_timeout is longer than the client's default limit: the
// client waits for the server's own time-out, which cancels the statement.
void TestReconnect::serversOwnTimeoutIsHonouredBeyondTheClientsDefault()
{
    constexpr int serverTimeoutMs = LimitWithoutTimeoutMs + 1000;
    QVERIFY_NO_ADO_ERROR(
        connect()->Execute(QStringLiteral("alter database postgres set statement_timeout = %1").arg(serverTimeoutMs)));
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connect());
    QElapsedTimer timer;
    timer.start();
    try {
        connection->Execute(QStringLiteral("select pg_sleep(?)"), {30});
        QFAIL("the statement ran past the server's time-out");
    } catch (const ado::Error &error) {
        QVERIFY2(error.failure() == ado::Failure::Refused, qPrintable(error.message()));
        QCOMPARE(error.code(), QStringLiteral("57014"));
        QVERIFY2(error.message().contains(
                     QStringLiteral("数据库服务器在 %1内未完成本次操作，已将其取消，本次修改未保存")
                         .arg(secondsOf(serverTimeoutMs))),
                 qPrintable(error.message()));
    }
    QVERIFY2(timer.elapsed() >= serverTimeoutMs, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
    QCOMPARE(connection->sessionNumber(), 1);
}

// The statement outlives its limit and ends before its cancel, slow to connect, gets
// to the server: the next statement is sent only once the cancel has arrived, which
// then finds nothing to stop.
void TestReconnect::lateCancelNeverStopsTheNextStatement()
{
    constexpr int cancelHeldMs = 300;
    TcpRelay relay(m_server.port());
    QVERIFY(relay.isListening());
    ado::ConnectionTarget target = m_server.target(QStringLiteral("postgres"), 0);
    target.port = QString::number(relay.port());
    auto connection = ado::Connection::create();
    QVERIFY_NO_ADO_ERROR(connection->open(target));
    relay.holdNewConnections(std::chrono::milliseconds(cancelHeldMs));
    const double pastTheLimit = (LimitWithoutTimeoutMs + cancelHeldMs / 2) / 1000.0;
    QVERIFY_NO_ADO_ERROR(QCOMPARE(testdb::scalar(connection.get(),
                                                 QStringLiteral("select pg_sleep(?)::text || 'slept'"), {pastTheLimit}),
                                  QVariant(QStringLiteral("slept"))));
    QVERIFY_NO_ADO_ERROR(
        QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("select pg_sleep(?)::text || 'slept'"),
                                {cancelHeldMs / 1000.0}),
                 QVariant(QStringLiteral("slept"))));
    QCOMPARE(connection->sessionNumber(), 1);
}

// Esc on a write that a frozen backend holds: the connection is given up the cancel's
// grace after the Esc, not at the statement's limit, and opened again only by the
// next statement, so that the user who stopped waiting does not wait for it.
void TestReconnect::writeTheUserStoppedOnAFrozenBackendEndsWithinTheGrace()
{
    constexpr int statementTimeoutMs = 30000;
    ComPtr<ado::Connection> observer;
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(observer = connect());
    QVERIFY_NO_ADO_ERROR(connection = connect(statementTimeoutMs));
    QVERIFY_NO_ADO_ERROR(connection->Execute(Probe, {1}));
    int backend = 0;
    QVERIFY_NO_ADO_ERROR(backend = feeledgerBackend(observer.get()));
    QVERIFY2(backend > 0, "the connection's backend is not found by its application_name");
    QElapsedTimer timer;
    {
        const pgserver::StoppedProcess frozen(backend);
        QVERIFY(frozen.stopped());
        const UserStopsEveryWait user;
        timer.start();
        try {
            connection->Execute(Probe, {2});
            QFAIL("a write without an answer was reported as done");
        } catch (const ado::Error &error) {
            QCOMPARE(error.failure(), ado::Failure::OutcomeUnknown);
            QVERIFY2(error.message().contains(QStringLiteral("已停止等待数据库服务器")), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("稍后再操作时将重新连接")), qPrintable(error.message()));
        }
    }
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= UserStopsEveryWait::StopsAfterMs + CancelGraceMs,
             qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QVERIFY2(elapsed < UserStopsEveryWait::StopsAfterMs + CancelGraceMs + SlackMs,
             qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QCOMPARE(connection->sessionNumber(), 1);
    QVERIFY_NO_ADO_ERROR(probeCount(connection.get(), 1));
    QCOMPARE(connection->sessionNumber(), 2);
}

// Esc on a read whose rows come within the cancel's grace: it fails all the same, as
// the user was told. Its cancel, held on the way for longer than the grace, is then
// not waited for: the session it was meant for is ended, and the next read runs on a
// new one, where the cancel stops nothing.
void TestReconnect::readTheUserStoppedFailsEvenWhenItsRowsCame()
{
    constexpr int cancelHeldMs = 1500;
    constexpr int statementTimeoutMs = 5000;
    TcpRelay relay(m_server.port());
    QVERIFY(relay.isListening());
    ado::ConnectionTarget target = m_server.target(QStringLiteral("postgres"), statementTimeoutMs);
    target.port = QString::number(relay.port());
    auto connection = ado::Connection::create();
    QVERIFY_NO_ADO_ERROR(connection->open(target));
    relay.holdNewConnections(std::chrono::milliseconds(cancelHeldMs));
    const QString sleep = QStringLiteral("select pg_sleep(?)::text || 'slept'");
    {
        const UserStopsEveryWait user;
        try {
            testdb::scalar(connection.get(), sleep, {(UserStopsEveryWait::StopsAfterMs + CancelGraceMs / 2) / 1000.0});
            QFAIL("a read the user stopped gave its rows");
        } catch (const ado::Error &error) {
            QVERIFY2(error.message().contains(QStringLiteral("已停止等待数据库服务器，未能读取数据")),
                     qPrintable(error.message()));
        }
    }
    // Long enough for the held cancel to arrive while it runs, on whichever session.
    const double spanningTheCancel = (cancelHeldMs + UserStopsEveryWait::StopsAfterMs) / 1000.0;
    QVERIFY_NO_ADO_ERROR(
        QCOMPARE(testdb::scalar(connection.get(), sleep, {spanningTheCancel}), QVariant(QStringLiteral("slept"))));
    QCOMPARE(connection->sessionNumber(), 2);
}

// A two-host address whose first host goes away: the reconnect finds the second, as a
// standby that took over is found.
void TestReconnect::reconnectTriesTheHostsInOrder()
{
    auto first = std::make_unique<TcpRelay>(m_server.port());
    QVERIFY(first->isListening());
    const QByteArray firstPort = QByteArray::number(first->port());
    const ado::PgParameters parameters{{"host", "127.0.0.1,127.0.0.1"},
                                       {"port", firstPort + ',' + QByteArray::number(m_server.port())},
                                       {"dbname", "postgres"},
                                       {"user", "postgres"},
                                       {"target_session_attrs", "read-write"}};
    std::unique_ptr<ado::PgSession> session;
    QVERIFY_NO_ADO_ERROR(session = std::make_unique<ado::PgSession>(parameters, std::chrono::milliseconds(0)));
    const auto read = [&] { session->run(ado::Use::Read, {"select 1", false}, {}); };
    QVERIFY_NO_ADO_ERROR(read());
    first.reset(); // the first host is gone, its connections with it
    QVERIFY_NO_ADO_ERROR(read());
    QCOMPARE(session->number(), 2);
}

void TestReconnect::serverThatStaysDownIsTriedAtMostOncePerSpacing()
{
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connect());
    testdb::makeMainConn(connection.get());
    ado::Recordset unused;
    QVERIFY_NO_ADO_ERROR(readOf(QStringLiteral("character lookup"), unused));
    QVERIFY(m_server.halt());
    auto lookupFails = [&] {
        try {
            readOf(QStringLiteral("character lookup"), unused);
            return false;
        } catch (const ado::Error &error) {
            return error.failure() == ado::Failure::ConnectionLost;
        }
    };
    {
        CountingListener listener(m_server.port());
        QVERIFY(listener.isListening());
        QVERIFY(lookupFails());
        const int firstAttempt = listener.connections();
        QVERIFY(firstAttempt > 0);
        for (int keystroke = 0; keystroke < 20; ++keystroke)
            QVERIFY(lookupFails());
        QCOMPARE(listener.connections(), firstAttempt); // failed at once, without trying
        QTest::qSleep(ReconnectSpacingMs + 100);
        QVERIFY(lookupFails());
        QVERIFY(listener.connections() > firstAttempt);
    }
    QVERIFY(m_server.start());
    QTest::qSleep(ReconnectSpacingMs + 100);
    QVERIFY_NO_ADO_ERROR(QCOMPARE(readOf(QStringLiteral("character lookup"), unused), QString()));
    QCOMPARE(connection->sessionNumber(), 2);
}

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
