#include "ado/recordset.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using testdb::Backend;
using RecordsetOperation = std::function<void(ado::Recordset &)>;
Q_DECLARE_METATYPE(RecordsetOperation)

namespace {

const QString CodesInOrder = QStringLiteral("select FYID,FYDM from ZK_FYXX order by FYDM");

// Fee items with these input codes (a null QVariant for a null code), ids from 1.
void insertCodes(ado::_Connection *connection, const QVariantList &codes)
{
    int id = 0;
    for (const QVariant &code : codes) {
        ++id;
        connection->Execute(QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW) values (?,?,?,?)"),
                            {id, code, QStringLiteral("item %1").arg(id), QStringLiteral("次")});
    }
}

void openStatic(ado::Recordset &records, const QString &sql, ado::_Connection *connection,
                const QVariantList &values = {})
{
    records.open(sql, connection, ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, values);
}

QStringList walkCodes(ado::Recordset &records)
{
    QStringList codes;
    for (records.moveFirst(); !records.eof(); records.moveNext())
        codes << records.value(QStringLiteral("FYDM")).toString();
    return codes;
}

} // namespace

class TestRecordset : public QObject {
    Q_OBJECT

private slots:
    void opensCountsAndWalksInQueryOrder_data() { testdb::addBackendColumn(); }
    void opensCountsAndWalksInQueryOrder();
    void readsNullsNumbersAndNamesInAnyCase_data() { testdb::addBackendColumn(); }
    void readsNullsNumbersAndNamesInAnyCase();
    void findsLiterallyForwardFromTheCurrentRecord_data();
    void findsLiterallyForwardFromTheCurrentRecord();
    void requerySeesTheTableAsItIsNowAtTheFirstRecord_data() { testdb::addBackendColumn(); }
    void requerySeesTheTableAsItIsNowAtTheFirstRecord();
    void reopeningRunsTheStatementWithTheNewValues_data() { testdb::addBackendColumn(); }
    void reopeningRunsTheStatementWithTheNewValues();
    void questionMarksInQuotesAreNoValues_data() { testdb::addBackendColumn(); }
    void questionMarksInQuotesAreNoValues();
    void reopeningAfterTheHostReopenedTheConnection();
    void closedRecordsetRefusesEveryOperation_data();
    void closedRecordsetRefusesEveryOperation();
    void openRecordsetRefusesASecondOpen_data() { testdb::addBackendColumn(); }
    void openRecordsetRefusesASecondOpen();
    void failuresCarryTheDriversText_data() { testdb::addBackendColumn(); }
    void failuresCarryTheDriversText();
    void unopenedConnectionRefusesEveryStatement();
    void connectionAnswersItsInterfacesOnly();
    void eachConnectionHasItsOwnQtSqlNameUntilReleased();
    void parsesConnectionDescriptions_data();
    void parsesConnectionDescriptions();
    void refusesUnreadableDescriptions_data();
    void refusesUnreadableDescriptions();
};

