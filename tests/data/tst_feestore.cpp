#include "data/feestore.h"
#include "data/mainconn.h"
#include "data/nextid.h"
#include "flakyconnection.h"
#include "listwin/listcolumns.h"
#include "schema.h"
#include "sharedstate.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using feestore::FeeItem;
using testdb::Backend;
using testdb::freshMainConn;
using Statement = std::function<void()>;
using Write = std::function<feestore::WriteResult()>;
// Test data columns hold QVariant values, so a type used in addColumn and QFETCH has to be known
// to Qt's meta-type system. The macro specialises a Qt template and therefore has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Statement)

namespace {

// Tests index snapshots by these positions: 1 to 3 are code, name and unit, 6 is SM, and CKBZ is
// last. The order by FYID makes row numbers predictable. Changing the columns or the order breaks
// checks such as rows.at(2).at(6) and row.last().
const QString AllColumnsById = QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ from ZK_FYXX order by FYID");

// Every row of ZK_FYXX, every column as text, so that tables can be compared whole.
QList<QStringList> tableSnapshot()
{
    // Reads through the main connection, so the snapshot looks at the same database the store
    // functions write to. The rows are copied into plain lists, which stay valid after the
    // recordset is gone and can be kept as a "before" state.
    ado::Recordset records;
    records.open(AllColumnsById, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly);
    QList<QStringList> rows;
    for (; !records.eof(); records.moveNext()) {
        QStringList row;
        for (int column = 0; column < records.fieldCount(); ++column) {
            const QVariant value = records.value(column);
            // A null must not look like an empty text: QVariant gives "" for both, and the tests
            // that expect empty texts would then pass on a null column.
            row << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        }
        rows << row;
    }
    return rows;
}

// Builds an item that differs from others just in what the caller passes. The prices 12.5 and
// 10.25 are exact in binary, so they come back as the same text. The hidden flag is no part of
// FeeItem, so an inserted item's CKBZ is left to the table.
FeeItem item(int32_t id, const QString &code, const QString &name, const QString &unit = QStringLiteral("次"))
{
    return FeeItem{id, code, name, unit, 12.5, 10.25, QStringLiteral("说明")};
}

// Item 99 as a list would have shown it; the tables of these tests never hold it.
feestore::StoredItem missingItem()
{
    return {99, {QStringLiteral("Z"), QStringLiteral("无"), QStringLiteral("次"), 12.5, 10.25, QStringLiteral("说明")}};
}

} // namespace

// Needed for the columns that carry a write operation and for those that carry its expected
// result.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(feestore::WriteResult)

class TestFeeStore : public SharedStateFixture {
    Q_OBJECT

private slots:
    void nextIdentifierIsHighestPlusOne_data();
    void nextIdentifierIsHighestPlusOne();
    void nextIdentifierOverflowIsAnError_data() { testdb::addBackendColumn(); }
    void nextIdentifierOverflowIsAnError();
    void nextIdentifierRefusesNamesThatAreNotIdentifiers_data();
    void nextIdentifierRefusesNamesThatAreNotIdentifiers();
    void nextIdentifierFromTheHighestValue_data();
    void nextIdentifierFromTheHighestValue();
    void duplicateQueries_data();
    void duplicateQueries();
    void specialCharactersAreStoredAndFoundExactly_data();
    void specialCharactersAreStoredAndFoundExactly();
    void textsAreStoredWithoutNulCharacters_data();
    void textsAreStoredWithoutNulCharacters();
    void nullTextsAreStoredAsEmptyTexts_data();
    void nullTextsAreStoredAsEmptyTexts();
    void newItemsTakeTheTablesHiddenDefault_data();
    void newItemsTakeTheTablesHiddenDefault();
    void updateHideAndUnhideTouchOnlyTheirColumns_data() { testdb::addBackendColumn(); }
    void updateHideAndUnhideTouchOnlyTheirColumns();
    void writesToAMissingItemAreReported_data();
    void writesToAMissingItemAreReported();
    void updateChecksTheListedItem_data();
    void updateChecksTheListedItem();
    void listedItemIsFoundByItsIdentifier();
    void listedWritesCheckTheListedItem_data();
    void listedWritesCheckTheListedItem();
    void addTakesTheNextIdentifierUnlessDuplicate_data();
    void addTakesTheNextIdentifierUnlessDuplicate();
    void updateRefusesAnotherItemsNameAndUnit_data() { testdb::addBackendColumn(); }
    void updateRefusesAnotherItemsNameAndUnit();
    void insertThatWritesNothingIsRefused_data() { testdb::addBackendColumn(); }
    void insertThatWritesNothingIsRefused();
    void listQueryGivesGridColumnsInCodeOrder_data() { testdb::addBackendColumn(); }
    void listQueryGivesGridColumnsInCodeOrder();
    void characterLookupReadsPinyin_data() { testdb::addBackendColumn(); }
    void characterLookupReadsPinyin();
    void missingTablesAreNamed_data();
    void missingTablesAreNamed();
    void unopenedMainConnFailsEveryStatement_data();
    void unopenedMainConnFailsEveryStatement();
    void statementsRunOverOdbc();
    void listedWritesOverOtherSources_data();
    void listedWritesOverOtherSources();
};

// The rows insert the identifiers, delete at most one, and give the identifier expected next.
void TestFeeStore::nextIdentifierIsHighestPlusOne_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("deleted"); // 0: none
    QTest::addColumn<int>("next");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        // An empty table has no highest value, which has to count as 0 so that numbering starts at
        // 1.
        row("empty table") << QList<int>{} << 0 << 1;
        row("after 41") << QList<int>{1, 41} << 0 << 42;
        // Identifiers are not reserved for good: with 42 deleted the highest left is 41, and 41 +
        // 1 gives 42 a second time.
        row("highest deleted is given again") << QList<int>{3, 41, 42} << 42 << 42;
        // Deleting 2 from 1, 2, 3 leaves 3 as the highest, so the answer is 4 and the gap is not
        // filled.
        row("gap stays") << QList<int>{1, 2, 3} << 2 << 4;
        row("last item deleted") << QList<int>{7} << 7 << 1;
    }
}

