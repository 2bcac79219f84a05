// The fee store's statements on a PostgreSQL session whose settings the host has
// changed after opening it: values are stored exactly as given or the statement
// fails with a clear message, and no value ever runs as SQL. The settings a
// connection opens its sessions with, and what becomes of the host's transaction
// when a statement fails in it or the connection goes.

#include "data/feestore.h"
#include "data/mainconn.h"
#include "data/nextid.h"
#include "sharedstate.h"
#include "testdb.h"

#include "ado/pgsession.h"
#include "wait/wait.h"

#include <QtTest>
#include <libpq-fe.h>

using feestore::FeeItem;

namespace {

// The fixed order of rows lets snapshots be compared as lists, and the order of columns is the one
// storedRow builds its rows in.
const QString AllColumnsById = QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ from ZK_FYXX order by FYID");

// Reads the whole table as text, so numbers compare by their printed form, and a null cell looks
// the same as an empty one.
QList<QStringList> tableSnapshot(ado::_Connection *connection)
{
    ado::Recordset records;
    records.open(AllColumnsById, connection, ado::adOpenStatic, ado::adLockReadOnly);
    QList<QStringList> rows;
    for (; !records.eof(); records.moveNext()) {
        QStringList row;
        for (int column = 0; column < records.fieldCount(); ++column)
            row << records.value(column).toString();
        rows << row;
    }
    return rows;
}

// Every column that takes text gets the hostile text, cut to the column's size.
FeeItem hostileItem(int32_t id, const QString &text)
{
    // The code is cut to 16 UTF-16 units and the unit to 8; name and description take the text
    // whole. The longest text below is thus cut to \', 1, 1, 1, 1); as a code and to \', 1, 1 as a
    // unit, so the quote that would end a literal is in every column. The prices are exact in
    // binary and print as 2.5 and 3.5.
    return FeeItem{id, text.left(16), text, text.left(8), 2.5, 3.5, text};
}

// The row that tableSnapshot should show for an item. CKBZ comes separately because the store's
// statements decide it: "0" after an insert, "1" after hideItem.
QStringList storedRow(const FeeItem &item, const QString &ckbz)
{
    return {QString::number(item.id), item.code,        item.name, item.unit, QStringLiteral("2.5"),
            QStringLiteral("3.5"),    item.description, ckbz};
}

// Runs every statement of the store; throws ado::Error on the first failure.
void runEveryStatement(const QString &text, QList<QStringList> &expected)
{
    if (feestore::nameAndUnitTaken(text, text.left(8)))
        throw ado::Error(QStringLiteral("a new name was taken"));
    FeeItem added = hostileItem(2, text);
    feestore::insertItem(added);
    expected << storedRow(added, QStringLiteral("0"));
    if (!feestore::nameAndUnitTaken(text, text.left(8)) || feestore::nameAndUnitTakenByOther(2, text, text.left(8)))
        throw ado::Error(QStringLiteral("the duplicate query did not find exactly the stored item"));
    FeeItem edited = hostileItem(2, QStringLiteral("x") + text);
    feestore::updateItem(edited, testdb::listedItem(2));
    expected.last() = storedRow(edited, QStringLiteral("0"));
    feestore::hideItem(testdb::listedItem(2));
    expected.last().last() = QStringLiteral("1");
    if (feestore::readCharacterTable().contains(text))
        throw ado::Error(QStringLiteral("the character table holds the text"));
    if (MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")) != 3)
        throw ado::Error(QStringLiteral("the next identifier is not 3"));
    ado::Recordset list;
    feestore::openList(list);
    list.find(QStringLiteral("FYDM"), edited.code);
    if (list.eof() || list.value(QStringLiteral("FYMC")).toString() != edited.name
        || list.value(QStringLiteral("CK")).toString() != QStringLiteral("禁看"))
        throw ado::Error(QStringLiteral("the list does not show the stored item"));
}

} // namespace

class TestPgSession : public SharedStateFixture {
    Q_OBJECT

private slots:
    void hostileTextsAfterTheHostChangedTheSession_data();
    void hostileTextsAfterTheHostChangedTheSession();
    void connectionDroppedByTheServerIsOpenedAgain();
    void openConnectionHasItsOptions_data();
    void openConnectionHasItsOptions();
    void serverSeesTheSessionsSettings();
    void addressParameterTheConnectionSetsIsRefused_data();
    void addressParameterTheConnectionSetsIsRefused();
    void refusedWriteLeavesTheHostsTransactionUsable_data();
    void refusedWriteLeavesTheHostsTransactionUsable();
    void connectionLostInTheHostsTransactionIsNotReopenedUnderIt();
    void hostListsGoToLibpqAsTheyAre();
    void statementAskedForDuringAWaitIsNeverSent();
};

void TestPgSession::hostileTextsAfterTheHostChangedTheSession_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted"); // false: every statement fails, naming the setting
    QTest::addColumn<QString>("text");
    // standard_conforming_strings decides whether a backslash in an ordinary literal is an escape;
    // the stored values must be the same either way. With a client_encoding other than UTF-8 the
    // bytes sent would be read as other characters, so there the statements must fail instead.
    const QList<std::pair<QString, bool>> settings{
        {QStringLiteral("set standard_conforming_strings = off"), true},
        {QStringLiteral("set standard_conforming_strings = on"), true},
        {QStringLiteral("set client_encoding = 'LATIN1'"), false},
        {QStringLiteral("set client_encoding = 'GBK'"), false},
    };
    // Texts that would change a statement if they were pasted into it: quotes that end a literal,
    // with and without a backslash before them, comment marks, dollar quotes, an escape string,
    // and the placeholders $1 and ?. The last one mixes hanzi with a backslash and a quote.
    const QStringList texts{
        QStringLiteral("\\', 1, 1, 1, 1); delete from ZK_FYXX where FYID=1; --"),
        QStringLiteral("'); delete from ZK_FYXX; --"),
        QStringLiteral("\\"),
        QStringLiteral("\\'"),
        QStringLiteral("''"),
        QStringLiteral("$1"),
        QStringLiteral("$1$'$1$"),
        QStringLiteral("-- "),
        QStringLiteral("E'\\x27'"),
        QStringLiteral("?"),
        QStringLiteral("挂\\'号"),
    };
    for (const auto &[setting, accepted] : settings) {
        for (const QString &text : texts)
            QTest::addRow("%s/%s", qPrintable(setting), qPrintable(text)) << setting << accepted << text;
    }
}

