#include "ado/recordset.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <cmath>
#include <functional>

using testdb::Backend;

namespace {

using Codes = QVariantList; // a null QVariant for a null code

const QString TwinName = QStringLiteral("fetchedrows-qt-sql");

void openStatic(ado::Recordset &records, const QString &sql, ado::_Connection *connection)
{
    records.open(sql, connection, ado::adOpenStatic, ado::adLockReadOnly);
}

// The forward search as a plain scan over the codes of the list.
int scanFrom(const Codes &codes, int from, const QString &beginning)
{
    for (int row = from < codes.size() ? from : 0; row < codes.size(); ++row) {
        if (!codes.at(row).isNull() && codes.at(row).toString().startsWith(beginning))
            return row;
    }
    return int(codes.size());
}

bool isNaN(const QVariant &value)
{
    return value.typeId() == QMetaType::Double && std::isnan(value.toDouble());
}

// Qt Sql's own reading of the same cell: same type, null-ness and value.
QString differenceFrom(const QVariant &expected, const QVariant &actual)
{
    const bool same =
        expected.metaType() == actual.metaType() && expected.isNull() == actual.isNull()
        && (expected == actual || (isNaN(expected) && isNaN(actual)))
        && (expected.typeId() != QMetaType::QString || expected.toString().isNull() == actual.toString().isNull());
    if (same)
        return QString();
    QString text;
    QDebug(&text) << "expected" << expected << "got" << actual;
    return text;
}

} // namespace

class TestFetchedRows : public QObject {
    Q_OBJECT

private slots:
    void valuesAreQtSqlsOwn_data();
    void valuesAreQtSqlsOwn();
    void postgresValuesAreQtSqlsOwn();
    void searchMatchesAScanFromEveryPosition_data();
    void searchMatchesAScanFromEveryPosition();
    void searchOverMalformedTextsMatchesAScan();
    void rowsStayAsFetchedAfterRequeryAndClose();

private:
    // `twin`: how Qt Sql itself opens the same database (its driver, then the settings).
    void compareWithQtSql(ado::Connection *connection, const std::function<void(QSqlDatabase &)> &twin,
                          const QString &select, int rowCount);
    void compareWithQuery(ado::Connection *connection, const QSqlDatabase &database, const QString &select,
                          int rowCount);
};

void TestFetchedRows::valuesAreQtSqlsOwn_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::newRow("sqlite") << false;
    QTest::newRow("odbc") << true;
}

// SQLite types each value, so one column may hold whole and real numbers, texts,
// blobs and nulls; every one reads as Qt Sql reads it.
void TestFetchedRows::valuesAreQtSqlsOwn()
{
    QFETCH(bool, odbc);
    auto connection = testdb::freshDatabase(Backend::Sqlite);
    const QString file = testdb::databaseAddress(Backend::Sqlite);
    const QString odbcString = QStringLiteral("DRIVER=SQLite3;Database=%1").arg(file);
    if (odbc) {
        ado::ConnectionTarget target;
        target.kind = ado::ConnectionTarget::Kind::Odbc;
        target.odbcConnectionString = odbcString;
        connection = ado::Connection::create();
        QVERIFY_NO_ADO_ERROR(connection->open(target));
    }
    const QStringList rows{
        "1, 7, 2.5, 12, 'ABC', null",
        "2, null, null, 12.5, '', X'00FF'",
        "3, 9223372036854775807, -0.0, null, char(25346, 21495, 36153, 128512), X''",
        "4, 'text in a number column', 1e300, 3, null, 'a text'",
        "5, null, 3, -7, 'A' || char(160) || 'B', 5",
    };
    QVERIFY_NO_ADO_ERROR(connection->Execute(
        QStringLiteral("create table T (N integer, I integer, R real, D decimal(10,2), S varchar(20), B blob)")));
    for (const QString &row : rows)
        QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("insert into T values (%1)").arg(row)));
    const QString select = QStringLiteral("select N, I, R, D, S, B from T order by N");

    compareWithQtSql(
        connection.get(),
        [&](QSqlDatabase &database) {
            database = QSqlDatabase::addDatabase(odbc ? QStringLiteral("QODBC") : QStringLiteral("QSQLITE"), TwinName);
            database.setDatabaseName(odbc ? odbcString : file);
        },
        select, int(rows.size()));
}

