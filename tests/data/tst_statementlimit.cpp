// A PostgreSQL statement past its limit, on a server of this test's own: a frozen
// backend holds a statement no longer than its limit (the shorter of the server's and
// the address's statement_timeout, plus the margin), a live one is cancelled, a late
// cancel never stops the next statement, and a wait the user stops ends within the
// cancel's grace. The connection's limits are shortened, so that it runs in seconds.

#include "privateserver.h"
#include "sessiontests.h"
#include "tcprelay.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace sessiontests;

class TestStatementLimit : public PrivateServerFixture {
    Q_OBJECT

private slots:
    void frozenBackendHoldsAStatementNoLongerThanItsLimit_data();
    void frozenBackendHoldsAStatementNoLongerThanItsLimit();
    void liveStatementPastItsLimitIsCancelled();
    void serversOwnTimeoutIsHonouredBeyondTheClientsDefault();
    void lateCancelNeverStopsTheNextStatement();
    void writeTheUserStoppedOnAFrozenBackendEndsWithinTheGrace();
    void readTheUserStoppedFailsEvenWhenItsRowsCame();
};

void TestStatementLimit::frozenBackendHoldsAStatementNoLongerThanItsLimit_data()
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

void TestStatementLimit::frozenBackendHoldsAStatementNoLongerThanItsLimit()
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
    QElapsedTimer timer;
    qint64 backend = 0;
    {
        std::unique_ptr<pgserver::StoppedProcess> frozen;
        QVERIFY_NO_ADO_ERROR(frozen = frozenBackend(observer.get()));
        QVERIFY2(frozen, "the connection's backend was not found by its application_name, or did not stop");
        backend = frozen->pid();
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

void TestStatementLimit::liveStatementPastItsLimitIsCancelled()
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
void TestStatementLimit::serversOwnTimeoutIsHonouredBeyondTheClientsDefault()
{
    constexpr int serverTimeoutMs = LimitWithoutTimeoutMs + 500;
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
void TestStatementLimit::lateCancelNeverStopsTheNextStatement()
{
    constexpr int cancelHeldMs = 300;
    TcpRelay relay(m_server.port());
    QVERIFY(relay.isListening());
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connectThrough(relay));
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
void TestStatementLimit::writeTheUserStoppedOnAFrozenBackendEndsWithinTheGrace()
{
    constexpr int statementTimeoutMs = 30000;
    ComPtr<ado::Connection> observer;
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(observer = connect());
    QVERIFY_NO_ADO_ERROR(connection = connect(statementTimeoutMs));
    QVERIFY_NO_ADO_ERROR(connection->Execute(Probe, {1}));
    QElapsedTimer timer;
    {
        std::unique_ptr<pgserver::StoppedProcess> frozen;
        QVERIFY_NO_ADO_ERROR(frozen = frozenBackend(observer.get()));
        QVERIFY2(frozen, "the connection's backend was not found by its application_name, or did not stop");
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
void TestStatementLimit::readTheUserStoppedFailsEvenWhenItsRowsCame()
{
    constexpr int cancelHeldMs = 1000;
    constexpr int statementTimeoutMs = 5000;
    TcpRelay relay(m_server.port());
    QVERIFY(relay.isListening());
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connectThrough(relay, statementTimeoutMs));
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

QTEST_GUILESS_MAIN(TestStatementLimit)
#include "tst_statementlimit.moc"
