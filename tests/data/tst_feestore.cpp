#include "data/feestore.h"
#include "data/nextid.h"
#include "data/mainconn.h"
#include "listwin/listcolumns.h"
#include "schema.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using testdb::Backend;
using FeeStore::FeeItem;
using testdb::freshMainConn;
using Statement = std::function<void()>;
Q_DECLARE_METATYPE(Statement)

namespace {

const QString AllColumnsById =
    QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,SM,CKBZ from ZK_FYXX order by FYID");

// Every row of ZK_FYXX, every column as text, so that tables can be compared whole.
QList<QStringList> tableSnapshot()
{
    ado::Recordset records;
    records.open(AllColumnsById, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly);
    QList<QStringList> rows;
    for (; !records.eof(); records.moveNext()) {
        QStringList row;
        for (int column = 0; column < records.fieldCount(); ++column) {
            const QVariant value = records.value(column);
            row << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        }
        rows << row;
    }
    return rows;
}

FeeItem item(int32_t id, const QString &code, const QString &name, const QString &unit = QStringLiteral("次"))
{
    return FeeItem{id, code, name, unit, 12.5, 10.25, QStringLiteral("说明")};
}

} // namespace

class TestFeeStore : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { MdlTariff::SetMainConn(nullptr); }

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
    void statementForAMissingItemChangesNothing_data();
    void statementForAMissingItemChangesNothing();
    void listQueryGivesGridColumnsInCodeOrder_data() { testdb::addBackendColumn(); }
    void listQueryGivesGridColumnsInCodeOrder();
    void characterLookupReadsPinyin_data() { testdb::addBackendColumn(); }
    void characterLookupReadsPinyin();
    void unopenedMainConnFailsEveryStatement_data();
    void unopenedMainConnFailsEveryStatement();
    void statementsRunOverOdbc();
};

void TestFeeStore::nextIdentifierIsHighestPlusOne_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<int>("deleted"); // 0: none
    QTest::addColumn<int>("next");
    for (Backend backend : testdb::allBackends()) {
        const char *name = testdb::backendName(backend);
        QTest::addRow("%s/empty table", name) << backend << QList<int>{} << 0 << 1;
        QTest::addRow("%s/after 41", name) << backend << QList<int>{1, 41} << 0 << 42;
        QTest::addRow("%s/highest deleted is given again", name) << backend << QList<int>{3, 41, 42} << 42 << 42;
        QTest::addRow("%s/gap stays", name) << backend << QList<int>{1, 2, 3} << 2 << 4;
        QTest::addRow("%s/last item deleted", name) << backend << QList<int>{7} << 7 << 1;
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
        QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(id, QStringLiteral("C%1").arg(id), QStringLiteral("费%1").arg(id))));
    if (deleted)
        QVERIFY_NO_ADO_ERROR(FeeStore::deleteItem(deleted));
    int32_t given = 0;
    QVERIFY_NO_ADO_ERROR(given = MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")));
    QCOMPARE(given, next);
}

void TestFeeStore::nextIdentifierOverflowIsAnError()
{
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(2147483646, QStringLiteral("A"), QStringLiteral("甲"))));
    QCOMPARE(MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")), 2147483647);
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(2147483647, QStringLiteral("B"), QStringLiteral("乙"))));
    try {
        MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX"));
        QFAIL("the identifier after 2147483647 was given out");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("溢出")), qPrintable(error.message()));
    }
}

void TestFeeStore::nextIdentifierRefusesNamesThatAreNotIdentifiers_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("table");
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
    for (Backend backend : testdb::allBackends()) {
        for (const auto &[field, table] : names)
            QTest::addRow("%s/%s from %s", testdb::backendName(backend), qPrintable(field), qPrintable(table))
                << backend << field << table;
    }
}

