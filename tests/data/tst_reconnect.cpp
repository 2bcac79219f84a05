// A PostgreSQL connection whose server restarts or stays down, or whose link is cut,
// on a server of this test's own: reads come back on a new session, a write runs at
// most once, a reconnect finds the next host, and while the server is down the
// connection tries it at most once per reconnect spacing. The connection's limits
// are shortened, so that it runs in seconds.

#include "privateserver.h"
#include "sessiontests.h"
#include "tcprelay.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace sessiontests;

class TestReconnect : public PrivateServerFixture {
    Q_OBJECT

private slots:
    void readAfterARestartRunsOnANewSession_data();
    void readAfterARestartRunsOnANewSession();
    void writeAfterARestartRunsOnceOnTheNewSession();
    void statementCutOffWhileItRanIsNeverWrittenTwice_data();
    void statementCutOffWhileItRanIsNeverWrittenTwice();
    void linkLostDuringTheSendIsNeverWrittenTwice_data();
    void linkLostDuringTheSendIsNeverWrittenTwice();
    void reconnectTriesTheHostsInOrder();
    void serverThatStaysDownIsTriedAtMostOncePerSpacing();
};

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
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connectThrough(relay));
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