void TestRecordset::opensCountsAndWalksInQueryOrder()
{
    auto connection = testdb::freshDatabase(testdb::currentBackend());
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, CodesInOrder, connection.get()));
    QCOMPARE(records.state(), int(ado::adStateOpen));
    QCOMPARE(records.recordCount(), 0);
    QVERIFY(records.eof());
    QCOMPARE(records.absolutePosition(), ado::adPosEOF);
    records.close();

    QVERIFY_NO_ADO_ERROR(
        insertCodes(connection.get(), {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    QVERIFY_NO_ADO_ERROR(openStatic(records, CodesInOrder, connection.get()));
    QCOMPARE(records.recordCount(), 3);
    QCOMPARE(records.fieldCount(), 2);
    QCOMPARE(records.absolutePosition(), 1);
    QCOMPARE(walkCodes(records), QStringList({"A", "B", "C"}));
    QVERIFY(records.eof());
    QCOMPARE(records.absolutePosition(), ado::adPosEOF);
    QVERIFY_THROWS_EXCEPTION(ado::Error, records.moveNext());
    QVERIFY_THROWS_EXCEPTION(ado::Error, records.value(0));
    records.moveFirst();
    QCOMPARE(records.absolutePosition(), 1);
    QCOMPARE(records.value(1).toString(), QStringLiteral("A"));
    records.close();
    QCOMPARE(records.state(), int(ado::adStateClosed));
}

void TestRecordset::readsNullsNumbersAndNamesInAnyCase()
{
    auto connection = testdb::freshDatabase(testdb::currentBackend());
    testdb::Fee fee{7, QStringLiteral("X"), QStringLiteral("挂号费")};
    fee.price = 2.5;
    fee.standard = QVariant();
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(connection.get(), fee));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(
        openStatic(records, QStringLiteral("select FYID,FYMC,DJ,BZJG,SM from ZK_FYXX"), connection.get()));
    QCOMPARE(records.value(QStringLiteral("fyid")).toInt(), 7);
    QCOMPARE(records.value(QStringLiteral("FyMc")).toString(), QStringLiteral("挂号费"));
    QCOMPARE(records.value(QStringLiteral("DJ")).typeId(), int(QMetaType::Double));
    QCOMPARE(records.value(QStringLiteral("dj")).toDouble(), 2.5);
    QVERIFY(records.value(QStringLiteral("BZJG")).isNull());
    QVERIFY(records.value(QStringLiteral("SM")).isNull());
    QCOMPARE(records.fieldName(0).toUpper(), QStringLiteral("FYID"));
    QVERIFY_THROWS_EXCEPTION(ado::Error, records.value(QStringLiteral("NOSUCH")));
    QVERIFY_THROWS_EXCEPTION(ado::Error, records.value(5));
    QVERIFY_THROWS_EXCEPTION(ado::Error, records.fieldName(-1));
    const QList<std::pair<RecordsetOperation, QString>> failures{
        {[](ado::Recordset &r) { r.value(QStringLiteral("NOSUCH")); }, QStringLiteral("记录集没有名为“NOSUCH”的字段")},
        {[](ado::Recordset &r) { r.value(5); }, QStringLiteral("记录集没有第 5 个字段")},
        {[](ado::Recordset &r) {
             r.moveNext();
             r.value(0);
         },
         QStringLiteral("没有当前记录：记录集已在最后一条记录之后")},
    };
    for (const auto &[operation, message] : failures) {
        try {
            operation(records);
            QFAIL(qPrintable(message));
        } catch (const ado::Error &error) {
            QCOMPARE(error.message(), message);
        }
    }
}

void TestRecordset::findsLiterallyForwardFromTheCurrentRecord_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("startAt"); // code of the current record; "" first, "<eof>" past the end
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("found"); // "<eof>" for no match

    struct Case {
        const char *name, *startAt, *search, *found;
    };
    // In code order "A#" comes before every other A code, so a search that treated
    // a character as a wildcard would stop there.
    const Case cases[] = {
        {"percent", "", "A%", "A%C"},
        {"underscore", "", "A_", "A_D"},
        {"star", "", "A*", "A*"},
        {"question mark", "", "A?", "A?"},
        {"bracket", "", "A[", "A[1"},
        {"quote", "", "A'", "A'B"},
        {"backslash", "", "A\\", "A\\E"},
        {"whole code", "", "AB", "AB"},
        {"current record examined first", "AB", "A", "AB"},
        {"forward only", "AX", "A#", "<eof>"},
        {"begun past the end starts at the first", "<eof>", "A#", "A#"},
        {"empty text skips the null code", "", "", "A#"},
        {"no match", "", "Z", "<eof>"},
        {"case matters", "", "ab", "<eof>"},
    };
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        for (const Case &c : cases) {
            row(c.name) << QString::fromUtf8(c.startAt) << QString::fromUtf8(c.search) << QString::fromUtf8(c.found);
        }
    }
}