void TestFeeStore::nextIdentifierIsHighestPlusOne()
{
    QFETCH(Backend, backend);
    QFETCH(QList<int>, ids);
    QFETCH(int, deleted);
    QFETCH(int, next);
    auto connection = freshMainConn(backend);
    for (int id : ids)
        QVERIFY_NO_ADO_ERROR(
            feestore::insertItem(item(id, QStringLiteral("C%1").arg(id), QStringLiteral("费%1").arg(id))));
    if (deleted)
        QVERIFY_NO_ADO_ERROR(feestore::deleteItem(testdb::listedItem(deleted)));
    int32_t given = 0;
    QVERIFY_NO_ADO_ERROR(given = MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")));
    QCOMPARE(given, next);
}

void TestFeeStore::nextIdentifierOverflowIsAnError()
{
    auto connection = freshMainConn(testdb::currentBackend());
    // Walks over the upper edge of a 32-bit identifier. After 2147483646 the last value,
    // 2147483647, may still be given; once that is stored, the next would be 2147483648, which
    // does not fit and must raise an error instead of wrapping to a negative number.
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2147483646, QStringLiteral("A"), QStringLiteral("甲"))));
    QCOMPARE(MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")), 2147483647);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2147483647, QStringLiteral("B"), QStringLiteral("乙"))));
    // A plain try block is used because the text of the error matters too. If nothing is thrown,
    // QFAIL records the failure and leaves the slot.
    try {
        MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX"));
        QFAIL("the identifier after 2147483647 was given out");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("溢出")), qPrintable(error.message()));
    }
}

// Column and table names cannot be bound as parameters, so they become part of the statement's
// text and have to be checked first.
void TestFeeStore::nextIdentifierRefusesNamesThatAreNotIdentifiers_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("table");
    // The pairs cover added SQL, a leading digit, empty names, a space, quotes, a schema prefix
    // and a letter outside ASCII. The names ending in a line break matter because in many regular
    // expressions "$" also matches just before a final line break, which would let "FYID\n"
    // through.
    const QList<std::pair<QString, QString>> names{
        {"FYID) from ZK_FYXX; drop table ZK_FYXX; --", "ZK_FYXX"},
        {"FYID", "ZK_FYXX; delete from ZK_FYXX"},
        {"1FYID", "ZK_FYXX"},
        {"", "ZK_FYXX"},
        {"FYID", ""},
        {"FY ID", "ZK_FYXX"},
        {"\"FYID\"", "ZK_FYXX"},
        {"FYID", "main.ZK_FYXX"},
        {"FYİD", "ZK_FYXX"},
        {"FYID\n", "ZK_FYXX"},
        {"FYID", "ZK_FYXX\n"},
        {"\nFYID", "ZK_FYXX"},
    };
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        for (const auto &[field, table] : names)
            row(QStringLiteral("%1 from %2").arg(field, table)) << field << table;
    }
}

void TestFeeStore::nextIdentifierRefusesNamesThatAreNotIdentifiers()
{
    QFETCH(Backend, backend);
    QFETCH(QString, field);
    QFETCH(QString, table);
    auto connection = freshMainConn(backend);
    // One row is stored so that a delete or drop smuggled in through a name would show in the
    // count at the end.
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(5, QStringLiteral("A"), QStringLiteral("甲"))));
    try {
        MdlTariff::GetNextID(field, table);
        QFAIL("a name that is no identifier went into the statement");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("不是简单的 SQL 标识符")), qPrintable(error.message()));
    }
    // Refusal must come before execution: an error raised after the statement ran would pass the
    // message check but not this one.
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 1);
}

// Covers what the highest value may look like when the column is not a plain 32-bit integer.
void TestFeeStore::nextIdentifierFromTheHighestValue_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("columnType");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("result"); // the next identifier, or a part of the error's text
    const QString overflow = QStringLiteral("溢出");
    const QString notANumber = QStringLiteral("不是整数");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("integer") << "integer" << QVariantList{7, 41} << "42";
        // There is no floor at zero: -5 + 1 gives -4.
        row("negative") << "integer" << QVariantList{-5} << "-4";
        // Both edges are checked after adding one. 2147483647 + 1 is too large, and -2147483650 +
        // 1 is -2147483649, still below the lowest 32-bit value -2147483648.
        row("at the top") << "bigint" << QVariantList{qlonglong(2147483647)} << overflow;
        row("below the range") << "bigint" << QVariantList{qlonglong(-2147483650)} << overflow;
        // A double is accepted when it is whole, so 41.0 gives 42. 1e30 is whole but out of range
        // and counts as overflow, while 41.5 is refused as not being an integer, not rounded.
        row("whole double") << "double precision" << QVariantList{41.0} << "42";
        row("huge double") << "double precision" << QVariantList{1e30} << overflow;
        row("fraction") << "double precision" << QVariantList{41.5} << notANumber;
        row("digits as text") << "varchar(20)" << QVariantList{"12"} << "13";
        row("word") << "varchar(20)" << QVariantList{"abc"} << notANumber;
        // A lenient conversion that skips trailing white space would read this as 12 and give 13;
        // the text has to be digits and nothing else.
        row("digits and a line break") << "varchar(20)" << QVariantList{"12\n"} << notANumber;
    }
}

void TestFeeStore::nextIdentifierFromTheHighestValue()
{
    QFETCH(Backend, backend);
    QFETCH(QString, columnType);
    QFETCH(QVariantList, values);
    QFETCH(QString, result);
    auto connection = freshMainConn(backend);
    // The rows need different column types under one table name, so a table left by an earlier row
    // must go before the new one is made.
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("drop table if exists NEXTID_T")));
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("create table NEXTID_T (v %1)").arg(columnType)));
    for (const QVariant &value : values)
        QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("insert into NEXTID_T (v) values (?)"), {value}));
    // The expected text decides which outcome is right. "42" converts to a number, so a result is
    // required; "溢出" does not, so an error containing that text is required. Each branch below
    // also rejects the opposite outcome.
    bool isNumber = false;
    const int expected = result.toInt(&isNumber);
    try {
        const int32_t next = MdlTariff::GetNextID(QStringLiteral("v"), QStringLiteral("NEXTID_T"));
        QVERIFY2(isNumber, qPrintable(QStringLiteral("gave %1").arg(next)));
        QCOMPARE(next, expected);
    } catch (const ado::Error &error) {
        QVERIFY2(!isNumber && error.message().contains(result), qPrintable(error.message()));
    }
}

