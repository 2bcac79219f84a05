#include "ado/connection.h"
#include "com/client.h"
#include "com/errorinfo.h"
#include "testdb.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using testdb::Backend;

namespace {

// A late-bound call as a host in another language makes it: the member found by name,
// the arguments given first to last (Invoke takes them last first).
struct Call {
    // Starts as a failure, so that a call which was never made cannot pass for S_OK.
    HRESULT hr = E_FAIL;
    VARIANT result{};
    EXCEPINFO exception{};
    // A value that is no argument index in these tests: if it is still 99 afterwards, Invoke
    // reported no argument.
    uint32_t argumentError = 99;

    // The Call owns the result and the strings the callee handed out, so it must be passed by
    // reference: a copy would free them twice. Members that were never filled are harmless here,
    // because VariantClear accepts VT_EMPTY and SysFreeString accepts null.
    ~Call()
    {
        VariantClear(&result);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
    }
    QString description() const { return qstringFromBstr(exception.bstrDescription); }
};

DISPID dispIdOf(IDispatch *object, const QString &name)
{
    // GetIDsOfNames takes a pointer to writable characters; calling data() on the copy gives a
    // buffer of its own, ending in a zero, and leaves the caller's string alone.
    QString copy = name;
    LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(copy.data())};
    // The result code is not looked at: for an unknown name the caller goes on with
    // DISPID_UNKNOWN, and it is Invoke that answers with DISP_E_MEMBERNOTFOUND.
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// A property put names its value DISPID_PROPERTYPUT; firstNamed names the first
// argument of a method by DISPID 0 instead.
void invoke(Call &call, IDispatch *object, const QString &name, uint16_t flags, QList<VARIANT> arguments = {},
            bool firstNamed = false)
{
    std::reverse(arguments.begin(), arguments.end());
    DISPID named = flags == DISPATCH_PROPERTYPUT ? DISPID_PROPERTYPUT : 0;
    const bool anyNamed = flags == DISPATCH_PROPERTYPUT || firstNamed;
    DISPPARAMS params{arguments.data(), anyNamed ? &named : nullptr, static_cast<uint32_t>(arguments.size()),
                      anyNamed ? 1u : 0u};
    call.hr = object->Invoke(dispIdOf(object, name), IID_NULL, 0, flags, &params, &call.result, &call.exception,
                             &call.argumentError);
    for (VARIANT &argument : arguments)
        VariantClear(&argument);
}

VARIANT text(const QString &value)
{
    return variantFromString(value);
}

// Gives -1 if the call fails or the result is not a VT_I4. No ADO state is negative, so a failed
// read cannot pass for closed, which is 0.
int32_t stateOf(IDispatch *object)
{
    Call call;
    invoke(call, object, QStringLiteral("State"), DISPATCH_PROPERTYGET);
    return call.hr == S_OK && call.result.vt == VT_I4 ? call.result.lVal : -1;
}

// A failed read gives "?", which stays distinct from a connection string that is merely empty.
QString connectionStringOf(IDispatch *object)
{
    Call call;
    invoke(call, object, QStringLiteral("ConnectionString"), DISPATCH_PROPERTYGET);
    return call.hr == S_OK && call.result.vt == VT_BSTR ? qstringFromBstr(call.result.bstrVal) : QStringLiteral("?");
}

// Gives a null pointer if the ProgID is unknown or the object cannot be created; callers that need
// a clear failure check for it first.
ComPtr<IDispatch> newConnection()
{
    CLSID clsid{};
    ComPtr<IDispatch> object;
    if (CLSIDFromProgID(u"ADODB.Connection", &clsid) == S_OK)
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void **>(object.put()));
    return object;
}

} // namespace

class TestLateConnection : public QObject {
    Q_OBJECT

private slots:
    void isCreatedAsAdoConnection();
    void opensAnAddress_data();
    void opensAnAddress();
    void refusals_data();
    void refusals();
    void openTakesOnlyAnExistingFile();
    void failedOpenReportsInChinese();
    void otherAddressFormsAreRefused_data();
    void otherAddressFormsAreRefused();
};