void TestRecordset::findsLiterallyForwardFromTheCurrentRecord()
{
    QFETCH(Backend, backend);
    QFETCH(QString, startAt);
    QFETCH(QString, search);
    QFETCH(QString, found);
    auto connection = testdb::freshDatabase(backend);
    QVERIFY_NO_ADO_ERROR(insertCodes(connection.get(), {"A#", "A%C", "A'B", "A*", "A?", "AB", "AX", "A[1", "A\\E",
                                                        "A_D", QVariant(), "B"}));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, CodesInOrder, connection.get()));
    const QStringList codes = walkCodes(records);
    records.moveFirst();
    if (!startAt.isEmpty()) {
        while (!records.eof() && records.value(1).toString() != startAt)
            records.moveNext();
    }
    QCOMPARE(records.eof(), startAt == QLatin1String("<eof>"));

    QVERIFY_NO_ADO_ERROR(records.find(QStringLiteral("fydm"), search));
    if (found == QLatin1String("<eof>")) {
        QVERIFY(records.eof());
        return;
    }
    QVERIFY(!records.eof());
    QCOMPARE(records.value(1).toString(), found);
    QCOMPARE(records.absolutePosition(), codes.indexOf(found) + 1);
}

void TestRecordset::requerySeesTheTableAsItIsNowAtTheFirstRecord()
{
    const Backend backend = testdb::currentBackend();
    auto connection = testdb::freshDatabase(backend);
    QVERIFY_NO_ADO_ERROR(insertCodes(connection.get(), {"B"}));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, QStringLiteral("select FYDM from ZK_FYXX where DW=? order by FYDM"),
                                    connection.get(), {QStringLiteral("次")}));
    QCOMPARE(records.recordCount(), 1);
    records.moveNext();
    QVERIFY(records.eof());

    auto other = testdb::sameDatabase(backend);
    QVERIFY_NO_ADO_ERROR(testdb::insertFee(other.get(), {10, QStringLiteral("A"), QStringLiteral("新")}));
    QVERIFY_NO_ADO_ERROR(
        testdb::insertFee(other.get(), {11, QStringLiteral("C"), QStringLiteral("别的单位"), QStringLiteral("盒")}));
    QVERIFY_NO_ADO_ERROR(records.requery());
    QCOMPARE(records.recordCount(), 2);
    QCOMPARE(records.absolutePosition(), 1);
    QCOMPARE(walkCodes(records), QStringList({"A", "B"}));
}

void TestRecordset::reopeningRunsTheStatementWithTheNewValues()
{
    auto connection = testdb::freshDatabase(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("一"), QStringLiteral("yi")));
    QVERIFY_NO_ADO_ERROR(testdb::insertCharacter(connection.get(), QStringLiteral("二"), QStringLiteral("er")));
    const QString lookup = QStringLiteral("select py from GY_HZBM where hz=?");
    ado::Recordset records;
    const QList<std::pair<QString, QString>> lookups{{"一", "yi"}, {"二", "er"}, {"三", QString()}, {"一", "yi"}};
    for (const auto &[hz, py] : lookups) {
        QVERIFY_NO_ADO_ERROR(records.open(lookup, connection.get(), ado::adOpenKeyset, ado::adLockReadOnly,
                                          ado::adOptionUnspecified, {hz}));
        QCOMPARE(records.eof(), py.isNull());
        if (!py.isNull())
            QCOMPARE(records.value(QStringLiteral("PY")).toString(), py);
        records.close();
    }
    // The same statement on another connection runs there, not on the first one.
    auto empty = testdb::freshDatabase(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(records.open(lookup, empty.get(), ado::adOpenKeyset, ado::adLockReadOnly,
                                      ado::adOptionUnspecified, {QStringLiteral("一")}));
    QVERIFY(records.eof());
}