// The expected answers depend on the six fees stored by the test. In short: 1 is 挂号费 per 次, 2 is
// the same name per 张, 3 has quotes in its name, 4 is hidden, 5 has a null unit and 6 a null name.
void TestFeeStore::duplicateQueries_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("editedId"); // 0: the add form
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("duplicate");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("add: same name and unit") << 0 << "挂号费"
                                       << "次" << true;
        row("add: same name, other unit") << 0 << "挂号费"
                                          << "盒" << false;
        row("add: other name, same unit") << 0 << "挂号"
                                          << "次" << false;
        // Fee 4 is hidden from view but still occupies its name and unit.
        row("add: hidden item counts") << 0 << "化验费"
                                       << "次" << true;
        row("add: quotes compared exactly") << 0 << "O'Brien \"甲\""
                                            << "次" << true;
        row("add: quote missing") << 0 << "OBrien \"甲\""
                                  << "次" << false;
        // If the query used LIKE, "挂号%" would match 挂号费 and report a duplicate; the next row does
        // the same for the one-character wildcard.
        row("add: percent is no wildcard") << 0 << "挂号%"
                                           << "次" << false;
        row("add: underscore is no wildcard") << 0 << "挂号_"
                                              << "次" << false;
        // The item being edited is left out of the search, otherwise saving it without a new name
        // would be refused.
        row("edit: own name and unit") << 1 << "挂号费"
                                       << "次" << false;
        // Fee 2 already has 挂号费 per 张, so fee 1 may not change its unit to 张.
        row("edit: another item's name and unit") << 1 << "挂号费"
                                                  << "张" << true;
        row("edit: new name") << 1 << "诊疗费"
                              << "次" << false;
        // Identifier 99 excludes nobody, so fee 1 counts as another item.
        row("edit: missing item") << 99 << "挂号费"
                                  << "次" << true;
        // In SQL a null equals nothing, not even an empty text, so a plain comparison would miss
        // fee 5. The store has to treat null, empty text and a null QString as one value here.
        row("add: empty unit is the null unit") << 0 << "检查费"
                                                << "" << true;
        row("add: null unit is the null unit") << 0 << "检查费" << QString() << true;
        row("add: empty name is the null name") << 0 << ""
                                                << "袋" << true;
        // The reverse must hold as well: an empty unit matches a null or empty one and does not
        // act as "any unit".
        row("add: empty unit is no real unit") << 0 << "挂号费"
                                               << "" << false;
        row("edit: null unit, own item") << 5 << "检查费"
                                         << "" << false;
        row("edit: null unit, another item") << 1 << "检查费"
                                             << "" << true;
    }
}

void TestFeeStore::duplicateQueries()
{
    QFETCH(Backend, backend);
    QFETCH(int, editedId);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(bool, duplicate);
    auto connection = freshMainConn(backend);
    // No unit is given, so the rows rely on the default in testdb::Fee being 次.
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")}));
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(),
                                           {2, QStringLiteral("GHF"), QStringLiteral("挂号费"), QStringLiteral("张")}));
    QVERIFY_NO_ADO_ERROR(
        testdb::insertFee(connection.get(), {3, QStringLiteral("OB"), QStringLiteral("O'Brien \"甲\"")}));
    testdb::Fee hidden{4, QStringLiteral("HYF"), QStringLiteral("化验费")};
    hidden.ckbz = 1;
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), hidden));
    // Written by another program: a null unit and a null name.
    QVERIFY_NO_ADO_ERROR(
        testdb::insertFee(connection.get(), {5, QStringLiteral("JCF"), QStringLiteral("检查费"), QString()}));
    QVERIFY_NO_ADO_ERROR(
        testdb::insertFee(connection.get(), {6, QStringLiteral("D"), QString(), QStringLiteral("袋")}));
    // Makes sure the nulls really reached the table, the unit of fee 5 and the name of fee 6. Had
    // they been stored as empty texts, the null rows would pass without testing anything.
    QCOMPARE(testdb::scalar(connection.get(),
                            QStringLiteral("select count(*) from ZK_FYXX where DW is null or FYMC is null"))
                 .toInt(),
             2);
    bool found = false;
    // The add form asks about the whole table, the edit form about every item but its own; 0
    // selects the first.
    QVERIFY_NO_ADO_ERROR(found = editedId ? feestore::nameAndUnitTakenByOther(editedId, name, unit)
                                          : feestore::nameAndUnitTaken(name, unit));
    QCOMPARE(found, duplicate);
}

void TestFeeStore::specialCharactersAreStoredAndFoundExactly_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("text");
    // These are characters with a meaning in SQL strings, LIKE patterns, escapes or file-style
    // patterns. Bound as plain values they have none.
    const QStringList texts{"'", "\"", "%", "_", "\\", "O'Neil's", "50%_\\'\"", "*[?]", "禁看'"};
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        for (const QString &text : texts)
            row(text) << text;
    }
}