// Every type PostgreSQL sends as text reads as Qt's own driver reads it: extremes,
// the special values of floating point, numeric, nulls.
void TestFetchedRows::postgresValuesAreQtSqlsOwn()
{
    auto connection = testdb::freshDatabase(Backend::Postgres);
    const QStringList rows{
        "1, true, 32767, 2147483647, 9223372036854775807, 1.5, 0.1, 12.50, 'ABC'",
        "2, false, -32768, -2147483648, -9223372036854775808, 'Infinity', '-Infinity', -0.01, ''",
        "3, null, null, null, null, 'NaN', 1e300, 99999999.99, null",
        "4, true, 0, 0, 0, -0.0, 5e-324, 0, '挂号' || chr(128512)",
        "5, null, 7, -7, 1234567890123, 3.4028235e38, -2.2250738585072014e-308, null, 'A B'",
    };
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral(
        "create table T (N integer, B boolean, S smallint, I integer, L bigint, F real, D double precision,"
        " M numeric(10,2), V varchar(20))")));
    for (const QString &row : rows)
        QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("insert into T values (%1)").arg(row)));
    const ado::ConnectionTarget target = testdb::postgresTarget();
    compareWithQtSql(
        connection.get(),
        [&](QSqlDatabase &database) {
            database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), TwinName);
            database.setHostName(target.host);
            database.setPort(target.port.toInt());
            database.setDatabaseName(target.database);
            database.setUserName(target.user);
        },
        QStringLiteral("select N, B, S, I, L, F, D, M, V from T order by N"), int(rows.size()));
}

namespace {

// Qt's PostgreSQL driver gives a bigint that is not negative as qulonglong; the
// record set keeps every bigint a qlonglong.
QVariant asRecordsetKeepsIt(const QVariant &value)
{
    return value.typeId() == QMetaType::ULongLong ? QVariant(value.toLongLong()) : value;
}

} // namespace

void TestFetchedRows::compareWithQtSql(ado::Connection *connection, const std::function<void(QSqlDatabase &)> &twin,
                                       const QString &select, int rowCount)
{
    {
        QSqlDatabase database;
        twin(database);
        database.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        QVERIFY2(database.open(), qPrintable(database.lastError().text()));
        compareWithQuery(connection, database, select, rowCount);
    }
    QSqlDatabase::removeDatabase(TwinName);
}

void TestFetchedRows::compareWithQuery(ado::Connection *connection, const QSqlDatabase &database, const QString &select,
                                       int rowCount)
{
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, select, connection));
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    QVERIFY2(query.exec(select), qPrintable(query.lastError().text()));
    int row = 0;
    for (; query.next(); ++row, records.moveNext()) {
        QVERIFY(!records.eof());
        for (int column = 0; column < records.fieldCount(); ++column) {
            const QString difference = differenceFrom(asRecordsetKeepsIt(query.value(column)), records.value(column));
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("row %1, column %2: %3").arg(row).arg(column).arg(difference)));
        }
    }
    QCOMPARE(row, rowCount);
    QVERIFY(records.eof());
}

void TestFetchedRows::searchMatchesAScanFromEveryPosition_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Codes>("codes");          // in list order
    QTest::addColumn<bool>("searchesInOrder"); // whether the order check accepts them
    const QVariant null;
    const struct {
        const char *name;
        Codes codes;
        bool inOrder;
    } lists[] = {
        {"ascending, repeated codes", {"A", "AB", "AB", "ABC", "B", "BA", "C"}, true},
        {"nulls first", {null, null, "A", "AB", "B"}, true},
        {"nulls last", {"A", "AB", "B", null, null}, true},
        {"only nulls", {null, null}, false},
        {"empty and blank codes first", {"", " ", "A", "A B"}, true},
        // The order of the UTF-8 bytes, that of the code points: U+FB00 sorts before
        // U+1F600, although its UTF-16 code unit is higher than a surrogate's.
        {"by code point", {"A挂", "A\uFB00", "A\U0001F600"}, true},
        {"by UTF-16 code unit", {"A挂", "A\U0001F600", "A\uFB00"}, false},
        {"a null between", {"A", null, "B"}, false},
        {"lower case between capitals", {"A", "b", "C"}, false},
        {"punctuation ignored", {"AB", "A-C", "AD"}, false},
        {"descending", {"C", "B", "A"}, false},
    };
    for (Backend backend : testdb::allBackends()) {
        for (const auto &list : lists)
            QTest::addRow("%s/%s", testdb::backendName(backend), list.name) << backend << list.codes << list.inOrder;
    }
}