// Only a "?" outside quoted texts and names takes a value.
void TestRecordset::questionMarksInQuotesAreNoValues()
{
    auto connection = testdb::freshDatabase(testdb::currentBackend());
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(records.open(QStringLiteral("select '?' || ? as \"A?\""), connection.get(), ado::adOpenStatic,
                                      ado::adLockReadOnly, ado::adOptionUnspecified, {QStringLiteral("x")}));
    QCOMPARE(records.fieldName(0), QStringLiteral("A?"));
    QCOMPARE(records.value(0).toString(), QStringLiteral("?x"));
}

void TestRecordset::reopeningAfterTheHostReopenedTheConnection()
{
    QTemporaryDir folder;
    ado::ConnectionTarget target;
    target.sqlitePath = folder.filePath(QStringLiteral("reopen.db"));
    testdb::createSqliteFile(target.sqlitePath);
    auto connection = ado::Connection::create();
    QVERIFY_NO_ADO_ERROR(connection->open(target));
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("create table T (v integer)")));
    QVERIFY_NO_ADO_ERROR(connection->Execute(QStringLiteral("insert into T values (?)"), {5}));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, QStringLiteral("select v from T"), connection.get()));
    records.close();

    connection->close();
    QVERIFY_THROWS_EXCEPTION(ado::Error, openStatic(records, QStringLiteral("select v from T"), connection.get()));
    QVERIFY_NO_ADO_ERROR(connection->open(target));
    QVERIFY_NO_ADO_ERROR(openStatic(records, QStringLiteral("select v from T"), connection.get()));
    QCOMPARE(records.value(0).toInt(), 5);
}

void TestRecordset::closedRecordsetRefusesEveryOperation_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("openedBefore");
    QTest::addColumn<RecordsetOperation>("operation");
    const QList<std::pair<const char *, RecordsetOperation>> operations{
        {"close", [](ado::Recordset &r) { r.close(); }},
        {"recordCount", [](ado::Recordset &r) { r.recordCount(); }},
        {"eof", [](ado::Recordset &r) { r.eof(); }},
        {"moveFirst", [](ado::Recordset &r) { r.moveFirst(); }},
        {"moveNext", [](ado::Recordset &r) { r.moveNext(); }},
        {"find", [](ado::Recordset &r) { r.find(QStringLiteral("FYDM"), QStringLiteral("A")); }},
        {"absolutePosition", [](ado::Recordset &r) { r.absolutePosition(); }},
        {"requery", [](ado::Recordset &r) { r.requery(); }},
        {"fieldCount", [](ado::Recordset &r) { r.fieldCount(); }},
        {"fieldName", [](ado::Recordset &r) { r.fieldName(0); }},
        {"value by index", [](ado::Recordset &r) { r.value(0); }},
        {"value by name", [](ado::Recordset &r) { r.value(QStringLiteral("FYDM")); }},
    };
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        for (const auto &[name, operation] : operations) {
            row(QStringLiteral("never opened/%1").arg(QLatin1String(name))) << false << operation;
            row(QStringLiteral("closed/%1").arg(QLatin1String(name))) << true << operation;
        }
    }
}

void TestRecordset::closedRecordsetRefusesEveryOperation()
{
    QFETCH(Backend, backend);
    QFETCH(bool, openedBefore);
    QFETCH(RecordsetOperation, operation);
    auto connection = testdb::freshDatabase(backend);
    QVERIFY_NO_ADO_ERROR(insertCodes(connection.get(), {"A"}));
    ado::Recordset records;
    if (openedBefore) {
        QVERIFY_NO_ADO_ERROR(openStatic(records, CodesInOrder, connection.get()));
        records.close();
    }
    QCOMPARE(records.state(), int(ado::adStateClosed));
    try {
        operation(records);
        QFAIL("a closed record set did the operation");
    } catch (const ado::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("记录集已关闭，不能进行此操作"));
    }
}