void TestFeeStore::specialCharactersAreStoredAndFoundExactly()
{
    QFETCH(Backend, backend);
    QFETCH(QString, text);
    auto connection = freshMainConn(backend);
    // Neighbours that a wildcard or a lost escape would confuse with the text.
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("x"))));
    // The name ends in the text and the unit equals it, so a pattern such as "%" would match this
    // item too.
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("x") + text, text)));
    // Code and unit take the start of the text: "O'Neil's" gives the unit "O'Ne" and, having eight
    // characters, is kept whole as the code.
    const QString unit = text.left(4);
    FeeItem special = item(3, text.left(8), text, unit);
    special.description = text;
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(special));

    const QList<QStringList> rows = tableSnapshot();
    // Row 2 is item 3, because snapshots are ordered by identifier.
    QCOMPARE(rows.at(2).mid(1, 3), QStringList({text.left(8), text, unit}));
    QCOMPARE(rows.at(2).at(6), text);
    bool taken = false;
    QVERIFY_NO_ADO_ERROR(taken = feestore::nameAndUnitTaken(text, unit));
    QVERIFY(taken);
    // With the text "%", a LIKE query would look for the name "%x" and the unit "%", both of which
    // match item 1 (x, x). An exact comparison finds nothing.
    QVERIFY_NO_ADO_ERROR(taken = feestore::nameAndUnitTaken(text + QStringLiteral("x"), unit));
    QVERIFY(!taken);
    // Item 3 itself is excluded, so a hit here could come only from one of the neighbours.
    QVERIFY_NO_ADO_ERROR(taken = feestore::nameAndUnitTakenByOther(3, text, unit));
    QVERIFY(!taken);

    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    // The search inside the recordset has to cope with the same characters as the SQL. It moves to
    // the match, or to the end if there is none, hence the eof check before the value is read.
    list.find(QStringLiteral("FYDM"), text.left(8));
    QVERIFY(!list.eof());
    QCOMPARE(list.value(0).toInt(), 3);
}

void TestFeeStore::textsAreStoredWithoutNulCharacters_data()
{
    // Text is used instead of Backend because the ODBC database comes from a function of its own
    // and is added as an extra row.
    QTest::addColumn<QString>("connection"); // "sqlite", "postgres" or "odbc"
    for (Backend backend : testdb::allBackends())
        QTest::newRow(testdb::backendName(backend)) << QString::fromLatin1(testdb::backendName(backend));
    QTest::newRow("odbc") << QStringLiteral("odbc");
}

void TestFeeStore::textsAreStoredWithoutNulCharacters()
{
    QFETCH(QString, connection);
    ComPtr<ado::Connection> database;
    QVERIFY_NO_ADO_ERROR(database = connection == QLatin1String("odbc")       ? testdb::freshOdbcDatabase()
                                    : connection == QLatin1String("postgres") ? testdb::freshDatabase(Backend::Postgres)
                                                                              : testdb::freshDatabase(Backend::Sqlite));
    testdb::makeMainConn(database.get());
    const QChar nul(u'\0');
    FeeItem added{1,
                  QStringLiteral("A") + nul + "B",
                  QStringLiteral("nul") + nul + "after",
                  nul + QStringLiteral("次"),
                  1.5,
                  2.5,
                  QStringLiteral("说") + nul + nul + "明"};
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(added));
    QCOMPARE(tableSnapshot(), (QList<QStringList>{{"1", "AB", "nulafter", "次", "1.5", "2.5", "说明", "0"}}));
    bool taken = false;
    QVERIFY_NO_ADO_ERROR(taken = feestore::nameAndUnitTaken(added.name, added.unit));
    QVERIFY(taken);
    QVERIFY_NO_ADO_ERROR(
        taken = feestore::nameAndUnitTakenByOther(2, QStringLiteral("nulafter") + nul, QStringLiteral("次")));
    QVERIFY(taken);

    FeeItem edited{
        1, nul + QStringLiteral("C"), QStringLiteral("新") + nul, QStringLiteral("盒") + nul, 1.5, 2.5, QString(nul)};
    QVERIFY_NO_ADO_ERROR(feestore::updateItem(edited, testdb::listedItem(1)));
    QCOMPARE(tableSnapshot(), (QList<QStringList>{{"1", "C", "新", "盒", "1.5", "2.5", "", "0"}}));
}

void TestFeeStore::nullTextsAreStoredAsEmptyTexts_data()
{
    testdb::addBackendColumn();
}

void TestFeeStore::nullTextsAreStoredAsEmptyTexts()
{
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(FeeItem{1, QString(), QString(), QString(), 1.5, 2.5, QString()}));
    QCOMPARE(tableSnapshot(), (QList<QStringList>{{"1", "", "", "", "1.5", "2.5", "", "0"}}));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    // Item 1 goes first, or its empty name and unit would refuse the update as a duplicate.
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("delete from ZK_FYXX where FYID=1")));
    QVERIFY_NO_ADO_ERROR(
        feestore::updateItem(FeeItem{2, QString(), QString(), QString(), 3.5, 4.5, QString()}, testdb::listedItem(2)));
    QCOMPARE(tableSnapshot().at(0), QStringList({"2", "", "", "", "3.5", "4.5", "", "0"}));
}

// A new item's hidden flag comes from the default of the CKBZ column, so what the list shows
// depends on how the table was created.
void TestFeeStore::newItemsTakeTheTablesHiddenDefault_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<testdb::CkbzDefault>("ckbzDefault");
    QTest::addColumn<QString>("shown");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("default 0") << testdb::CkbzDefault::Zero << "";
        // The list query shows an empty mark when CKBZ=0 and 禁看 otherwise. For a null the
        // comparison is not true, so the row falls to the ELSE branch and a new item appears
        // hidden.
        row("default null") << testdb::CkbzDefault::Null << "禁看";
    }
}

void TestFeeStore::newItemsTakeTheTablesHiddenDefault()
{
    QFETCH(Backend, backend);
    QFETCH(testdb::CkbzDefault, ckbzDefault);
    QFETCH(QString, shown);
    auto connection = freshMainConn(backend, {}, ckbzDefault);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), shown);

    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(1)));
    QVERIFY_NO_ADO_ERROR(list.requery());
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), QStringLiteral("禁看"));
    QVERIFY_NO_ADO_ERROR(feestore::unhideItem(testdb::listedItem(1)));
    QVERIFY_NO_ADO_ERROR(list.requery());
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), QString());
}