void TestFeeStore::nextIdentifierRefusesNamesThatAreNotIdentifiers()
{
    QFETCH(Backend, backend);
    QFETCH(QString, field);
    QFETCH(QString, table);
    auto connection = freshMainConn(backend);
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(5, QStringLiteral("A"), QStringLiteral("甲"))));
    try {
        MdlTariff::GetNextID(field, table);
        QFAIL("a name that is no identifier went into the statement");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("不是简单的 SQL 标识符")), qPrintable(error.message()));
    }
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 1);
}

void TestFeeStore::nextIdentifierFromTheHighestValue_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("columnType");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("result"); // the next identifier, or a part of the error's text
    const QString overflow = QStringLiteral("溢出");
    const QString notANumber = QStringLiteral("不是整数");
    for (Backend backend : testdb::allBackends()) {
        const char *b = testdb::backendName(backend);
        QTest::addRow("%s/integer", b) << backend << "integer" << QVariantList{7, 41} << "42";
        QTest::addRow("%s/negative", b) << backend << "integer" << QVariantList{-5} << "-4";
        QTest::addRow("%s/at the top", b) << backend << "bigint" << QVariantList{qlonglong(2147483647)} << overflow;
        QTest::addRow("%s/below the range", b) << backend << "bigint" << QVariantList{qlonglong(-2147483650)} << overflow;
        QTest::addRow("%s/whole double", b) << backend << "double precision" << QVariantList{41.0} << "42";
        QTest::addRow("%s/huge double", b) << backend << "double precision" << QVariantList{1e30} << overflow;
        QTest::addRow("%s/fraction", b) << backend << "double precision" << QVariantList{41.5} << notANumber;
        QTest::addRow("%s/digits as text", b) << backend << "varchar(20)" << QVariantList{"12"} << "13";
        QTest::addRow("%s/word", b) << backend << "varchar(20)" << QVariantList{"abc"} << notANumber;
        QTest::addRow("%s/digits and a line break", b) << backend << "varchar(20)" << QVariantList{"12\n"} << notANumber;
    }
}

void TestFeeStore::nextIdentifierFromTheHighestValue()
{
    QFETCH(Backend, backend);
    QFETCH(QString, columnType);
    QFETCH(QVariantList, values);
    QFETCH(QString, result);
    auto connection = freshMainConn(backend);
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("drop table if exists NEXTID_T")));
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("create table NEXTID_T (v %1)").arg(columnType)));
    for (const QVariant &value : values)
        QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("insert into NEXTID_T (v) values (?)"), {value}));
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

void TestFeeStore::duplicateQueries_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("editedId"); // 0: the add form
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("duplicate");
    for (Backend backend : testdb::allBackends()) {
        const char *b = testdb::backendName(backend);
        QTest::addRow("%s/add: same name and unit", b) << backend << 0 << "挂号费" << "次" << true;
        QTest::addRow("%s/add: same name, other unit", b) << backend << 0 << "挂号费" << "盒" << false;
        QTest::addRow("%s/add: other name, same unit", b) << backend << 0 << "挂号" << "次" << false;
        QTest::addRow("%s/add: hidden item counts", b) << backend << 0 << "化验费" << "次" << true;
        QTest::addRow("%s/add: quotes compared exactly", b) << backend << 0 << "O'Brien \"甲\"" << "次" << true;
        QTest::addRow("%s/add: quote missing", b) << backend << 0 << "OBrien \"甲\"" << "次" << false;
        QTest::addRow("%s/add: percent is no wildcard", b) << backend << 0 << "挂号%" << "次" << false;
        QTest::addRow("%s/add: underscore is no wildcard", b) << backend << 0 << "挂号_" << "次" << false;
        QTest::addRow("%s/edit: own name and unit", b) << backend << 1 << "挂号费" << "次" << false;
        QTest::addRow("%s/edit: another item's name and unit", b) << backend << 1 << "挂号费" << "张" << true;
        QTest::addRow("%s/edit: new name", b) << backend << 1 << "诊疗费" << "次" << false;
        QTest::addRow("%s/edit: missing item", b) << backend << 99 << "挂号费" << "次" << true;
        QTest::addRow("%s/add: empty unit is the null unit", b) << backend << 0 << "检查费" << "" << true;
        QTest::addRow("%s/add: null unit is the null unit", b) << backend << 0 << "检查费" << QString() << true;
        QTest::addRow("%s/add: empty name is the null name", b) << backend << 0 << "" << "袋" << true;
        QTest::addRow("%s/add: empty unit is no real unit", b) << backend << 0 << "挂号费" << "" << false;
        QTest::addRow("%s/edit: null unit, own item", b) << backend << 5 << "检查费" << "" << false;
        QTest::addRow("%s/edit: null unit, another item", b) << backend << 1 << "检查费" << "" << true;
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
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")}));
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {2, QStringLiteral("GHF"), QStringLiteral("挂号费"), QStringLiteral("张")}));
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {3, QStringLiteral("OB"), QStringLiteral("O'Brien \"甲\"")}));
    testdb::Fee hidden{4, QStringLiteral("HYF"), QStringLiteral("化验费")};
    hidden.ckbz = 1;
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), hidden));
    // Written by another program: a null unit and a null name.
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {5, QStringLiteral("JCF"), QStringLiteral("检查费"), QString()}));
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), {6, QStringLiteral("D"), QString(), QStringLiteral("袋")}));
    QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("select count(*) from ZK_FYXX where DW is null or FYMC is null")).toInt(), 2);
    bool found = false;
    QVERIFY_NO_ADO_ERROR(found = editedId ? FeeStore::nameAndUnitTakenByOther(editedId, name, unit)
                                          : FeeStore::nameAndUnitTaken(name, unit));
    QCOMPARE(found, duplicate);
}

