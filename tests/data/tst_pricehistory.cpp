// The price history: one row for every change, written with the change or not at
// all, and not a statement more where the database keeps none.

#include "data/feestore.h"
#include "data/mainconn.h"
#include "data/pricehistory.h"
#include "flakyconnection.h"
#include "sharedstate.h"
#include "testdb.h"

#include <QtTest>

using feestore::FeeItem;
using feestore::WriteResult;
using testdb::Backend;

namespace {

const QString HistoryRows = QStringLiteral("select CZ,FYID,FYMC,DW,YDJ,XDJ,YBZJG,XBZJG from ZK_FYJGLS order by LSID");

QString text(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("<null>") : value.toString();
}

QList<QStringList> historyRows(ado::_Connection *connection)
{
    ado::Recordset records;
    records.open(HistoryRows, connection, ado::adOpenStatic, ado::adLockReadOnly);
    QList<QStringList> rows;
    for (; !records.eof(); records.moveNext()) {
        QStringList row;
        for (int column = 0; column < records.fieldCount(); ++column)
            row << text(records.value(column));
        rows << row;
    }
    return rows;
}

// A database whose list holds item 3 (血常规, 12.5 / 15), with the history table when asked.
ComPtr<ado::Connection> listedDatabase(Backend backend, bool withHistory)
{
    auto connection = testdb::freshMainConn(backend, {{3, QStringLiteral("XCG"), QStringLiteral("血常规"),
                                                       QStringLiteral("次"), 12.5, 15.0}});
    if (withHistory)
        testdb::addPriceHistory(connection.get());
    pricehistory::detect();
    return connection;
}

// Every action once, each on the item as the list shows it then.
void everyAction()
{
    FeeItem added{0, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 2.0, QString()};
    QCOMPARE(feestore::addItem(added), WriteResult::Written);
    FeeItem edited{3, QStringLiteral("XCG"), QStringLiteral("血常规"), QStringLiteral("次"), 13.0, 15.5, QString()};
    QCOMPARE(feestore::updateItem(edited, testdb::listedItem(3)), WriteResult::Written);
    QCOMPARE(feestore::hideItem(testdb::listedItem(3)), WriteResult::Written);
    QCOMPARE(feestore::unhideItem(testdb::listedItem(3)), WriteResult::Written);
    QCOMPARE(feestore::deleteItem(testdb::listedItem(added.id)), WriteResult::Written);
}

// A trigger that refuses every change of `table` (insert, update or delete), or, `silently`,
// skips it without a word: the statement succeeds and writes no row.
void refuseChangesOf(ado::_Connection *connection, Backend backend, const QString &table, bool silently = false)
{
    if (backend == Backend::Postgres) {
        connection->Execute(QStringLiteral("create or replace function refuse_change() returns trigger language "
                                           "plpgsql as $$ begin %1; end $$")
                                .arg(silently ? QStringLiteral("return null")
                                              : QStringLiteral("raise exception 'refused by a trigger'")));
        connection->Execute(QStringLiteral("create trigger refuse_change before insert or update or delete on %1 "
                                           "for each row execute function refuse_change()")
                                .arg(table));
        return;
    }
    for (const char *event : {"insert", "update", "delete"}) {
        connection->Execute(QStringLiteral("create trigger refuse_%1 before %1 on %2 begin select %3; end")
                                .arg(QLatin1String(event), table,
                                     silently ? QStringLiteral("raise(ignore)")
                                              : QStringLiteral("raise(abort, 'refused by a trigger')")));
    }
}

} // namespace

class TestPriceHistory : public SharedStateFixture {
    Q_OBJECT

private slots:
    void everyChangeLeavesOneRow_data() { testdb::addBackendColumn(); }
    void everyChangeLeavesOneRow();
    void aChangeAndItsRowFailTogether_data();
    void aChangeAndItsRowFailTogether();
    void aNameOrUnitListedNullIsKeptEmpty_data() { testdb::addBackendColumn(); }
    void aNameOrUnitListedNullIsKeptEmpty();
    void insideAHostsTransactionTheyShareASavepoint_data() { testdb::addBackendColumn(); }
    void insideAHostsTransactionTheyShareASavepoint();
    void noStatementNamesAMissingTable_data();
    void noStatementNamesAMissingTable();
};

void TestPriceHistory::everyChangeLeavesOneRow()
{
    m_connection = listedDatabase(testdb::currentBackend(), true);
    QVERIFY(pricehistory::kept());
    QVERIFY_NO_ADO_ERROR(everyAction());
    const QList<QStringList> expected{
        {"添加", "4", "挂号", "次", "<null>", "1", "<null>", "2"},
        {"修改", "3", "血常规", "次", "12.5", "13", "15", "15.5"},
        {"禁止查看", "3", "血常规", "次", "13", "13", "15.5", "15.5"},
        {"取消禁止", "3", "血常规", "次", "13", "13", "15.5", "15.5"},
        {"删除", "4", "挂号", "次", "1", "<null>", "2", "<null>"},
    };
    QList<QStringList> rows;
    QVERIFY_NO_ADO_ERROR(rows = historyRows(m_connection.get()));
    QCOMPARE(rows, expected);
    // Who and when come from the database (or the system login), never empty.
    QCOMPARE(testdb::scalar(m_connection.get(),
                            QStringLiteral("select count(*) from ZK_FYJGLS where CZY = '' or CZSJ is null"))
                 .toInt(),
             0);
}