// From every position, past the last record included, every beginning finds what a
// scan finds, whether the list's order lets the search halve or not.
void TestFetchedRows::searchMatchesAScanFromEveryPosition()
{
    QFETCH(Backend, backend);
    QFETCH(Codes, codes);
    QFETCH(bool, searchesInOrder);
    auto connection = testdb::freshDatabase(backend);
    for (int i = 0; i < codes.size(); ++i)
        QVERIFY_NO_ADO_ERROR(
            testdb::insertFee(connection.get(), {i + 1, codes.at(i).toString(), QStringLiteral("item %1").arg(i)}));
    for (int i = 0; i < codes.size(); ++i) {
        if (codes.at(i).isNull())
            QVERIFY_NO_ADO_ERROR(
                connection->Execute(QStringLiteral("update ZK_FYXX set FYDM=null where FYID=?"), {i + 1}));
    }
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(
        openStatic(records, QStringLiteral("select FYID,FYDM from ZK_FYXX order by FYID"), connection.get()));
    QCOMPARE(records.rows()->columns[1].searchesInOrder(), searchesInOrder);

    const QStringList beginnings{"",  "A", "AB", "ABC", "ABD", "B",           "C", "Z",
                                 " ", "a", "b",  "A-",  "A挂", "A\U0001F600", "0"};
    for (int from = 0; from <= codes.size(); ++from) {
        for (const QString &beginning : beginnings) {
            records.moveFirst();
            for (int step = 0; step < from; ++step)
                records.moveNext();
            QVERIFY_NO_ADO_ERROR(records.find(QStringLiteral("FYDM"), beginning));
            const int expected = scanFrom(codes, from, beginning);
            const int found = records.eof() ? int(codes.size()) : records.absolutePosition() - 1;
            QVERIFY2(found == expected, qPrintable(QStringLiteral("from %1, \"%2\": found %3, expected %4")
                                                       .arg(from)
                                                       .arg(beginning)
                                                       .arg(found)
                                                       .arg(expected)));
        }
    }
}

// Texts that are not well-formed UTF-8 read with U+FFFD in place of their malformed
// bytes; a search finds them as a scan over what they read as, whether the beginning
// holds U+FFFD, a lone surrogate or neither.
void TestFetchedRows::searchOverMalformedTextsMatchesAScan()
{
    auto connection = testdb::freshDatabase(Backend::Sqlite);
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("create table T (N integer, C text)")));
    // In the order of their bytes: A, A + a cut-off hanzi, A + U+FFFD, A + 0xFF + B, B.
    QVERIFY_NO_ADO_ERROR(connection->Execute(
        QStringLiteral("insert into T values (1, 'A'), (2, cast(X'41E68C' as text)), (3, cast(X'41EFBFBD' as text)),"
                       " (4, cast(X'41FF42' as text)), (5, 'B')")));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, QStringLiteral("select N, C from T order by N"), connection.get()));
    QVERIFY(records.rows()->columns[1].searchesInOrder());
    Codes shown;
    for (records.moveFirst(); !records.eof(); records.moveNext())
        shown.append(records.value(1));
    const auto fromUtf8 = [](const char *bytes) { return QVariant(QString::fromUtf8(bytes)); };
    QCOMPARE(shown, (Codes{"A", fromUtf8("A\xE6\x8C"), "A\uFFFD",
                           fromUtf8("A\xFF"
                                    "B"),
                           "B"}));

    const QStringList beginnings{"", "A", "A\uFFFD", "A\uFFFDB", "AB", QStringLiteral("A") + QChar(0xD800), "B"};
    for (int from = 0; from <= shown.size(); ++from) {
        for (const QString &beginning : beginnings) {
            records.moveFirst();
            for (int step = 0; step < from; ++step)
                records.moveNext();
            QVERIFY_NO_ADO_ERROR(records.find(QStringLiteral("C"), beginning));
            const int found = records.eof() ? int(shown.size()) : records.absolutePosition() - 1;
            QCOMPARE(found, scanFrom(shown, from, beginning));
        }
    }
}

// The rows a caller took stay as they were fetched, whatever the record set does next.
void TestFetchedRows::rowsStayAsFetchedAfterRequeryAndClose()
{
    auto connection = testdb::freshDatabase(Backend::Sqlite);
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {1, QStringLiteral("A"), QStringLiteral("one")}));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(
        openStatic(records, QStringLiteral("select FYID,FYDM from ZK_FYXX order by FYDM"), connection.get()));
    const std::shared_ptr<const ado::Rows> rows = records.rows();
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {2, QStringLiteral("0"), QStringLiteral("two")}));
    QVERIFY_NO_ADO_ERROR(records.requery());
    QCOMPARE(records.recordCount(), 2);
    records.close();
    QVERIFY_THROWS_EXCEPTION(ado::Error, records.rows());
    QCOMPARE(rows->count, 1);
    QCOMPARE(rows->value(0, 1).toString(), QStringLiteral("A"));
}

QTEST_GUILESS_MAIN(TestFetchedRows)
#include "tst_fetchedrows.moc"