void TestFeeStore::specialCharactersAreStoredAndFoundExactly_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("text");
    const QStringList texts{"'", "\"", "%", "_", "\\", "O'Neil's", "50%_\\'\"", "*[?]", "禁看'"};
    for (Backend backend : testdb::allBackends()) {
        for (const QString &text : texts)
            QTest::addRow("%s/%s", testdb::backendName(backend), qPrintable(text)) << backend << text;
    }
}

void TestFeeStore::specialCharactersAreStoredAndFoundExactly()
{
    QFETCH(Backend, backend);
    QFETCH(QString, text);
    auto connection = freshMainConn(backend);
    // Neighbours that a wildcard or a lost escape would confuse with the text.
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("x"))));
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("x") + text, text)));
    const QString unit = text.left(4);
    FeeItem special = item(3, text.left(8), text, unit);
    special.description = text;
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(special));

    const QList<QStringList> rows = tableSnapshot();
    QCOMPARE(rows.at(2).mid(1, 3), QStringList({text.left(8), text, unit}));
    QCOMPARE(rows.at(2).at(6), text);
    bool taken = false;
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTaken(text, unit));
    QVERIFY(taken);
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTaken(text + QStringLiteral("x"), unit));
    QVERIFY(!taken);
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTakenByOther(3, text, unit));
    QVERIFY(!taken);

    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(FeeStore::openList(list));
    list.find(QStringLiteral("FYDM"), text.left(8));
    QVERIFY(!list.eof());
    QCOMPARE(list.value(0).toInt(), 3);
}

void TestFeeStore::textsAreStoredWithoutNulCharacters_data()
{
    QTest::addColumn<QString>("connection"); // "sqlite", "postgres" or "odbc"
    for (Backend backend : testdb::allBackends())
        QTest::newRow(testdb::backendName(backend)) << QString::fromLatin1(testdb::backendName(backend));
    QTest::newRow("odbc") << QStringLiteral("odbc");
}