void TestFeeStore::updateHideAndUnhideTouchOnlyTheirColumns()
{
    auto connection = freshMainConn(testdb::currentBackend());
    for (int id : {1, 2, 3})
        QVERIFY_NO_ADO_ERROR(
            feestore::insertItem(item(id, QStringLiteral("C%1").arg(id), QStringLiteral("费%1").arg(id))));
    QList<QStringList> expected = tableSnapshot();
    const auto hiddenFlags = [&] {
        QString flags;
        for (const QStringList &row : expected)
            flags += row.last();
        return flags;
    };
    QCOMPARE(hiddenFlags(), QStringLiteral("000"));

    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(2)));
    expected[1].last() = QStringLiteral("1");
    QCOMPARE(tableSnapshot(), expected);

    // Editing a hidden item keeps it hidden, and leaves every other item alone.
    const FeeItem edited{2,   QStringLiteral("NEW"),   QStringLiteral("新名"), QStringLiteral("盒"), 3.75,
                         4.5, QStringLiteral("新说明")};
    QVERIFY_NO_ADO_ERROR(feestore::updateItem(edited, testdb::listedItem(2)));
    expected[1] = QStringList{"2", "NEW", "新名", "盒", "3.75", "4.5", "新说明", "1"};
    QCOMPARE(tableSnapshot(), expected);

    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(1)));
    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(3)));
    expected[0].last() = expected[2].last() = QStringLiteral("1");
    QVERIFY_NO_ADO_ERROR(feestore::unhideItem(testdb::listedItem(2)));
    expected[1].last() = QStringLiteral("0");
    QCOMPARE(tableSnapshot(), expected);
    QCOMPARE(hiddenFlags(), QStringLiteral("101"));
}

void TestFeeStore::writesToAMissingItemAreReported_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Write>("write");
    const QList<std::pair<const char *, Write>> writes{
        {"update",
         [] { return feestore::updateItem(item(99, QStringLiteral("Z"), QStringLiteral("无")), missingItem()); }},
        {"delete", [] { return feestore::deleteItem(missingItem()); }},
        {"hide", [] { return feestore::hideItem(missingItem()); }},
        {"unhide", [] { return feestore::unhideItem(missingItem()); }},
    };
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        for (const auto &[name, write] : writes)
            row(name) << write;
    }
}

// Nothing is written, nothing is made again, and the caller learns why.
void TestFeeStore::writesToAMissingItemAreReported()
{
    QFETCH(Write, write);
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(2)));
    const QList<QStringList> before = tableSnapshot();
    feestore::WriteResult result = feestore::WriteResult::Written;
    QVERIFY_NO_ADO_ERROR(result = write());
    QCOMPARE(result, feestore::WriteResult::DeletedByOther);
    QCOMPARE(tableSnapshot(), before);
}

void TestFeeStore::updateChecksTheListedItem_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("stored");     // how item 1 is stored before the list reads it
    QTest::addColumn<QString>("otherClerk"); // what another clerk does after; empty for nothing
    QTest::addColumn<feestore::WriteResult>("result");
    using feestore::WriteResult;
    // Writes the description that item() already gave, so the row stays as inserted and the test
    // can run a "stored" statement in every case.
    const QString plain = QStringLiteral("update ZK_FYXX set SM='说明' where FYID=1");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("unchanged since listed") << plain << QString() << WriteResult::Written;
        row("price changed") << plain << QStringLiteral("update ZK_FYXX set DJ=99 where FYID=1")
                             << WriteResult::ChangedByOther;
        row("code changed") << plain << QStringLiteral("update ZK_FYXX set FYDM='X' where FYID=1")
                            << WriteResult::ChangedByOther;
        row("description changed") << plain << QStringLiteral("update ZK_FYXX set SM='另' where FYID=1")
                                   << WriteResult::ChangedByOther;
        // CKBZ is not part of the comparison, so hiding an item does not block a clerk who is
        // editing it.
        row("hidden meanwhile: no conflict")
            << plain << QStringLiteral("update ZK_FYXX set CKBZ=1 where FYID=1") << WriteResult::Written;
        row("deleted") << plain << QStringLiteral("delete from ZK_FYXX where FYID=1") << WriteResult::DeletedByOther;
        // A condition such as "SM = null" is never true in SQL. The check has to compare nulls as
        // equal, or items containing one could not be edited.
        row("nulls listed, none changed")
            << QStringLiteral("update ZK_FYXX set SM=null, DW=null, BZJG=null where FYID=1") << QString()
            << WriteResult::Written;
        // Here null and empty text count as different, unlike in the duplicate queries: another
        // clerk did change the row.
        row("null description made empty")
            << QStringLiteral("update ZK_FYXX set SM=null where FYID=1")
            << QStringLiteral("update ZK_FYXX set SM='' where FYID=1") << WriteResult::ChangedByOther;
        // In double arithmetic 0.1+0.2 is 0.30000000000000004, and 1.0/3 has no finite decimal
        // form. A price rounded on its way into the list and back would no longer equal the stored
        // one, and an untouched row would be reported as changed.
        row("price of many digits") << QStringLiteral("update ZK_FYXX set DJ=0.1+0.2, BZJG=1.0/3 where FYID=1")
                                    << QString() << WriteResult::Written;
        row("quote in the name") << QStringLiteral("update ZK_FYXX set FYMC='O''Neil' where FYID=1") << QString()
                                 << WriteResult::Written;
    }
}

// The update writes only while the row is as the list read it, CKBZ aside; a
// refused update leaves the other clerk's row as it is.
void TestFeeStore::updateChecksTheListedItem()
{
    QFETCH(QString, stored);
    QFETCH(QString, otherClerk);
    QFETCH(feestore::WriteResult, result);
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(connection->Execute(stored));
    feestore::StoredItem listed;
    // The order matters: the list is read after the row has its starting state and before the
    // other clerk acts, so that listed can be out of date.
    QVERIFY_NO_ADO_ERROR(listed = testdb::listedItem(1));
    // A second connection to the same database plays the other clerk, so the change does not pass
    // through the store's own connection.
    const ComPtr<ado::Connection> other = testdb::sameDatabase(testdb::currentBackend());
    if (!otherClerk.isEmpty())
        QVERIFY_NO_ADO_ERROR(other->Execute(otherClerk));
    // Taken after the other clerk's change, because that is the state a refused update has to
    // leave.
    QList<QStringList> expected = tableSnapshot();
    const FeeItem edited{1,   QStringLiteral("NEW"),   QStringLiteral("新名"), QStringLiteral("盒"), 3.75,
                         4.5, QStringLiteral("新说明")};
    feestore::WriteResult written = feestore::WriteResult::DeletedByOther;
    QVERIFY_NO_ADO_ERROR(written = feestore::updateItem(edited, listed));
    QCOMPARE(written, result);
    if (result == feestore::WriteResult::Written) {
        // Compares the six edited columns and leaves out CKBZ, which is 1 in the row hidden
        // meanwhile.
        QCOMPARE(tableSnapshot().first().mid(1, 6), (QStringList{"NEW", "新名", "盒", "3.75", "4.5", "新说明"}));
        expected.removeFirst();
        QCOMPARE(tableSnapshot().mid(1), expected); // item 2 untouched
    } else {
        QCOMPARE(tableSnapshot(), expected);
    }
}