void TestPgSession::hostileTextsAfterTheHostChangedTheSession()
{
    QFETCH(QString, setting);
    QFETCH(bool, accepted);
    QFETCH(QString, text);
    auto connection =
        testdb::freshMainConn(testdb::Backend::Postgres, {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    // Taken before the setting changes; it holds the one row of item 1.
    QList<QStringList> expected = tableSnapshot(connection.get());
    QVERIFY_NO_ADO_ERROR(connection->Execute(setting));
    try {
        // Both outcomes are checked: with an accepted setting any error fails the test, and with a
        // refused one it fails if no error comes.
        runEveryStatement(text, expected);
        QVERIFY2(accepted, "a statement ran on a session whose text encoding is not UTF-8");
    } catch (const ado::Error &error) {
        QVERIFY2(!accepted, qPrintable(error.message()));
        QVERIFY2(error.message().contains(QLatin1String("client_encoding")), qPrintable(error.message()));
        expected = expected.mid(0, 1); // nothing was written
    }
    // Clears the changed setting first, so that the table is not read back under it.
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("reset all")));
    // Item 1 is part of the comparison, so a delete hidden in one of the texts would show as a
    // missing row.
    QCOMPARE(tableSnapshot(connection.get()), expected);
}

namespace {

// Ends the server process behind a connection from a second one. The process number must be asked
// for on the connection itself, while it still works; its client side is not told and finds out at
// its next use.
void endBackendOf(ado::_Connection *connection)
{
    const QVariant backend = testdb::scalar(connection, QStringLiteral("select pg_backend_pid()"));
    auto other = testdb::sameDatabase(testdb::Backend::Postgres);
    testdb::scalar(other.get(), QStringLiteral("select pg_terminate_backend(?)"), {backend});
}

// The options libpq opens the connection with, by keyword, as libpq reads them.
QHash<QString, QString> libpqOptions(const ado::ConnectionTarget &target, const QString &password)
{
    QHash<QString, QString> options;
    for (const auto &[keyword, value] : ado::libpqParameters(target, password))
        options.insert(QString::fromUtf8(keyword), QString::fromUtf8(value));
    return options;
}

const QString Sslrootcert = QStringLiteral("/没有此目录/it's a \\ file; or two");

// Opens a connection beside the main one, with a statement timeout and the given address
// parameters. A refusal by open reaches the caller as ado::Error.
ComPtr<ado::Connection> connectionWithSettings(const QList<QPair<QString, QString>> &parameters)
{
    ado::ConnectionTarget target = testdb::postgresTarget();
    // Not a whole number of seconds, so PostgreSQL shows it as "1500ms"; 1000 would be shown as
    // "1s".
    target.statementTimeoutMs = 1500;
    target.postgresParameters = parameters;
    auto connection = ado::Connection::create();
    connection->open(target);
    return connection;
}

} // namespace