// By ProgID (in any case) and by ADO's CLSID, with no registry entry; the object is
// the platform's connection, which the component takes.
void TestLateConnection::isCreatedAsAdoConnection()
{
    CLSID clsid{};
    QCOMPARE(CLSIDFromProgID(u"adodb.connection", &clsid), S_OK);
    QCOMPARE(com::guidToString(clsid), QStringLiteral("{00000514-0000-0010-8000-00AA006D2EA4}"));
    // Asked for as IUnknown first, so that the other two interfaces have to come from
    // QueryInterface on the same object.
    ComPtr<IUnknown> object;
    QCOMPARE(CoCreateInstance(ado::CLSID_Connection, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void **>(object.put())),
             S_OK);
    QVERIFY(object.queryInterface<ado::_Connection>(ado::IID__Connection));
    QVERIFY(object.queryInterface<IDispatch>(IID_IDispatch));
    ComPtr<IDispatch> dispatch = newConnection();
    QVERIFY(dispatch);
    QCOMPARE(stateOf(dispatch.get()), int32_t(ado::adStateClosed));
}

// The second column picks the branch of the test; whatever is neither "argument" nor "all" takes
// the property branch.
void TestLateConnection::opensAnAddress_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("how");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("argument") << QStringLiteral("argument");
        row("by reference, with user, password and options") << QStringLiteral("all");
        row("property") << QStringLiteral("property");
    }
}

// Open in each form, then State and ConnectionString; Close, and State again.
void TestLateConnection::opensAnAddress()
{
    QFETCH(Backend, backend);
    QFETCH(QString, how);
    // Only the prepared database matters here. The connection that comes back is dropped at once,
    // and the late-bound object opens the database by its address.
    QVERIFY_NO_ADO_ERROR(testdb::freshDatabase(backend));
    const QString address = testdb::databaseAddress(backend);
    ComPtr<IDispatch> connection = newConnection();
    QVERIFY(connection);

    Call open;
    if (how == QStringLiteral("argument")) {
        invoke(open, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD, {text(address)});
    } else if (how == QStringLiteral("all")) {
        // The variant holds only the address of this string, so it must outlive the call and is
        // freed by hand below. The member is also written in lower case here, as names are matched
        // without regard to case.
        BSTR byReference = bstrFromQString(address);
        VARIANT addressArgument{};
        addressArgument.vt = VT_BSTR | VT_BYREF;
        addressArgument.pbstrVal = &byReference;
        // Only the PostgreSQL address carries a user; for the other backends an empty text is
        // passed. An unset PGPASSWORD is passed as an empty text too.
        const QString user = backend == Backend::Postgres ? ado::ConnectionTarget::parse(address).user : QString();
        invoke(open, connection.get(), QStringLiteral("open"), DISPATCH_METHOD,
               {addressArgument, text(user), text(qEnvironmentVariable("PGPASSWORD")), variantFromI4(-1)});
        SysFreeString(byReference);
    } else {
        Call put;
        invoke(put, connection.get(), QStringLiteral("ConnectionString"), DISPATCH_PROPERTYPUT, {text(address)});
        QCOMPARE(put.hr, S_OK);
        // Without arguments Open takes the address from the property set above. Both flags are
        // given together, as late-binding hosts do when a call could be a method or a property
        // read.
        invoke(open, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    }
    QCOMPARE(open.hr, S_OK);
    // Open has no return value, so the result must be left empty.
    QCOMPARE(open.result.vt, VT_EMPTY);
    QCOMPARE(stateOf(connection.get()), int32_t(ado::adStateOpen));
    // The string reads back exactly as given in all three forms, even when user and password came
    // as separate arguments.
    QCOMPARE(connectionStringOf(connection.get()), address);
    auto *adoConnection = connection.queryInterface<ado::_Connection>(ado::IID__Connection).get();
    QCOMPARE(testdb::countRows(adoConnection, QStringLiteral("ZK_FYXX")), 0);

    Call close;
    invoke(close, connection.get(), QStringLiteral("Close"), DISPATCH_METHOD);
    QCOMPARE(close.hr, S_OK);
    QCOMPARE(stateOf(connection.get()), int32_t(ado::adStateClosed));
}

void TestLateConnection::refusals_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<uint16_t>("flags");
    QTest::addColumn<int>("argumentCount");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<uint32_t>("argumentError");
    QTest::addColumn<bool>("firstNamed"); // the first argument goes by name (DISPID 0)
    const uint32_t none = 99;
    QTest::newRow("Open with a number") << QStringLiteral("Open") << uint16_t(DISPATCH_METHOD) << 1
                                        << DISP_E_TYPEMISMATCH << 0u << false;
    QTest::newRow("Open with a number as password")
        << QStringLiteral("Open") << uint16_t(DISPATCH_METHOD) << 3 << DISP_E_TYPEMISMATCH << 0u << false;
    QTest::newRow("Open with five arguments")
        << QStringLiteral("Open") << uint16_t(DISPATCH_METHOD) << 5 << DISP_E_BADPARAMCOUNT << none << false;
    QTest::newRow("Close with an argument")
        << QStringLiteral("Close") << uint16_t(DISPATCH_METHOD) << 1 << DISP_E_BADPARAMCOUNT << none << false;
    QTest::newRow("State as a method") << QStringLiteral("State") << uint16_t(DISPATCH_METHOD) << 0
                                       << DISP_E_MEMBERNOTFOUND << none << false;
    QTest::newRow("State written") << QStringLiteral("State") << uint16_t(DISPATCH_PROPERTYPUT) << 1
                                   << DISP_E_MEMBERNOTFOUND << none << false;
    QTest::newRow("ConnectionString put with two arguments")
        << QStringLiteral("ConnectionString") << uint16_t(DISPATCH_PROPERTYPUT) << 2 << DISP_E_BADPARAMCOUNT << none
        << false;
    QTest::newRow("Open with a named argument")
        << QStringLiteral("Open") << uint16_t(DISPATCH_METHOD) << 1 << DISP_E_PARAMNOTFOUND << none << true;
    QTest::newRow("unknown member") << QStringLiteral("Execute") << uint16_t(DISPATCH_METHOD) << 0
                                    << DISP_E_MEMBERNOTFOUND << none << false;
}