void TestFeeStore::textsAreStoredWithoutNulCharacters()
{
    QFETCH(QString, connection);
    ComPtr<ado::Connection> database;
    QVERIFY_NO_ADO_ERROR(database = connection == QLatin1String("odbc") ? testdb::freshOdbcDatabase()
                                    : connection == QLatin1String("postgres") ? testdb::freshDatabase(Backend::Postgres)
                                                                              : testdb::freshDatabase(Backend::Sqlite));
    testdb::makeMainConn(database.get());
    const QChar nul(u'\0');
    FeeItem added{1, QStringLiteral("A") + nul + "B", QStringLiteral("nul") + nul + "after", nul + QStringLiteral("次"),
                  1.5, 2.5, QStringLiteral("说") + nul + nul + "明"};
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(added));
    QCOMPARE(tableSnapshot(), (QList<QStringList>{{"1", "AB", "nulafter", "次", "1.5", "2.5", "说明", "0"}}));
    bool taken = false;
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTaken(added.name, added.unit));
    QVERIFY(taken);
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTakenByOther(2, QStringLiteral("nulafter") + nul, QStringLiteral("次")));
    QVERIFY(taken);

    FeeItem edited{1, nul + QStringLiteral("C"), QStringLiteral("新") + nul, QStringLiteral("盒") + nul, 1.5, 2.5, QString(nul)};
    QVERIFY_NO_ADO_ERROR(FeeStore::updateItem(edited));
    QCOMPARE(tableSnapshot(), (QList<QStringList>{{"1", "C", "新", "盒", "1.5", "2.5", "", "0"}}));
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(database.get(), QStringLiteral("挂"), QStringLiteral("gua")));
    ado::Recordset lookup;
    QVERIFY_NO_ADO_ERROR(FeeStore::openCharacterLookup(lookup, QStringLiteral("挂") + nul));
    QVERIFY(!lookup.eof());
}

void TestFeeStore::nullTextsAreStoredAsEmptyTexts_data()
{
    testdb::addBackendColumn();
}

void TestFeeStore::nullTextsAreStoredAsEmptyTexts()
{
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(FeeItem{1, QString(), QString(), QString(), 1.5, 2.5, QString()}));
    QCOMPARE(tableSnapshot(), (QList<QStringList>{{"1", "", "", "", "1.5", "2.5", "", "0"}}));
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(FeeStore::updateItem(FeeItem{2, QString(), QString(), QString(), 3.5, 4.5, QString()}));
    QCOMPARE(tableSnapshot().at(1), QStringList({"2", "", "", "", "3.5", "4.5", "", "0"}));
}

void TestFeeStore::newItemsTakeTheTablesHiddenDefault_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<testdb::CkbzDefault>("ckbzDefault");
    QTest::addColumn<QString>("shown");
    for (Backend backend : testdb::allBackends()) {
        QTest::addRow("%s/default 0", testdb::backendName(backend)) << backend << testdb::CkbzDefault::Zero << "";
        QTest::addRow("%s/default null", testdb::backendName(backend)) << backend << testdb::CkbzDefault::Null << "禁看";
    }
}

void TestFeeStore::newItemsTakeTheTablesHiddenDefault()
{
    QFETCH(Backend, backend);
    QFETCH(testdb::CkbzDefault, ckbzDefault);
    QFETCH(QString, shown);
    auto connection = freshMainConn(backend, {}, ckbzDefault);
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(FeeStore::openList(list));
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), shown);

    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(1));
    QVERIFY_NO_ADO_ERROR(list.requery());
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), QStringLiteral("禁看"));
    QVERIFY_NO_ADO_ERROR(FeeStore::unhideItem(1));
    QVERIFY_NO_ADO_ERROR(list.requery());
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), QString());
}