void TestRecordset::openRecordsetRefusesASecondOpen()
{
    auto connection = testdb::freshDatabase(testdb::currentBackend());
    QVERIFY_NO_ADO_ERROR(insertCodes(connection.get(), {"A", "B"}));
    ado::Recordset records;
    QVERIFY_NO_ADO_ERROR(openStatic(records, CodesInOrder, connection.get()));
    records.moveNext();
    try {
        openStatic(records, CodesInOrder, connection.get());
        QFAIL("an open record set opened again");
    } catch (const ado::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("记录集已经打开，须先关闭才能再次打开"));
    }
    QCOMPARE(records.state(), int(ado::adStateOpen));
    QCOMPARE(records.absolutePosition(), 2);
}

void TestRecordset::failuresCarryTheDriversText()
{
    auto connection = testdb::freshDatabase(testdb::currentBackend());
    ado::Recordset records;
    try {
        openStatic(records, QStringLiteral("select nosuchcolumn from ZK_FYXX"), connection.get());
        QFAIL("a query on a missing column opened");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(QLatin1String("nosuchcolumn")), qPrintable(error.message()));
    }
    QCOMPARE(records.state(), int(ado::adStateClosed));
    try {
        connection->Execute(QStringLiteral("insert into NOSUCHTABLE values (?)"), {1});
        QFAIL("an insert into a missing table succeeded");
    } catch (const ado::Error &error) {
        QVERIFY2(error.message().contains(QLatin1String("nosuchtable"), Qt::CaseInsensitive),
                 qPrintable(error.message()));
    }
}

void TestRecordset::unopenedConnectionRefusesEveryStatement()
{
    auto connection = ado::Connection::create();
    QVERIFY(!connection->isOpen());
    ado::Recordset records;
    QVERIFY_THROWS_EXCEPTION(ado::Error, connection->Execute(QStringLiteral("delete from ZK_FYXX")));
    QVERIFY_THROWS_EXCEPTION(ado::Error, openStatic(records, CodesInOrder, connection.get()));
    QVERIFY_THROWS_EXCEPTION(ado::Error, connection->dialect());
    try {
        connection->Execute(QStringLiteral("delete from ZK_FYXX"), {1});
        QFAIL("an unopened connection ran a statement");
    } catch (const ado::Error &error) {
        QCOMPARE(error.message(), QStringLiteral("数据库连接未打开"));
    }
    QCOMPARE(records.state(), int(ado::adStateClosed));

    // A failed open leaves it unopened, with the driver's reason.
    ado::ConnectionTarget target;
    target.sqlitePath = QStringLiteral("/nonexistent-folder/x.db");
    try {
        connection->open(target);
        QFAIL("opened a database in a missing folder");
    } catch (const ado::Error &error) {
        QVERIFY(!error.message().isEmpty());
    }
    QVERIFY(!connection->isOpen());
    QVERIFY_THROWS_EXCEPTION(ado::Error, connection->Execute(QStringLiteral("select 1")));
}