void TestPgSession::connectionDroppedByTheServerIsOpenedAgain()
{
    auto connection =
        testdb::freshMainConn(testdb::Backend::Postgres, {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    QVERIFY_NO_ADO_ERROR(QVERIFY(feestore::nameAndUnitTaken(QStringLiteral("挂号费"), QStringLiteral("次"))));
    QVERIFY_NO_ADO_ERROR(endBackendOf(connection.get()));
    // The statement finds the connection gone before sending, so it runs on a new session.
    QVERIFY_NO_ADO_ERROR(QVERIFY(feestore::nameAndUnitTaken(QStringLiteral("挂号费"), QStringLiteral("次"))));
    // Exactly one new session was opened, and the insert below goes on using it.
    QCOMPARE(connection->sessionNumber(), 2);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(hostileItem(2, QStringLiteral("甲"))));
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 2);
}

void TestPgSession::openConnectionHasItsOptions_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("password"); // the one the connection is opened with
    QTest::newRow("keepalives") << QStringLiteral("keepalives") << QStringLiteral("1") << QString();
    QTest::newRow("keepalives_idle") << QStringLiteral("keepalives_idle") << QStringLiteral("60") << QString();
    QTest::newRow("keepalives_interval") << QStringLiteral("keepalives_interval") << QStringLiteral("10") << QString();
    QTest::newRow("keepalives_count") << QStringLiteral("keepalives_count") << QStringLiteral("3") << QString();
    QTest::newRow("tcp_user_timeout") << QStringLiteral("tcp_user_timeout") << QStringLiteral("30000") << QString();
    QTest::newRow("application_name") << QStringLiteral("application_name") << QStringLiteral("feeledger") << QString();
    QTest::newRow("client_encoding") << QStringLiteral("client_encoding") << QStringLiteral("UTF8") << QString();
    // No start-up options, which a pooler refuses: the address's statement_timeout is the client's.
    QTest::newRow("no options") << QStringLiteral("options") << QString() << QString();
    // From the address, quotes, blanks, semicolons and backslashes kept.
    QTest::newRow("address: sslmode") << QStringLiteral("sslmode") << QStringLiteral("disable") << QString();
    QTest::newRow("address: quoted value") << QStringLiteral("sslrootcert") << Sslrootcert << QString();
    QTest::newRow("password given") << QStringLiteral("password") << QStringLiteral("it's") << QStringLiteral("it's");
}

void TestPgSession::openConnectionHasItsOptions()
{
    QFETCH(QString, keyword);
    QFETCH(QString, value);
    QFETCH(QString, password);
    ado::ConnectionTarget target = testdb::postgresTarget();
    target.statementTimeoutMs = 1500;
    target.postgresParameters = {{QStringLiteral("sslmode"), QStringLiteral("disable")},
                                 {QStringLiteral("sslrootcert"), Sslrootcert}};
    QVERIFY_NO_ADO_ERROR(QCOMPARE(libpqOptions(target, password).value(keyword), value));
}

void TestPgSession::serverSeesTheSessionsSettings()
{
    testdb::freshDatabase(testdb::Backend::Postgres);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = connectionWithSettings({}));
    QVERIFY_NO_ADO_ERROR({
        // The address's statement_timeout is kept by the client, not set on the session.
        QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("show statement_timeout")).toString(),
                 QStringLiteral("0"));
        QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("show client_encoding")).toString(),
                 QStringLiteral("UTF8"));
        QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("select application_name from pg_stat_activity "
                                                                 "where pid = pg_backend_pid()"))
                     .toString(),
                 QStringLiteral("feeledger"));
    });
}

void TestPgSession::addressParameterTheConnectionSetsIsRefused_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named"); // what the refusal names
    for (const char *keyword : {"application_name", "keepalives", "tcp_user_timeout", "options", "password", "host"}) {
        const QString name = QString::fromLatin1(keyword);
        QTest::newRow(keyword) << name << QStringLiteral("secret") << name;
    }
    QTest::newRow("keyword with a blank")
        << QStringLiteral("sslmode dbname") << QStringLiteral("secret") << QStringLiteral("无效");
}

void TestPgSession::addressParameterTheConnectionSetsIsRefused()
{
    QFETCH(QString, keyword);
    QFETCH(QString, value);
    QFETCH(QString, named);
    testdb::freshDatabase(testdb::Backend::Postgres);
    try {
        connectionWithSettings({{keyword, value}});
        QFAIL("the connection opened");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
        QVERIFY2(!error.message().contains(QLatin1String("secret")), qPrintable(error.message()));
    }
}