void TestFeeStore::listedWritesCheckTheListedItem_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("write");      // delete, hide or unhide of item 2
    QTest::addColumn<QString>("listedAs");   // run before the list reads item 2
    QTest::addColumn<QString>("otherClerk"); // run after, as another clerk; ";" between statements
    QTest::addColumn<feestore::WriteResult>("result");
    using feestore::WriteResult;
    // Item 2 is the highest: once deleted, the next add takes its identifier again.
    const QString reused = QStringLiteral("delete from ZK_FYXX where FYID=2;"
                                          "insert into ZK_FYXX (FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ) "
                                          "values (2,'BX','丙项','次',12.5,10.25,'说明',0)");
    const QString nulls = QStringLiteral("update ZK_FYXX set SM=null, DW=null, BZJG=null where FYID=2");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        for (const QString write : {"delete", "hide", "unhide"}) {
            const auto tag = [&](const char *name) { return write + u'/' + QLatin1String(name); };
            row(tag("unchanged")) << write << QString() << QString() << WriteResult::Written;
            row(tag("identifier given to a new item")) << write << QString() << reused << WriteResult::ChangedByOther;
            row(tag("price changed")) << write << QString() << QStringLiteral("update ZK_FYXX set DJ=99 where FYID=2")
                                      << WriteResult::ChangedByOther;
            row(tag("deleted")) << write << QString() << QStringLiteral("delete from ZK_FYXX where FYID=2")
                                << WriteResult::DeletedByOther;
            row(tag("mark changed: no conflict"))
                << write << QString() << QStringLiteral("update ZK_FYXX set CKBZ=1-CKBZ where FYID=2")
                << WriteResult::Written;
            row(tag("nulls listed")) << write << nulls << QString() << WriteResult::Written;
        }
    }
}

// The write reaches item 2 only while it is the one the list showed; a refused write
// leaves the table as the other clerk left it.
void TestFeeStore::listedWritesCheckTheListedItem()
{
    QFETCH(QString, write);
    QFETCH(QString, listedAs);
    QFETCH(QString, otherClerk);
    QFETCH(feestore::WriteResult, result);
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    if (!listedAs.isEmpty())
        QVERIFY_NO_ADO_ERROR(connection->Execute(listedAs));
    feestore::StoredItem listed;
    QVERIFY_NO_ADO_ERROR(listed = testdb::listedItem(2));
    const ComPtr<ado::Connection> other = testdb::sameDatabase(testdb::currentBackend());
    for (const QString &statement : otherClerk.split(u';', Qt::SkipEmptyParts))
        QVERIFY_NO_ADO_ERROR(other->Execute(statement));
    const QList<QStringList> before = tableSnapshot();
    const auto function = write == QLatin1String("delete") ? &feestore::deleteItem
                          : write == QLatin1String("hide") ? &feestore::hideItem
                                                           : &feestore::unhideItem;
    feestore::WriteResult written = feestore::WriteResult::Unknown;
    QVERIFY_NO_ADO_ERROR(written = function(listed));
    QCOMPARE(written, result);
    const QList<QStringList> after = tableSnapshot();
    if (result != feestore::WriteResult::Written) {
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(after.first(), before.first()); // item 1 untouched
    if (write == QLatin1String("delete"))
        QCOMPARE(after.size(), 1);
    else
        QCOMPARE(after.last().last(), write == QLatin1String("hide") ? QStringLiteral("1") : QStringLiteral("0"));
}

void TestFeeStore::addTakesTheNextIdentifierUnlessDuplicate_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<feestore::WriteResult>("result");
    QTest::addColumn<int>("id"); // the identifier written; 0 for none
    using feestore::WriteResult;
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("new item") << QStringLiteral("丙") << QStringLiteral("次") << WriteResult::Written << 8;
        row("same name, other unit") << QStringLiteral("甲") << QStringLiteral("盒") << WriteResult::Written << 8;
        row("name and unit taken") << QStringLiteral("甲") << QStringLiteral("次") << WriteResult::Duplicate << 0;
        row("null unit taken by the empty one") << QStringLiteral("乙") << QString() << WriteResult::Duplicate << 0;
    }
}

// The duplicate check comes first and writes nothing; an add takes max(FYID)+1.
void TestFeeStore::addTakesTheNextIdentifierUnlessDuplicate()
{
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(feestore::WriteResult, result);
    QFETCH(int, id);
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(3, QStringLiteral("A"), QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(7, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("update ZK_FYXX set DW=null where FYID=7")));
    const QList<QStringList> before = tableSnapshot();
    FeeItem added = item(0, QStringLiteral("N"), name, unit);
    feestore::WriteResult written = feestore::WriteResult::Unknown;
    QVERIFY_NO_ADO_ERROR(written = feestore::addItem(added));
    QCOMPARE(written, result);
    if (!id) {
        QCOMPARE(tableSnapshot(), before);
        return;
    }
    QCOMPARE(added.id, id);
    QCOMPARE(tableSnapshot().size(), before.size() + 1);
    QCOMPARE(tableSnapshot().last().mid(0, 4), (QStringList{QString::number(id), "N", name, unit}));
}

void TestFeeStore::updateRefusesAnotherItemsNameAndUnit()
{
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    const QList<QStringList> before = tableSnapshot();
    feestore::WriteResult written = feestore::WriteResult::Unknown;
    QVERIFY_NO_ADO_ERROR(
        written = feestore::updateItem(item(2, QStringLiteral("B"), QStringLiteral("甲")), testdb::listedItem(2)));
    QCOMPARE(written, feestore::WriteResult::Duplicate);
    QCOMPARE(tableSnapshot(), before);
    // Its own name and unit are no duplicate.
    QVERIFY_NO_ADO_ERROR(
        written = feestore::updateItem(item(2, QStringLiteral("BB"), QStringLiteral("乙")), testdb::listedItem(2)));
    QCOMPARE(written, feestore::WriteResult::Written);
}