// Wrong calls fail as automation says, before anything is opened; the last argument
// is the one of the wrong type.
void TestLateConnection::refusals()
{
    QFETCH(QString, member);
    QFETCH(uint16_t, flags);
    QFETCH(int, argumentCount);
    QFETCH(HRESULT, expected);
    QFETCH(uint32_t, argumentError);
    QFETCH(bool, firstNamed);
    ComPtr<IDispatch> connection = newConnection();
    QList<VARIANT> arguments;
    for (int i = 1; i < argumentCount; ++i)
        arguments << text(QStringLiteral("x"));
    if (argumentCount > 0)
        arguments << (firstNamed ? text(QStringLiteral("named.db")) : variantFromI4(1));
    Call call;
    invoke(call, connection.get(), member, flags, arguments, firstNamed);
    QCOMPARE(call.hr, expected);
    QCOMPARE(call.argumentError, argumentError);
    QCOMPARE(stateOf(connection.get()), int32_t(ado::adStateClosed));
}

// A database that cannot be opened, a second Open and a changed ConnectionString while
// open: DISP_E_EXCEPTION, the text in EXCEPINFO and in this thread's error info.
// Open takes an existing SQLite file whatever its name holds, and never makes one.
void TestLateConnection::openTakesOnlyAnExistingFile()
{
    QTemporaryDir folder;
    const QString absent = folder.filePath(QStringLiteral("absent.db"));
    ComPtr<IDispatch> connection = newConnection();
    Call refused;
    invoke(refused, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD, {text(absent)});
    QCOMPARE(refused.hr, DISP_E_EXCEPTION);
    QVERIFY2(refused.description().startsWith(QStringLiteral("无法打开数据库连接：")),
             qPrintable(refused.description()));
    QVERIFY(!QFileInfo::exists(absent));

    const QString unusual = folder.filePath(QStringLiteral("费用 ?#%20&mode=ro.db"));
    testdb::createSqliteFile(unusual);
    Call open;
    invoke(open, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD, {text(unusual)});
    QCOMPARE(open.hr, S_OK);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(unusual).fileName()});
    Call close;
    invoke(close, connection.get(), QStringLiteral("Close"), DISPATCH_METHOD);
}

