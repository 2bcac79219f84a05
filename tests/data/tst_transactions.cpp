#include "testdb.h"

#include <QtTest>

using testdb::Backend;

namespace {

enum class Source { Sqlite, Postgres, OdbcSqlite };

ComPtr<ado::Connection> openSource(Source source)
{
    switch (source) {
    case Source::Sqlite:
        return testdb::freshDatabase(Backend::Sqlite);
    case Source::Postgres:
        return testdb::freshDatabase(Backend::Postgres);
    case Source::OdbcSqlite:
        break;
    }
    return testdb::freshOdbcDatabase();
}

void addSourceRows()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<ado::Dialect>("dialect");
    QTest::newRow("sqlite") << Source::Sqlite << ado::Dialect::SQLite;
    if (testdb::allBackends().contains(Backend::Postgres))
        QTest::newRow("postgres") << Source::Postgres << ado::Dialect::PostgreSQL;
    // SQLite behind unixODBC: Qt's driver does not know it, the connection asks it.
    QTest::newRow("odbc-sqlite") << Source::OdbcSqlite << ado::Dialect::SQLite;
}

void insertItem(ado::_Connection *connection, int id)
{
    testdb::insertFee(connection, {id, QStringLiteral("C%1").arg(id), QStringLiteral("项目%1").arg(id)});
}

} // namespace

Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(ado::Dialect)

class TestTransactions : public QObject {
    Q_OBJECT

private slots:
    void tellsItsDialect_data() { addSourceRows(); }
    void tellsItsDialect();
    void commitKeepsAndRollbackUndoes_data() { addSourceRows(); }
    void commitKeepsAndRollbackUndoes();
    void seesTheHostsOwnTransaction_data() { addSourceRows(); }
    void seesTheHostsOwnTransaction();
    void refusalsCarryTheDatabasesCode_data();
    void refusalsCarryTheDatabasesCode();
};

void TestTransactions::tellsItsDialect()
{
    QFETCH(Source, source);
    QFETCH(ado::Dialect, dialect);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = openSource(source));
    QCOMPARE(connection->dialect(), dialect);
    connection->close();
    QVERIFY_THROWS_EXCEPTION(ado::Error, connection->dialect());
}

void TestTransactions::commitKeepsAndRollbackUndoes()
{
    QFETCH(Source, source);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = openSource(source));
    QVERIFY(!connection->inTransaction());

    QCOMPARE(connection->BeginTrans(), 1);
    QVERIFY(connection->inTransaction());
    QVERIFY_THROWS_EXCEPTION(ado::Error, connection->BeginTrans()); // one level deep
    QVERIFY_NO_ADO_ERROR(insertItem(connection.get(), 1));
    QVERIFY_NO_ADO_ERROR(connection->RollbackTrans());
    QVERIFY(!connection->inTransaction());
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 0);

    QVERIFY_NO_ADO_ERROR(connection->BeginTrans());
    QVERIFY_NO_ADO_ERROR(insertItem(connection.get(), 2));
    QVERIFY_NO_ADO_ERROR(connection->CommitTrans());
    QVERIFY(!connection->inTransaction());
    QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("select FYID from ZK_FYXX")).toInt(), 2);
}

void TestTransactions::seesTheHostsOwnTransaction()
{
    QFETCH(Source, source);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = openSource(source));
    if (source == Source::OdbcSqlite)
        QSKIP("ODBC tells no transaction state: only BeginTrans's own is known");
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("begin")));
    QVERIFY(connection->inTransaction());
    // A failed read leaves the transaction open (on PostgreSQL, aborted): the host must still end it.
    QVERIFY_THROWS_EXCEPTION(ado::Error,
                             testdb::scalar(connection.get(), QStringLiteral("select * from NO_SUCH_TABLE")));
    QVERIFY(connection->inTransaction());
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("rollback")));
    QVERIFY(!connection->inTransaction());
}

void TestTransactions::refusalsCarryTheDatabasesCode_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("code");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        // SQLite's extended result code SQLITE_CONSTRAINT_PRIMARYKEY, PostgreSQL's SQLSTATE.
        row() << (row.backend == Backend::Sqlite ? QStringLiteral("1555") : QStringLiteral("23505"));
    }
}

void TestTransactions::refusalsCarryTheDatabasesCode()
{
    QFETCH(Backend, backend);
    QFETCH(QString, code);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = testdb::freshDatabase(backend));
    QVERIFY_NO_ADO_ERROR(insertItem(connection.get(), 1));
    try {
        insertItem(connection.get(), 1);
        QFAIL("a second item with the same identifier was accepted");
    } catch (const ado::Error &error) {
        QCOMPARE(error.failure(), ado::Failure::UniqueViolation);
        QCOMPARE(error.code(), code);
    }
}

QTEST_GUILESS_MAIN(TestTransactions)
#include "tst_transactions.moc"