void TestPgSession::refusedWriteLeavesTheHostsTransactionUsable_data()
{
    testdb::addBackendColumn();
}

void TestPgSession::refusedWriteLeavesTheHostsTransactionUsable()
{
    auto connection =
        testdb::freshMainConn(testdb::currentBackend(), {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    QVERIFY_NO_ADO_ERROR(connection->BeginTrans());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(hostileItem(2, QStringLiteral("甲"))));
    try {
        feestore::insertItem(hostileItem(1, QStringLiteral("乙")));
        QFAIL("a taken identifier was written");
    } catch (const ado::Error &error) {
        QCOMPARE(error.failure(), ado::Failure::UniqueViolation);
    }
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(hostileItem(3, QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(connection->CommitTrans());
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 3);
}

void TestPgSession::connectionLostInTheHostsTransactionIsNotReopenedUnderIt()
{
    auto connection = testdb::freshMainConn(testdb::Backend::Postgres);
    QVERIFY_NO_ADO_ERROR(connection->BeginTrans());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(hostileItem(1, QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(endBackendOf(connection.get()));
    try {
        feestore::insertItem(hostileItem(2, QStringLiteral("乙")));
        QFAIL("a write ran outside the host's transaction");
    } catch (const ado::Error &error) {
        QCOMPARE(error.failure(), ado::Failure::ConnectionLost);
        QVERIFY2(error.message().contains(QStringLiteral("事务已丢失")), qPrintable(error.message()));
    }
    QCOMPARE(connection->sessionNumber(), 1);
    QVERIFY(!connection->inTransaction()); // the host learns it too
    // Once the host has heard of it, the next statement opens a new session.
    QVERIFY_NO_ADO_ERROR(QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 0));
    QCOMPARE(connection->sessionNumber(), 2);
}

// libpq's host and port lists: the first host refuses, the next one is used, on the
// first connect and on a reconnect alike.
void TestPgSession::hostListsGoToLibpqAsTheyAre()
{
    const ado::ConnectionTarget target = testdb::postgresTarget();
    const QByteArray refusingPort = "1"; // privileged, nothing listens there
    const ado::PgParameters parameters{{"host", "127.0.0.1," + target.host.toUtf8()},
                                       {"port", refusingPort + ',' + target.port.toUtf8()},
                                       {"dbname", target.database.toUtf8()},
                                       {"user", target.user.toUtf8()},
                                       {"application_name", "feeledger-hosts"}};
    std::unique_ptr<ado::PgSession> session;
    QVERIFY_NO_ADO_ERROR(session = std::make_unique<ado::PgSession>(parameters, std::chrono::milliseconds(0)));
    const auto backend = [&] {
        ado::PgResult result = session->run(ado::Use::Read, {"select pg_backend_pid()", false}, {});
        return QByteArray(PQgetvalue(result.get(), 0, 0)).toInt();
    };
    int first = 0;
    QVERIFY_NO_ADO_ERROR(first = backend());
    auto other = testdb::sameDatabase(testdb::Backend::Postgres);
    QVERIFY_NO_ADO_ERROR(testdb::scalar(other.get(), QStringLiteral("select pg_terminate_backend(?)"), {first}));
    int second = 0;
    QVERIFY_NO_ADO_ERROR(second = backend());
    QVERIFY(second != first);
    QCOMPARE(session->number(), 2);
}

// libpq takes one command at a time: a statement asked for while a wait runs (from a
// timer's handler, say) is refused and never reaches the server.
void TestPgSession::statementAskedForDuringAWaitIsNeverSent()
{
    auto connection = testdb::freshMainConn(testdb::Backend::Postgres);
    QString refusal;
    int checks = 0;
    // The wait may look once before it starts: the statement is asked for on a later look.
    const auto askDuringTheWait = [&] {
        if (++checks == 1)
            return false;
        try {
            testdb::insertFee(connection.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")});
        } catch (const ado::Error &error) {
            refusal = error.message();
        }
        return true;
    };
    QCOMPARE(wait::forWork(askDuringTheWait, wait::Clock::now() + std::chrono::seconds(5), QString()),
             wait::Outcome::Ready);
    QVERIFY2(refusal.contains(QStringLiteral("本次操作未执行")), qPrintable(refusal));
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 0);
}

QTEST_GUILESS_MAIN(TestPgSession)
#include "tst_pgsession.moc"