// A trigger that silently drops the row: the insert affects none, and is no save.
void TestFeeStore::insertThatWritesNothingIsRefused()
{
    auto connection = freshMainConn(testdb::currentBackend());
    if (testdb::currentBackend() == Backend::Postgres) {
        QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral(
            "create function drop_row() returns trigger language plpgsql as $$ begin return null; end $$")));
        QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral(
            "create trigger drop_row before insert on ZK_FYXX for each row execute function drop_row()")));
    } else {
        QVERIFY_NO_ADO_ERROR(connection->Execute(
            QStringLiteral("create trigger drop_row before insert on ZK_FYXX begin select raise(ignore); end")));
    }
    FeeItem added = item(0, QStringLiteral("A"), QStringLiteral("甲"));
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::addItem(added));
    QVERIFY_THROWS_EXCEPTION(ado::Error, feestore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 0);
}

void TestFeeStore::listedItemIsFoundByItsIdentifier()
{
    auto connection = freshMainConn(Backend::Sqlite);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(7, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(4, QStringLiteral("A"), QStringLiteral("甲"))));
    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    const auto storedCode = [&](int32_t id, int position) {
        const std::optional<feestore::StoredItem> stored = feestore::storedItem(*list.rows(), id, position);
        return stored ? stored->values.first().toString() : QStringLiteral("<none>");
    };
    QCOMPARE(storedCode(7, 1), QStringLiteral("B"));
    QCOMPARE(storedCode(7, 0), QStringLiteral("B")); // a wrong position is looked past
    QCOMPARE(storedCode(7, 2), QStringLiteral("B")); // one past the last row
    QCOMPARE(storedCode(7, 5), QStringLiteral("B"));
    QCOMPARE(storedCode(3, 0), QStringLiteral("<none>"));
}

void TestFeeStore::listQueryGivesGridColumnsInCodeOrder()
{
    // The host's database is addressed with exactly this statement, on every server.
    QCOMPARE(feestore::ListQuery,
             QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,(CASE WHEN CKBZ=0 THEN '' ELSE '禁看' END) AS CK,SM "
                            "from ZK_FYXX order by FYDM"));
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(1, QStringLiteral("ZL"), QStringLiteral("诊疗费"))));
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("GH"), QStringLiteral("挂号费"))));
    FeeItem noDescription = item(3, QStringLiteral("HY"), QStringLiteral("化验费"));
    noDescription.description.clear();
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(noDescription));
    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(3)));

    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    QStringList names;
    for (int column = 0; column < list.fieldCount(); ++column)
        names << list.fieldName(column).toUpper();
    QCOMPARE(names, QStringList({"FYID", "FYDM", "FYMC", "DW", "DJ", "BZJG", "CK", "SM"}));
    QCOMPARE(list.recordCount(), 3);
    QStringList codes;
    for (; !list.eof(); list.moveNext())
        codes << list.value(listcolumns::Code).toString();
    QCOMPARE(codes, QStringList({"GH", "HY", "ZL"}));
    list.moveFirst();
    list.moveNext();
    const QVariantList hidden{3, "HY", "化验费", "次", 12.5, 10.25, "禁看", ""};
    for (int column = 0; column < hidden.size(); ++column)
        QCOMPARE(list.value(column).toString(), hidden.at(column).toString());

    // Opening it again closes it first and reads the table as it now is.
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(4, QStringLiteral("AA"), QStringLiteral("新费"))));
    QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    QCOMPARE(list.recordCount(), 4);
    QCOMPARE(list.value(listcolumns::Code).toString(), QStringLiteral("AA"));
}

void TestFeeStore::characterLookupReadsPinyin()
{
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("挂"), QStringLiteral("gua")));
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("'"), QStringLiteral("quote")));
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("费"), QVariant()));
    QHash<QString, QString> readings;
    QVERIFY_NO_ADO_ERROR(readings = feestore::readCharacterTable());
    QCOMPARE(readings, (QHash<QString, QString>{{"挂", "gua"}, {"'", "quote"}, {"费", ""}}));
}

void TestFeeStore::missingTablesAreNamed_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("table");
    QTest::addColumn<Statement>("statement");
    QTest::addColumn<QString>("message");
    const QString feeTable = QStringLiteral("数据库中没有费用表 ZK_FYXX");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("list") << "ZK_FYXX" << Statement([] {
            ado::Recordset records;
            feestore::openList(records);
        }) << feeTable;
        row("duplicate query") << "ZK_FYXX" << Statement([] { feestore::nameAndUnitTaken("a", "b"); }) << feeTable;
        row("insert") << "ZK_FYXX" << Statement([] { feestore::insertItem(item(1, "A", "甲")); }) << feeTable;
        row("delete") << "ZK_FYXX" << Statement([] { feestore::deleteItem({1, QVariantList(6)}); }) << feeTable;
        row("character table") << "GY_HZBM" << Statement([] { feestore::readCharacterTable(); })
                               << QStringLiteral("数据库中没有汉字编码表 GY_HZBM");
    }
}