void TestRecordset::connectionAnswersItsInterfacesOnly()
{
    auto connection = ado::Connection::create();
    for (const IID *iid : {&IID_IUnknown, &IID_IDispatch, &ado::IID__Connection}) {
        void *object = nullptr;
        QCOMPARE(connection->QueryInterface(*iid, &object), S_OK);
        QCOMPARE(object, static_cast<void *>(static_cast<ado::_Connection *>(connection.get())));
        connection->Release();
    }
    void *object = reinterpret_cast<void *>(1);
    QCOMPARE(connection->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
    QCOMPARE(object, nullptr);
    QCOMPARE(com::guidToString(ado::IID__Connection), QStringLiteral("{00000550-0000-0010-8000-00AA006D2EA4}"));
    OLECHAR name[] = u"Execute";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    QCOMPARE(connection->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

void TestRecordset::eachConnectionHasItsOwnQtSqlNameUntilReleased()
{
    QTemporaryDir folder;
    ado::ConnectionTarget target;
    target.sqlitePath = folder.filePath(QStringLiteral("names.db"));
    testdb::createSqliteFile(target.sqlitePath);
    const QStringList before = QSqlDatabase::connectionNames();
    {
        auto first = ado::Connection::create();
        auto second = ado::Connection::create();
        QVERIFY_NO_ADO_ERROR(first->open(target));
        QVERIFY_NO_ADO_ERROR(second->open(target));
        QCOMPARE(QSqlDatabase::connectionNames().size(), before.size() + 2);
    }
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void TestRecordset::parsesConnectionDescriptions_data()
{
    using Kind = ado::ConnectionTarget::Kind;
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("place"); // file, host, or ODBC string
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::newRow("sqlite file") << "/tmp/fees.db" << int(Kind::Sqlite) << "/tmp/fees.db"
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("postgres") << "postgresql://clerk@db.example:5433/hospital" << int(Kind::Postgres) << "db.example"
                              << "5433"
                              << "hospital"
                              << "clerk";
    QTest::newRow("postgres default port") << "postgres://clerk@127.0.0.1/fees" << int(Kind::Postgres) << "127.0.0.1"
                                           << ""
                                           << "fees"
                                           << "clerk";
    QTest::newRow("odbc") << "odbc:DRIVER=SQLite3;Database=/tmp/a.db" << int(Kind::Odbc)
                          << "DRIVER=SQLite3;Database=/tmp/a.db"
                          << ""
                          << ""
                          << "";
}

void TestRecordset::parsesConnectionDescriptions()
{
    QFETCH(QString, description);
    QFETCH(int, kind);
    QFETCH(QString, place);
    QFETCH(QString, port);
    QFETCH(QString, database);
    QFETCH(QString, user);
    ado::ConnectionTarget target;
    QVERIFY_NO_ADO_ERROR(target = ado::ConnectionTarget::parse(description));
    QCOMPARE(int(target.kind), kind);
    const QString actualPlace = target.kind == ado::ConnectionTarget::Kind::Sqlite ? target.sqlitePath
                                : target.kind == ado::ConnectionTarget::Kind::Odbc ? target.odbcConnectionString
                                                                                   : target.host;
    QCOMPARE(actualPlace, place);
    QCOMPARE(target.port, port);
    QCOMPARE(target.database, database);
    QCOMPARE(target.user, user);
}

void TestRecordset::refusesUnreadableDescriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    const QString forms = QStringLiteral("。") + ado::acceptedAddressForms();
    QTest::newRow("empty") << ""
                           << "没有给出数据库文件";
    QTest::newRow("postgres without database")
        << "postgresql://clerk@host:5432/"
        << "无法识别 PostgreSQL 地址“postgresql://clerk@host:5432/”，应为 postgresql://用户@主机:端口/数据库" + forms;
    QTest::newRow("postgres without host")
        << "postgresql:///fees"
        << "无法识别 PostgreSQL 地址“postgresql:///fees”，应为 postgresql://用户@主机:端口/数据库" + forms;
    QTest::newRow("postgres with password")
        << "postgresql://clerk:secret@host/fees"
        << "PostgreSQL 地址中不能含有密码，请在 PGPASSWORD 中给出：“postgresql://clerk@host/fees”";
    QTest::newRow("odbc without string") << "odbc:"
                                         << "ODBC 连接字符串为空";
}

void TestRecordset::refusesUnreadableDescriptions()
{
    QFETCH(QString, description);
    QFETCH(QString, message);
    try {
        ado::ConnectionTarget::parse(description);
        QFAIL("an unreadable description was accepted");
    } catch (const ado::Error &error) {
        QVERIFY2(!error.message().contains(QLatin1String("secret")), qPrintable(error.message()));
        QCOMPARE(error.message(), message);
    }
}

QTEST_GUILESS_MAIN(TestRecordset)
#include "tst_recordset.moc"
