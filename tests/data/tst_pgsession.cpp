// The fee store's statements on a PostgreSQL session whose settings the host has
// changed after opening it: values are stored exactly as given or the statement
// fails with a clear message, and no value ever runs as SQL.

#include "data/feestore.h"
#include "data/nextid.h"
#include "data/mainconn.h"
#include "sharedstate.h"
#include "testdb.h"

#include <QtTest>

using FeeStore::FeeItem;

namespace {

const QString AllColumnsById =
    QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ from ZK_FYXX order by FYID");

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
    return FeeItem{id, text.left(16), text, text.left(8), 2.5, 3.5, text};
}

QStringList storedRow(const FeeItem &item, const QString &ckbz)
{
    return {QString::number(item.id), item.code, item.name, item.unit, QStringLiteral("2.5"),
            QStringLiteral("3.5"), item.description, ckbz};
}

// Runs every statement of the store; throws ado::Error on the first failure.
void runEveryStatement(const QString &text, QList<QStringList> &expected)
{
    if (FeeStore::nameAndUnitTaken(text, text.left(8)))
        throw ado::Error(QStringLiteral("a new name was taken"));
    FeeItem added = hostileItem(2, text);
    FeeStore::insertItem(added);
    expected << storedRow(added, QStringLiteral("0"));
    if (!FeeStore::nameAndUnitTaken(text, text.left(8)) || FeeStore::nameAndUnitTakenByOther(2, text, text.left(8)))
        throw ado::Error(QStringLiteral("the duplicate query did not find exactly the stored item"));
    FeeItem edited = hostileItem(2, QStringLiteral("x") + text);
    FeeStore::updateItem(edited, testdb::listedItem(2));
    expected.last() = storedRow(edited, QStringLiteral("0"));
    FeeStore::hideItem(2);
    expected.last().last() = QStringLiteral("1");
    ado::Recordset lookup;
    FeeStore::openCharacterLookup(lookup, text);
    if (!lookup.eof())
        throw ado::Error(QStringLiteral("the character lookup found a row"));
    if (MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")) != 3)
        throw ado::Error(QStringLiteral("the next identifier is not 3"));
    ado::Recordset list;
    FeeStore::openList(list);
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
    void connectionDroppedByTheServerFailsEachStatement();
};

void TestPgSession::hostileTextsAfterTheHostChangedTheSession_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("accepted"); // false: every statement fails, naming the setting
    QTest::addColumn<QString>("text");
    const QList<std::pair<QString, bool>> settings{
        {QStringLiteral("set standard_conforming_strings = off"), true},
        {QStringLiteral("set standard_conforming_strings = on"), true},
        {QStringLiteral("set client_encoding = 'LATIN1'"), false},
        {QStringLiteral("set client_encoding = 'GBK'"), false},
    };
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
    auto connection = testdb::freshMainConn(testdb::Backend::Postgres,
                                            {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    QList<QStringList> expected = tableSnapshot(connection.get());
    QVERIFY_NO_ADO_ERROR(connection->Execute(setting));
    try {
        runEveryStatement(text, expected);
        QVERIFY2(accepted, "a statement ran on a session whose text encoding is not UTF-8");
    } catch (const ado::Error &error) {
        QVERIFY2(!accepted, qPrintable(error.message()));
        QVERIFY2(error.message().contains(QLatin1String("client_encoding")), qPrintable(error.message()));
        expected = expected.mid(0, 1); // nothing was written
    }
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("reset all")));
    QCOMPARE(tableSnapshot(connection.get()), expected);
}

void TestPgSession::connectionDroppedByTheServerFailsEachStatement()
{
    auto connection = testdb::freshMainConn(testdb::Backend::Postgres);
    const QVariant backend = testdb::scalar(connection.get(), QStringLiteral("select pg_backend_pid()"));
    auto other = testdb::sameDatabase(testdb::Backend::Postgres);
    QVERIFY_NO_ADO_ERROR(testdb::scalar(other.get(), QStringLiteral("select pg_terminate_backend(?)"), {backend}));
    // The first statement learns it from the server; each later one is told at once.
    QVERIFY_THROWS_EXCEPTION(ado::Error, FeeStore::nameAndUnitTaken(QStringLiteral("甲"), QStringLiteral("次")));
    try {
        FeeStore::insertItem(hostileItem(1, QStringLiteral("甲")));
        QFAIL("a statement ran on a dropped connection");
    } catch (const ado::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("与数据库服务器的连接已断开"));
    }
}

QTEST_GUILESS_MAIN(TestPgSession)
#include "tst_pgsession.moc"