void TestPriceHistory::aChangeAndItsRowFailTogether_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("refusingTable");
    QTest::addColumn<bool>("silently");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("the change refused") << QStringLiteral("ZK_FYXX") << false;
        row("its history row refused") << QStringLiteral("ZK_FYJGLS") << false;
        row("its history row dropped without a word") << QStringLiteral("ZK_FYJGLS") << true;
    }
}

void TestPriceHistory::aChangeAndItsRowFailTogether()
{
    QFETCH(Backend, backend);
    QFETCH(QString, refusingTable);
    QFETCH(bool, silently);
    m_connection = listedDatabase(backend, true);
    const feestore::StoredItem listed = testdb::listedItem(3);
    QVERIFY_NO_ADO_ERROR(refuseChangesOf(m_connection.get(), backend, refusingTable, silently));
    FeeItem edited{3, QStringLiteral("XCG"), QStringLiteral("血常规"), QStringLiteral("次"), 99.0, 15.0, QString()};
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::updateItem(edited, listed));
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::hideItem(listed));
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::deleteItem(listed));
    FeeItem added{0, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 2.0, QString()};
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::addItem(added));
    QCOMPARE(testdb::listedItem(3).values, listed.values);
    QCOMPARE(testdb::scalar(m_connection.get(), QStringLiteral("select CKBZ from ZK_FYXX where FYID = 3")).toInt(), 0);
    QCOMPARE(testdb::countRows(m_connection.get(), QStringLiteral("ZK_FYXX")), 1);
    QCOMPARE(testdb::countRows(m_connection.get(), QStringLiteral("ZK_FYJGLS")), 0);
    QVERIFY(!m_connection->inTransaction());
}

// The history keeps what the list showed as empty as the empty text, as the fee table does.
void TestPriceHistory::aNameOrUnitListedNullIsKeptEmpty()
{
    m_connection = listedDatabase(testdb::currentBackend(), true);
    QVERIFY_NO_ADO_ERROR(m_connection->Execute(QStringLiteral("update ZK_FYXX set FYMC=null, DW=null where FYID = 3")));
    QCOMPARE(feestore::hideItem(testdb::listedItem(3)), WriteResult::Written);
    QCOMPARE(historyRows(m_connection.get()),
             (QList<QStringList>{{"禁止查看", "3", "", "", "12.5", "12.5", "15", "15"}}));
}

// A history row that fails takes its change with it, and only that: the host's
// transaction goes on, and what it commits keeps the rest.
void TestPriceHistory::insideAHostsTransactionTheyShareASavepoint()
{
    const Backend backend = testdb::currentBackend();
    m_connection = listedDatabase(backend, true);
    QVERIFY_NO_ADO_ERROR(m_connection->BeginTrans());
    FeeItem added{0, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 2.0, QString()};
    QCOMPARE(feestore::addItem(added), WriteResult::Written);
    QVERIFY_NO_ADO_ERROR(refuseChangesOf(m_connection.get(), backend, QStringLiteral("ZK_FYJGLS")));
    FeeItem edited{3, QStringLiteral("XCG"), QStringLiteral("血常规"), QStringLiteral("次"), 99.0, 15.0, QString()};
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::updateItem(edited, testdb::listedItem(3)));
    QVERIFY(m_connection->inTransaction());
    QVERIFY_NO_ADO_ERROR(m_connection->CommitTrans());
    QCOMPARE(testdb::scalar(m_connection.get(), QStringLiteral("select DJ from ZK_FYXX where FYID = 3")).toDouble(),
             12.5);
    QCOMPARE(testdb::countRows(m_connection.get(), QStringLiteral("ZK_FYXX")), 2);
    QCOMPARE(historyRows(m_connection.get()),
             (QList<QStringList>{{"添加", "4", "挂号", "次", "<null>", "1", "<null>", "2"}}));
}

void TestPriceHistory::noStatementNamesAMissingTable_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("withHistory");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("without the table") << false;
        row("with the table") << true; // the watch sees the statements that name it
    }
}

void TestPriceHistory::noStatementNamesAMissingTable()
{
    QFETCH(Backend, backend);
    QFETCH(bool, withHistory);
    m_connection = listedDatabase(backend, withHistory);
    // Fails, and counts, every statement that names the table.
    auto watched = FlakyConnection::over(m_connection.get());
    watched->failNext(QStringLiteral("insert into ZK_FYJGLS"), ado::Failure::Refused, FlakyConnection::When::After,
                      1000);
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(watched.get()));
    pricehistory::detect();
    if (withHistory) {
        FeeItem added{0, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 2.0, QString()};
        QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::addItem(added));
        QCOMPARE(watched->failuresRaised(), 1);
        QCOMPARE(testdb::countRows(m_connection.get(), QStringLiteral("ZK_FYXX")), 1);
        return;
    }
    QVERIFY(!pricehistory::kept());
    QVERIFY_NO_ADO_ERROR(everyAction());
    QCOMPARE(watched->failuresRaised(), 0);
}

QTEST_GUILESS_MAIN(TestPriceHistory)
#include "tst_pricehistory.moc"