// The text names the table in Chinese, on every backend, never the database's own words.
void TestFeeStore::missingTablesAreNamed()
{
    QFETCH(QString, table);
    QFETCH(Statement, statement);
    QFETCH(QString, message);
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("drop table ") + table));
    try {
        statement();
        QFAIL("the statement ran without its table");
    } catch (const ado::Error &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestFeeStore::unopenedMainConnFailsEveryStatement_data()
{
    QTest::addColumn<Statement>("statement");
    QTest::newRow("list query") << Statement([] {
        ado::Recordset r;
        feestore::openList(r);
    });
    QTest::newRow("duplicate query, add form") << Statement([] { feestore::nameAndUnitTaken("a", "b"); });
    QTest::newRow("duplicate query, edit form") << Statement([] { feestore::nameAndUnitTakenByOther(1, "a", "b"); });
    QTest::newRow("next-identifier query") << Statement([] { MdlTariff::GetNextID("FYID", "ZK_FYXX"); });
    QTest::newRow("insert") << Statement([] { feestore::insertItem(item(1, "A", "甲")); });
    QTest::newRow("update") << Statement([] { feestore::updateItem(item(1, "A", "甲"), {1, QVariantList(6)}); });
    QTest::newRow("delete") << Statement([] { feestore::deleteItem({1, QVariantList(6)}); });
    QTest::newRow("hide") << Statement([] { feestore::hideItem({1, QVariantList(6)}); });
    QTest::newRow("unhide") << Statement([] { feestore::unhideItem({1, QVariantList(6)}); });
    QTest::newRow("character lookup") << Statement([] { feestore::readCharacterTable(); });
}

void TestFeeStore::unopenedMainConnFailsEveryStatement()
{
    QFETCH(Statement, statement);
    // Every row has to start without a main connection, or the first-use path would not be tested.
    QVERIFY(!MdlTariff::HasMainConn());
    QVERIFY_THROWS_EXCEPTION(ado::Error, statement());
    // The connection created on first use stays.
    QVERIFY(MdlTariff::HasMainConn());
    // The failed statement has created a connection object but not opened it. A second statement
    // must fail in the same way and keep that object, so pointers already handed out still refer
    // to the current main connection.
    ado::_Connection *const created = MdlTariff::MainConn();
    QVERIFY(!created->isOpen());
    QVERIFY_THROWS_EXCEPTION(ado::Error, statement());
    QCOMPARE(MdlTariff::MainConn(), created);
}

void TestFeeStore::statementsRunOverOdbc()
{
    QTemporaryDir folder;
    ado::ConnectionTarget target;
    target.kind = ado::ConnectionTarget::Kind::Odbc;
    target.odbcConnectionString = QStringLiteral("DRIVER=SQLite3;Database=%1").arg(folder.filePath("odbc.db"));
    auto connection = ado::Connection::create();
    QVERIFY_NO_ADO_ERROR(connection->open(target));
    QVERIFY_NO_ADO_ERROR(demodb::createTablesIfMissing(connection.get()));
    QVERIFY_NO_ADO_ERROR(demodb::createTablesIfMissing(connection.get())); // present now: nothing to do
    testdb::makeMainConn(connection.get());

    int32_t id = 0;
    QVERIFY_NO_ADO_ERROR(id = MdlTariff::GetNextID("FYID", "ZK_FYXX"));
    QCOMPARE(id, 1);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(id, "ZL", "诊疗'费")));
    QVERIFY_NO_ADO_ERROR(id = MdlTariff::GetNextID("FYID", "ZK_FYXX"));
    QCOMPARE(id, 2);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(id, "GH", "挂号费")));
    QVERIFY_NO_ADO_ERROR(feestore::hideItem(testdb::listedItem(1)));
    bool taken = false;
    QVERIFY_NO_ADO_ERROR(taken = feestore::nameAndUnitTaken("诊疗'费", "次"));
    QVERIFY(taken);
    QVERIFY_NO_ADO_ERROR(taken = feestore::nameAndUnitTakenByOther(1, "诊疗'费", "次"));
    QVERIFY(!taken);

    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(feestore::openList(list));
    QCOMPARE(list.recordCount(), 2);
    QCOMPARE(list.value(QStringLiteral("FYDM")).toString(), QStringLiteral("GH"));
    list.moveNext();
    QCOMPARE(list.value(QStringLiteral("FYMC")).toString(), QStringLiteral("诊疗'费"));
    QCOMPARE(list.value(QStringLiteral("DJ")).toDouble(), 12.5);
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), QStringLiteral("禁看"));
}

void TestFeeStore::listedWritesOverOtherSources_data()
{
    QTest::addColumn<bool>("otherKind");
    QTest::addColumn<bool>("rowsCounted");
    QTest::addColumn<QString>("otherClerk"); // run once the list has read the item
    QTest::addColumn<feestore::WriteResult>("result");
    using feestore::WriteResult;
    QTest::newRow("other kind, nulls listed") << true << true << QString() << WriteResult::Written;
    QTest::newRow("other kind, price changed")
        << true << true << QStringLiteral("update ZK_FYXX set DJ=99 where FYID=2") << WriteResult::ChangedByOther;
    QTest::newRow("rows not counted") << false << false << QString() << WriteResult::Written;
}

// An ODBC source of another kind gets "still holds the listed values" in its long
// form, null equal to null; a driver that cannot count the rows is taken at its word.
void TestFeeStore::listedWritesOverOtherSources()
{
    QFETCH(bool, otherKind);
    QFETCH(bool, rowsCounted);
    QFETCH(QString, otherClerk);
    QFETCH(feestore::WriteResult, result);
    m_connection = freshMainConn(Backend::Sqlite);
    QVERIFY_NO_ADO_ERROR(feestore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(
        m_connection->Execute(QStringLiteral("update ZK_FYXX set SM=null, DW=null, BZJG=null where FYID=2")));
    feestore::StoredItem listed;
    QVERIFY_NO_ADO_ERROR(listed = testdb::listedItem(2));
    if (!otherClerk.isEmpty())
        QVERIFY_NO_ADO_ERROR(m_connection->Execute(otherClerk));
    const ComPtr<FlakyConnection> source = FlakyConnection::over(m_connection.get());
    if (otherKind)
        source->pretendDialect(ado::Dialect::Other);
    if (!rowsCounted)
        source->hideRowCounts();
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(source.get()));
    feestore::WriteResult written = feestore::WriteResult::Unknown;
    QVERIFY_NO_ADO_ERROR(written = feestore::hideItem(listed));
    QCOMPARE(written, result);
    QCOMPARE(testdb::scalar(m_connection.get(), QStringLiteral("select CKBZ from ZK_FYXX where FYID=2")).toInt(),
             result == feestore::WriteResult::Written ? 1 : 0);
}

// Creates a QCoreApplication without a GUI, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFeeStore)
#include "tst_feestore.moc"