void TestLateConnection::failedOpenReportsInChinese()
{
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("no/such/folder/fees.db"));
    ComPtr<IDispatch> connection = newConnection();
    {
        Call open;
        invoke(open, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD, {text(missing)});
        QCOMPARE(open.hr, DISP_E_EXCEPTION);
        QCOMPARE(open.exception.scode, E_FAIL);
        QCOMPARE(qstringFromBstr(open.exception.bstrSource), QStringLiteral("ADODB.Connection"));
        QVERIFY2(open.description().startsWith(QStringLiteral("无法打开数据库连接：")), qPrintable(open.description()));
        QCOMPARE(takeErrorDescription(), open.description());
        QVERIFY(!QFileInfo::exists(missing));
        QCOMPARE(stateOf(connection.get()), int32_t(ado::adStateClosed));
    }
    testdb::createSqliteFile(folder.filePath(QStringLiteral("a.db")));
    Call open;
    invoke(open, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD,
           {text(folder.filePath(QStringLiteral("a.db")))});
    QCOMPARE(open.hr, S_OK);
    Call again;
    invoke(again, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD,
           {text(folder.filePath(QStringLiteral("b.db")))});
    QCOMPARE(again.hr, DISP_E_EXCEPTION);
    QCOMPARE(again.description(), QStringLiteral("连接已经打开；请先关闭连接再打开"));
    Call put;
    invoke(put, connection.get(), QStringLiteral("ConnectionString"), DISPATCH_PROPERTYPUT,
           {text(QStringLiteral("c.db"))});
    QCOMPARE(put.hr, DISP_E_EXCEPTION);
    QCOMPARE(put.description(), QStringLiteral("连接已打开，不能更改连接字符串；请先关闭连接"));
    QCOMPARE(connectionStringOf(connection.get()), folder.filePath(QStringLiteral("a.db")));
}

// Each address contains the word "secret" where a password would stand, which the test then looks
// for in the error message.
void TestLateConnection::otherAddressFormsAreRefused_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("an OLE DB string") << QStringLiteral("Provider=SQLOLEDB;Data Source=fees.db;Password=secret");
    QTest::newRow("libpq's key=value form") << QStringLiteral("host=127.0.0.1 user=u password=secret dbname=d");
    QTest::newRow("a URL without a host") << QStringLiteral("postgresql://u:secret");
}

// Only the host's address forms open: anything else fails in Chinese, names no
// password, and leaves no file behind in the working folder.
void TestLateConnection::otherAddressFormsAreRefused()
{
    QFETCH(QString, address);
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder.path()));
    // Destroyed before the folder, so the process has left the folder by the time it is removed.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    ComPtr<IDispatch> connection = newConnection();
    Call open;
    invoke(open, connection.get(), QStringLiteral("Open"), DISPATCH_METHOD, {text(address)});
    QCOMPARE(open.hr, DISP_E_EXCEPTION);
    QVERIFY2(open.description().startsWith(QStringLiteral("无法打开数据库连接：")), qPrintable(open.description()));
    QVERIFY2(!open.description().contains(QStringLiteral("secret")), qPrintable(open.description()));
    // An address mistaken for a SQLite file name would have created a file of that name here.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(stateOf(connection.get()), int32_t(ado::adStateClosed));
}

QTEST_GUILESS_MAIN(TestLateConnection)
#include "tst_lateconnection.moc"