void TestFeeStore::updateHideAndUnhideTouchOnlyTheirColumns()
{
    auto connection = freshMainConn(testdb::currentBackend());
    for (int id : {1, 2, 3})
        QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(id, QStringLiteral("C%1").arg(id), QStringLiteral("费%1").arg(id))));
    QList<QStringList> expected = tableSnapshot();
    const auto hiddenFlags = [&] {
        QString flags;
        for (const QStringList &row : expected)
            flags += row.last();
        return flags;
    };
    QCOMPARE(hiddenFlags(), QStringLiteral("000"));

    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(2));
    expected[1].last() = QStringLiteral("1");
    QCOMPARE(tableSnapshot(), expected);

    // Editing a hidden item keeps it hidden, and leaves every other item alone.
    const FeeItem edited{2, QStringLiteral("NEW"), QStringLiteral("新名"), QStringLiteral("盒"), 3.75, 4.5, QStringLiteral("新说明")};
    QVERIFY_NO_ADO_ERROR(FeeStore::updateItem(edited));
    expected[1] = QStringList{"2", "NEW", "新名", "盒", "3.75", "4.5", "新说明", "1"};
    QCOMPARE(tableSnapshot(), expected);

    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(1));
    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(3));
    expected[0].last() = expected[2].last() = QStringLiteral("1");
    QVERIFY_NO_ADO_ERROR(FeeStore::unhideItem(2));
    expected[1].last() = QStringLiteral("0");
    QCOMPARE(tableSnapshot(), expected);
    QCOMPARE(hiddenFlags(), QStringLiteral("101"));
}

void TestFeeStore::statementForAMissingItemChangesNothing_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Statement>("statement");
    const QList<std::pair<const char *, Statement>> statements{
        {"update", [] { FeeStore::updateItem(item(99, QStringLiteral("Z"), QStringLiteral("无"))); }},
        {"delete", [] { FeeStore::deleteItem(99); }},
        {"hide", [] { FeeStore::hideItem(99); }},
        {"unhide", [] { FeeStore::unhideItem(99); }},
    };
    for (Backend backend : testdb::allBackends()) {
        for (const auto &[name, statement] : statements)
            QTest::addRow("%s/%s", testdb::backendName(backend), name) << backend << statement;
    }
}

void TestFeeStore::statementForAMissingItemChangesNothing()
{
    QFETCH(Backend, backend);
    QFETCH(Statement, statement);
    auto connection = freshMainConn(backend);
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(1, QStringLiteral("A"), QStringLiteral("甲"))));
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(2, QStringLiteral("B"), QStringLiteral("乙"))));
    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(2));
    const QList<QStringList> before = tableSnapshot();
    QVERIFY_NO_ADO_ERROR(statement());
    QCOMPARE(tableSnapshot(), before);
}

void TestFeeStore::listQueryGivesGridColumnsInCodeOrder()
{
    // The host's database is addressed with exactly this statement, on every server.
    QCOMPARE(FeeStore::ListQuery,
             QStringLiteral("select FYID,FYDM,FYMC,DW,DJ,BZJG,(CASE WHEN CKBZ=0 THEN '' ELSE '禁看' END) AS CK,SM "
                            "from ZK_FYXX order by FYDM"));
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(1, QStringLiteral("ZL"), QStringLiteral("诊疗费"))));
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(2, QStringLiteral("GH"), QStringLiteral("挂号费"))));
    FeeItem noDescription = item(3, QStringLiteral("HY"), QStringLiteral("化验费"));
    noDescription.description.clear();
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(noDescription));
    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(3));

    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(FeeStore::openList(list));
    QStringList names;
    for (int column = 0; column < list.fieldCount(); ++column)
        names << list.fieldName(column).toUpper();
    QCOMPARE(names, QStringList({"FYID", "FYDM", "FYMC", "DW", "DJ", "BZJG", "CK", "SM"}));
    QCOMPARE(list.recordCount(), 3);
    QStringList codes;
    for (; !list.eof(); list.moveNext())
        codes << list.value(ListColumn::Code).toString();
    QCOMPARE(codes, QStringList({"GH", "HY", "ZL"}));
    list.moveFirst();
    list.moveNext();
    const QVariantList hidden{3, "HY", "化验费", "次", 12.5, 10.25, "禁看", ""};
    for (int column = 0; column < hidden.size(); ++column)
        QCOMPARE(list.value(column).toString(), hidden.at(column).toString());

    // Opening it again closes it first and reads the table as it now is.
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(4, QStringLiteral("AA"), QStringLiteral("新费"))));
    QVERIFY_NO_ADO_ERROR(FeeStore::openList(list));
    QCOMPARE(list.recordCount(), 4);
    QCOMPARE(list.value(ListColumn::Code).toString(), QStringLiteral("AA"));
}

void TestFeeStore::characterLookupReadsPinyin()
{
    auto connection = freshMainConn(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("挂"), QStringLiteral("gua")));
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("'"), QStringLiteral("quote")));
    ado::Recordset lookup;
    QVERIFY_NO_ADO_ERROR(FeeStore::openCharacterLookup(lookup, QStringLiteral("挂")));
    QCOMPARE(lookup.value(QStringLiteral("py")).toString(), QStringLiteral("gua"));
    lookup.close();
    QVERIFY_NO_ADO_ERROR(FeeStore::openCharacterLookup(lookup, QStringLiteral("'")));
    QCOMPARE(lookup.value(QStringLiteral("py")).toString(), QStringLiteral("quote"));
    lookup.close();
    QVERIFY_NO_ADO_ERROR(FeeStore::openCharacterLookup(lookup, QStringLiteral("号")));
    QVERIFY(lookup.eof());
}

void TestFeeStore::unopenedMainConnFailsEveryStatement_data()
{
    QTest::addColumn<Statement>("statement");
    QTest::newRow("list query") << Statement([] { ado::Recordset r; FeeStore::openList(r); });
    QTest::newRow("duplicate query, add form") << Statement([] { FeeStore::nameAndUnitTaken("a", "b"); });
    QTest::newRow("duplicate query, edit form") << Statement([] { FeeStore::nameAndUnitTakenByOther(1, "a", "b"); });
    QTest::newRow("next-identifier query") << Statement([] { MdlTariff::GetNextID("FYID", "ZK_FYXX"); });
    QTest::newRow("insert") << Statement([] { FeeStore::insertItem(item(1, "A", "甲")); });
    QTest::newRow("update") << Statement([] { FeeStore::updateItem(item(1, "A", "甲")); });
    QTest::newRow("delete") << Statement([] { FeeStore::deleteItem(1); });
    QTest::newRow("hide") << Statement([] { FeeStore::hideItem(1); });
    QTest::newRow("unhide") << Statement([] { FeeStore::unhideItem(1); });
    QTest::newRow("character lookup") << Statement([] { ado::Recordset r; FeeStore::openCharacterLookup(r, "挂"); });
}

void TestFeeStore::unopenedMainConnFailsEveryStatement()
{
    QFETCH(Statement, statement);
    QVERIFY(!MdlTariff::HasMainConn());
    QVERIFY_THROWS_EXCEPTION(ado::Error, statement());
    // The connection created on first use stays.
    QVERIFY(MdlTariff::HasMainConn());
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
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(id, "ZL", "诊疗'费")));
    QVERIFY_NO_ADO_ERROR(id = MdlTariff::GetNextID("FYID", "ZK_FYXX"));
    QCOMPARE(id, 2);
    QVERIFY_NO_ADO_ERROR(FeeStore::insertItem(item(id, "GH", "挂号费")));
    QVERIFY_NO_ADO_ERROR(FeeStore::hideItem(1));
    bool taken = false;
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTaken("诊疗'费", "次"));
    QVERIFY(taken);
    QVERIFY_NO_ADO_ERROR(taken = FeeStore::nameAndUnitTakenByOther(1, "诊疗'费", "次"));
    QVERIFY(!taken);

    ado::Recordset list;
    QVERIFY_NO_ADO_ERROR(FeeStore::openList(list));
    QCOMPARE(list.recordCount(), 2);
    QCOMPARE(list.value(QStringLiteral("FYDM")).toString(), QStringLiteral("GH"));
    list.moveNext();
    QCOMPARE(list.value(QStringLiteral("FYMC")).toString(), QStringLiteral("诊疗'费"));
    QCOMPARE(list.value(QStringLiteral("DJ")).toDouble(), 12.5);
    QCOMPARE(list.value(QStringLiteral("CK")).toString(), QStringLiteral("禁看"));
}

QTEST_GUILESS_MAIN(TestFeeStore)
#include "tst_feestore.moc"
