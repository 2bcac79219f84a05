// The component's COM surface: the embedded type library and version record,
// registration, creation through the registry, unload accounting, and InitModule
// through its v-table and through IDispatch.

#include "component.h"
#include "sharedstate.h"
#include "testdb.h"

#include "ado/connectionobject.h"
#include "com/client.h"
#include "com/errorinfo.h"
#include "com/registry.h"
#include "data/feestore.h"
#include "data/mainconn.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "module/clsdll.h"
#include "module/exports.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <dlfcn.h>
#include <thread>

using component::newClsDll;
using testdb::Backend;

namespace {

// Set by the build. Registration loads the component from this file, while other tests call its
// exported functions directly.
const QString ComponentPath = QStringLiteral(FEELEDGER_COMPONENT_PATH);

// Records whether any window is shown while InitModule runs; once the fee list's
// first activation has filled its grid, notes the names it shows and closes it.
class ListWatcher : public QObject {
public:
    // InitModule blocks while its window is shown, so a watcher must exist before the call. It
    // then works from inside the call, by a filter on the whole application and a timer.
    ListWatcher()
    {
        qApp->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, &ListWatcher::poll);
        m_timer.start(10);
        // Starts the five second limit that poll uses, counted from construction and not from the
        // showing of the window.
        m_waiting.start();
    }
    ~ListWatcher() override { qApp->removeEventFilter(this); }

    bool shown = false;
    bool filled = false;
    QStringList names; // the name cells of the data rows

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Child widgets get Show events too; isWindow() leaves only top-level windows. The flag
        // stays set after the window has gone, so it can be read when the call is over.
        if (event->type() == QEvent::Show && object->isWidgetType() && static_cast<QWidget *>(object)->isWindow())
            shown = true;
        // Passes the event on, so watching changes nothing for the receiver.
        return false;
    }

private:
    void poll()
    {
        QWidget *window = QApplication::activeModalWidget();
        if (!window)
            return;
        const flexgrid::FlexGrid *grid = frmTariff::instance().Grid;
        // The header text appears with the fill, so its presence tells that the first activation
        // has done its work. Closing earlier would leave nothing to read.
        filled = grid->textMatrix(0, listcolumns::Code) == QStringLiteral("代码");
        // After five seconds the window is closed even without a fill. The call then returns with
        // filled still false, and the test fails instead of hanging.
        if (!filled && m_waiting.elapsed() < 5000)
            return;
        // Row 0 holds the header.
        for (int row = 1; row < grid->rows(); ++row)
            names << grid->textMatrix(row, listcolumns::Name);
        // Ends the modal loop, which lets InitModule return to the test.
        window->close();
    }

    QTimer m_timer;
    QElapsedTimer m_waiting;
};

// The text of the error that loading the list on an unopened connection raises.
QString unopenedConnectionError()
{
    // Without a main connection the load sets up a new one that is not open, and reading through
    // it raises the error wanted here.
    MdlTariff::SetMainConn({});
    try {
        ado::Recordset records;
        feestore::openList(records);
    } catch (const ado::Error &error) {
        // The failed load left its unopened connection in place; this removes it, so the caller
        // starts without one.
        MdlTariff::SetMainConn({});
        return error.message();
    }
    // Reached if no error came; the empty text then means that the expected failure did not
    // happen.
    return QString();
}

// A dispatch object that claims _Connection but hands out a null pointer for it.
class NullAnswer final : public com::NoLateBinding<com::Object<IDispatch>> {
public:
    static ComPtr<IDispatch> create() { return ComPtr<IDispatch>::adopt(new NullAnswer); }
    HRESULT QueryInterface(const IID &iid, void **object) override
    {
        if (object && iid == ado::IID__Connection) {
            *object = nullptr;
            return S_OK;
        }
        return com::NoLateBinding<com::Object<IDispatch>>::QueryInterface(iid, object);
    }

private:
    ~NullAnswer() = default;
};

// An object passed as MeConn that is no connection, as wrongConnection() names it.
enum class WrongConnection { None, AnotherComponent, NullAnswer };
ComPtr<IDispatch> wrongConnection(WrongConnection kind)
{
    switch (kind) {
    case WrongConnection::AnotherComponent:
        return component::newClsDll();
    case WrongConnection::NullAnswer:
        return NullAnswer::create();
    case WrongConnection::None:
        break;
    }
    return {};
}

// The current reference count of an object, read without changing it.
uint32_t referencesOf(IUnknown *object)
{
    // Release returns the count after its own decrement, which is the count from before the
    // AddRef: 2 goes to 3 and back, and 2 is returned.
    object->AddRef();
    return object->Release();
}

// Index 0 is Path, 1 is StrXml and 2 is MeConn. The structure from params() points into this
// object, so the object must stay alive and in place until Invoke has returned.
struct Arguments {
    VARIANT values[3]; // reverse order, as Invoke takes them
    DISPPARAMS params() { return DISPPARAMS{values, nullptr, 3, 0}; }
};

// A name as GetIDsOfNames takes it, in text's own characters.
LPOLESTR olestr(QString &text)
{
    // QChar and OLECHAR are both 16-bit units, so no copy is made. The pointer is good only while
    // the string lives and is not changed.
    return reinterpret_cast<LPOLESTR>(text.data());
}

// Entry `slot` of an interface's v-table, as a client that knows only the binary
// layout calls it: the object's first word points to an array of functions that
// take the interface pointer first.
template <typename Function>
Function vtableEntry(void *object, int slot)
{
    // Slots count from 0. Slots 0 to 2 belong to IUnknown and 3 to 6 to IDispatch, which leaves 7
    // for InitModule as the first method of the component's own interface.
    void **vtable = *static_cast<void ***>(object);
    return reinterpret_cast<Function>(vtable[slot]);
}

// Any text other than "ClsDll" gives a database connection. The temporary pointer is released on
// return, and the result keeps the object alive by its own reference.
ComPtr<IDispatch> dispatchOf(const QString &kind)
{
    if (kind == QStringLiteral("ClsDll"))
        return newClsDll().queryInterface<IDispatch>(IID_IDispatch);
    return ado::Connection::create().queryInterface<IDispatch>(IID_IDispatch);
}

} // namespace

class TestModule : public SharedStateFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void typeLibraryIsEmbedded();
    void versionRecordIsEmbedded();
    void typeLibraryFormatErrors_data();
    void typeLibraryFormatErrors();
    void registrationFailsOnAnUnwritableRegistry();
    void registrationRoundTrip();
    void creationByProgId();
    void creationFailures_data();
    void creationFailures();
    void aggregationIsRefused();
    void unloadWaitsForObjectsAndLocks();

    void nullConnectionFailsWithTheDatabaseError();
    void callFromAnotherThreadFailsClearly();
    void nestedCallIsRefusedAndChangesNothing();
    void objectWithoutConnectionIsTypeMismatch_data();
    void objectWithoutConnectionIsTypeMismatch();
    void secondCallReadsThroughSecondConnection_data();
    void secondCallReadsThroughSecondConnection();
    void invokeAcceptsArgumentForms_data();
    void invokeAcceptsArgumentForms();
    void invokeIgnoresStrXmlAndPath_data();
    void invokeIgnoresStrXmlAndPath();
    void invokeRejectsBadArguments_data();
    void invokeRejectsBadArguments();
    void invokeReportsFailureAsException();
    void errorInfoBelongsToItsCall_data();
    void errorInfoBelongsToItsCall();
    void lookUpRefusals_data();
    void lookUpRefusals();
    void otherInterfaceIdIsRefused_data();
    void otherInterfaceIdIsRefused();
    void namesAreFoundInAnyCase();
    void vtableHasTheStandardOrder_data();
    void vtableHasTheStandardOrder();

private:
    QTemporaryDir m_folder;
    ComPtr<ado::Connection> m_listed; // a database with one fee item, "挂号费"
};

void TestModule::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Must happen before any test touches the registry, because the path of the registry file
    // comes from this variable.
    qputenv("FEELEDGER_REGISTRY", m_folder.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    // Made once and used by several tests, which rely on it holding exactly this one fee; a test
    // that needs other records makes its own database.
    m_listed = testdb::freshDatabase(Backend::Sqlite);
    testdb::insertFee(m_listed.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")});
}

void TestModule::init()
{
    // Runs before each test and each data row, so none of them finds the registrations of an
    // earlier one.
    QFile::remove(com::registry::filePath());
    // Called only to discard an error text left by an earlier test.
    takeErrorDescription();
}

void TestModule::typeLibraryIsEmbedded()
{
    QString error;
    const std::optional<com::TypeLibrary> library = com::readTypeLibrary(LIBID_Feeledger, &error);
    QVERIFY2(library, qPrintable(error));
    QCOMPARE(library->name, QStringLiteral("Feeledger"));
    QCOMPARE(library->version, QStringLiteral("1.0"));
    QCOMPARE(library->lcid, 0u);
    // Hosts and registries refer to these identifiers: they never change.
    QCOMPARE(com::guidToString(library->libid), QStringLiteral("{B4E5FD6E-56F6-49C4-8A32-87455163A425}"));

    const com::InterfaceInfo *clsDll = library->findInterface(QStringLiteral("_ClsDll"));
    QVERIFY(clsDll);
    QCOMPARE(com::guidToString(clsDll->iid), QStringLiteral("{9EF75828-B4CC-47F0-A0A1-A0B4AF0B1939}"));
    // Ties the embedded library, the fixed text above and the constant the code is compiled with
    // to the same identifier; a change to one of them alone fails here.
    QCOMPARE(clsDll->iid, IID__ClsDll);
    QCOMPARE(clsDll->base, QStringLiteral("IDispatch"));
    for (const char *flag : {"hidden", "dual", "nonextensible", "oleautomation"})
        QVERIFY2(clsDll->flags.contains(QLatin1String(flag)), flag);
    QCOMPARE(clsDll->methods.size(), 1);
    const com::MethodInfo &initModule = clsDll->methods.first();
    QCOMPARE(initModule.name, QStringLiteral("InitModule"));
    QCOMPARE(initModule.dispId, DISPID(0x60030000));
    QCOMPARE(initModule.dispId, DISPID_InitModule());
    // The three methods of IUnknown and the four of IDispatch take slots 0 to 6, so the first own
    // method is number 7.
    QCOMPARE(initModule.vtableSlot, 7);
    QStringList params;
    // Flattens each parameter into one line of name, type and flags, so that a single comparison
    // covers their order and number as well.
    for (const com::ParamInfo &param : initModule.params)
        params << param.name + u' ' + param.type + u' ' + param.flags.join(u',');
    QCOMPARE(params, QStringList({QStringLiteral("MeConn IDispatch** in,out"), QStringLiteral("StrXml BSTR* in,out"),
                                  QStringLiteral("Path BSTR in"), QStringLiteral("result VARIANT* out,retval")}));

    const com::CoClassInfo *coclass = library->findCoClass(QStringLiteral("ClsDll"));
    QVERIFY(coclass);
    QCOMPARE(com::guidToString(coclass->clsid), QStringLiteral("{4AAB4717-C2E5-4A5F-B7B7-F6AA3F48B5E0}"));
    QCOMPARE(coclass->clsid, CLSID_ClsDll);
    QCOMPARE(coclass->defaultInterface, QStringLiteral("_ClsDll"));
    QVERIFY(coclass->flags.contains(QStringLiteral("cancreate")));
    QVERIFY(coclass->clsid != clsDll->iid && coclass->clsid != library->libid);
}

void TestModule::versionRecordIsEmbedded()
{
    const std::optional<QMap<QString, QString>> record = com::readVersionRecord(LIBID_Feeledger);
    QVERIFY(record);
    QCOMPARE(record->value(QStringLiteral("FileVersion")), QStringLiteral("1.00"));
    QCOMPARE(record->value(QStringLiteral("ProductVersion")), QStringLiteral("1.00"));
    QCOMPARE(record->value(QStringLiteral("ProductName")), QStringLiteral("Feeledger"));
    QCOMPARE(record->value(QStringLiteral("InternalName")), QStringLiteral("Feeledger"));
    // Compared with the name of the file that was built, so the record has to follow when the
    // library is renamed.
    QCOMPARE(record->value(QStringLiteral("OriginalFilename")), QFileInfo(ComponentPath).fileName());
    // This entry counts by being there, and its value is empty. value() gives an empty string for
    // a missing key too, so the comparison below would not notice its absence.
    QVERIFY(record->contains(QStringLiteral("OLESelfRegister")));
    QCOMPARE(record->value(QStringLiteral("OLESelfRegister")), QString());
}

void TestModule::typeLibraryFormatErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    // The fields that are right in each row, so that what is wrong lies in the ones written in
    // front of them.
    const QByteArray rest = R"("version": "1.0", "lcid": 0, "interfaces": [], "coclasses": [])";
    QTest::newRow("field missing") << QByteArray("{\"libid\": \"{B4E5FD6E-56F6-49C4-8A32-87455163A425}\", " + rest
                                                 + "}")
                                   << QStringLiteral("类型库缺少“name”");
    // There is no libid here either, but the name is looked at first, so the message is about the
    // name.
    QTest::newRow("not a string") << QByteArray("{\"name\": 1, " + rest + "}")
                                  << QStringLiteral("类型库中的“name”不是字符串");
    QTest::newRow("not a GUID") << QByteArray("{\"name\": \"X\", \"libid\": \"B4E5\", " + rest + "}")
                                << QStringLiteral("类型库中的“libid”不是 GUID");
}

void TestModule::typeLibraryFormatErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    QString error;
    // A refused library gives no value, and the reason goes to the second argument.
    QVERIFY(!com::TypeLibrary::fromJson(json, &error));
    QCOMPARE(error, reason);
}

void TestModule::registrationFailsOnAnUnwritableRegistry()
{
    // A path that runs through an ordinary file cannot be opened whatever rights the user has, so
    // the test also works for a privileged account.
    const QString blocker = m_folder.filePath(QStringLiteral("a-file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray registry = qgetenv("FEELEDGER_REGISTRY");
    const QString unwritable = blocker + QStringLiteral("/registry.ini"); // its folder is a file
    qputenv("FEELEDGER_REGISTRY", unwritable.toLocal8Bit());
    const HRESULT hr = DllRegisterServer();
    const QString description = takeErrorDescription();
    // Restored before the checks, since a failing check leaves the function and the later tests
    // would go on with the unusable path.
    qputenv("FEELEDGER_REGISTRY", registry);
    QCOMPARE(hr, SELFREG_E_CLASS);
    QCOMPARE(description, QStringLiteral("无法写入注册表文件 ") + unwritable);
}

void TestModule::registrationRoundTrip()
{
    // Another server's entry must survive both directions.
    const CLSID otherClass = *com::guidFromString(u"{0A1B2C3D-0000-4000-8000-000000000001}");
    QVERIFY(com::registry::writeClass({otherClass, QStringLiteral("Thing"), QStringLiteral("Other.Thing"),
                                       QStringLiteral("/nowhere/libother.so"), QStringLiteral("Apartment"), GUID{},
                                       QStringLiteral("1.0")},
                                      nullptr));
    // So must another version of the type library; an earlier registration's ProgID,
    // spelled otherwise, is replaced.
    QVERIFY(com::registry::writeTypeLib({LIBID_Feeledger, QStringLiteral("0.9"), QStringLiteral("Feeledger"), 0,
                                         QStringLiteral("/nowhere/old.so")},
                                        nullptr));
    QVERIFY(com::registry::writeClass({CLSID_ClsDll, QStringLiteral("ClsDll"), QStringLiteral("feeledger.clsdll"),
                                       QStringLiteral("/nowhere/old.so"), QStringLiteral("Apartment"), LIBID_Feeledger,
                                       QStringLiteral("1.0")},
                                      nullptr));

    // Through the library itself: the path it writes is that of the library it runs in.
    QCOMPARE(com::registerServerLibrary(ComponentPath), S_OK);
    const com::TypeLibrary library = *com::readTypeLibrary(LIBID_Feeledger);
    QCOMPARE(com::registry::findProgId(QStringLiteral("feeledger.clsdll")), std::optional<CLSID>(CLSID_ClsDll));
    const std::optional<com::registry::ClassEntry> entry = com::registry::findClass(CLSID_ClsDll);
    QVERIFY(entry);
    QCOMPARE(entry->progId, QStringLiteral("Feeledger.ClsDll"));
    QCOMPARE(entry->serverPath, QFileInfo(ComponentPath).canonicalFilePath());
    QCOMPARE(entry->threadingModel, QStringLiteral("Apartment"));
    QCOMPARE(entry->typeLib, library.libid);
    const std::optional<com::registry::TypeLibEntry> typeLib =
        com::registry::findTypeLib(library.libid, QStringLiteral("1.0"));
    QVERIFY(typeLib);
    QCOMPARE(typeLib->name, QStringLiteral("Feeledger"));
    QCOMPARE(typeLib->path, entry->serverPath);
    QVERIFY(com::registry::findInterface(IID__ClsDll));

    QCOMPARE(DllUnregisterServer(), S_OK);
    QVERIFY(!com::registry::findProgId(QStringLiteral("Feeledger.ClsDll")));
    QVERIFY(!com::registry::findClass(CLSID_ClsDll));
    QVERIFY(!com::registry::findTypeLib(library.libid, QStringLiteral("1.0")));
    QVERIFY(!com::registry::findInterface(IID__ClsDll));
    QCOMPARE(com::registry::findProgId(QStringLiteral("Other.Thing")), std::optional<CLSID>(otherClass));
    QVERIFY(com::registry::findClass(otherClass));
    QVERIFY(com::registry::findTypeLib(LIBID_Feeledger, QStringLiteral("0.9")));

    CLSID found{};
    QCOMPARE(CLSIDFromProgID(u"Feeledger.ClsDll", &found), CO_E_CLASSSTRING);
    QCOMPARE(DllUnregisterServer(), S_OK); // nothing left to remove
}

void TestModule::creationByProgId()
{
    QCOMPARE(com::registerServerLibrary(ComponentPath), S_OK);
    ComPtr<IDispatch> object;
    QCOMPARE(com::createInstance(QStringLiteral("Feeledger.ClsDll"), IID_IDispatch,
                                 reinterpret_cast<void **>(object.put())),
             S_OK);
    QVERIFY(object);
    ComPtr<_ClsDll> dual = object.queryInterface<_ClsDll>(IID__ClsDll);
    QVERIFY(dual);
    // _ClsDll derives from IDispatch and the object has one v-table for both, so asking for either
    // interface gives the same address.
    QCOMPARE(static_cast<IDispatch *>(dual.get()), object.get());

    ComPtr<IUnknown> byClsid;
    // The creating function takes a CLSID in braces in place of a ProgID.
    QCOMPARE(com::createInstance(com::guidToString(CLSID_ClsDll), IID_IUnknown,
                                 reinterpret_cast<void **>(byClsid.put())),
             S_OK);
    QVERIFY(byClsid);
}

void TestModule::creationFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("libraryPath"); // registered for the name; "" registers nothing
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QString>("reason"); // a part of the error's description

    // Finds the file of the Qt core library through one of its functions. It is a real library
    // that loads, but it has no COM exports.
    Dl_info qtCore{};
    dladdr(reinterpret_cast<const void *>(&qVersion), &qtCore);
    // The rows fail one step further each time: the name is unknown, the class has no entry, the
    // file does not exist, and the file loads but lacks the entry point.
    QTest::newRow("unknown ProgID") << QStringLiteral("No.Such.Class") << QString() << CO_E_CLASSSTRING
                                    << QStringLiteral("ProgID No.Such.Class 未在");
    QTest::newRow("unregistered CLSID") << QStringLiteral("{00000000-1111-2222-3333-444444444444}") << QString()
                                        << REGDB_E_CLASSNOTREG << QStringLiteral("中注册为进程内服务器");
    QTest::newRow("missing library") << QStringLiteral("Other.Thing") << QStringLiteral("/nowhere/libother.so")
                                     << CO_E_DLLNOTFOUND << QStringLiteral("服务器库 /nowhere/libother.so 不存在");
    QTest::newRow("library without exports")
        << QStringLiteral("Other.Thing") << QString::fromLocal8Bit(qtCore.dli_fname) << CO_E_ERRORINDLL
        << QStringLiteral("没有导出函数 DllGetClassObject");
}

void TestModule::creationFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, libraryPath);
    QFETCH(HRESULT, expected);
    QFETCH(QString, reason);
    // With the component registered the registry is not empty, so a failure concerns the name
    // asked for and not a missing file.
    QCOMPARE(com::registerServerLibrary(ComponentPath), S_OK);
    // Only the last two rows give a path. Their entry is complete, so the lookup succeeds and the
    // failure comes from loading the library.
    if (!libraryPath.isEmpty())
        QVERIFY(com::registry::writeClass({*com::guidFromString(u"{0A1B2C3D-0000-4000-8000-000000000002}"),
                                           QStringLiteral("Thing"), name, libraryPath, QStringLiteral("Apartment"),
                                           GUID{}, QStringLiteral("1.0")},
                                          nullptr));
    ComPtr<IUnknown> object;
    QCOMPARE(com::createInstance(name, IID_IUnknown, reinterpret_cast<void **>(object.put())), expected);
    QVERIFY(!object);
    const QString description = takeErrorDescription();
    QVERIFY2(description.contains(reason), qPrintable(description));
}

void TestModule::aggregationIsRefused()
{
    ComPtr<IClassFactory> factory;
    QCOMPARE(DllGetClassObject(CLSID_ClsDll, IID_IClassFactory, reinterpret_cast<void **>(factory.put())), S_OK);
    ComPtr<_ClsDll> outer = newClsDll();
    // Starts as a pointer that is not null, so the null found afterwards must have been written by
    // CreateInstance. The value is never followed.
    void *object = reinterpret_cast<void *>(1);
    // An outer object that is not null asks for aggregation, which the factory refuses.
    QCOMPARE(factory->CreateInstance(outer.get(), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    QCOMPARE(object, nullptr);

    ComPtr<IClassFactory> other;
    const CLSID unknown = *com::guidFromString(u"{0A1B2C3D-0000-4000-8000-000000000003}");
    QCOMPARE(DllGetClassObject(unknown, IID_IClassFactory, reinterpret_cast<void **>(other.put())),
             CLASS_E_CLASSNOTAVAILABLE);
}

void TestModule::unloadWaitsForObjectsAndLocks()
{
    // Holds only if the tests before this one released all their objects; an object kept by one of
    // them would make this line fail.
    QCOMPARE(DllCanUnloadNow(), S_OK);
    ComPtr<_ClsDll> first = newClsDll();
    ComPtr<_ClsDll> second = newClsDll();
    QVERIFY(first && second);
    // One live object is enough to keep the library loaded: the answer turns to S_OK only after
    // the second one has gone as well.
    QCOMPARE(DllCanUnloadNow(), S_FALSE);
    first.reset();
    QCOMPARE(DllCanUnloadNow(), S_FALSE);
    second.reset();
    QCOMPARE(DllCanUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    QCOMPARE(DllGetClassObject(CLSID_ClsDll, IID_IClassFactory, reinterpret_cast<void **>(factory.put())), S_OK);
    QCOMPARE(DllCanUnloadNow(), S_OK); // a class factory alone holds nothing
    // A lock keeps the library loaded without any object, and each lock needs its own unlock.
    QCOMPARE(factory->LockServer(true), S_OK);
    QCOMPARE(DllCanUnloadNow(), S_FALSE);
    QCOMPARE(factory->LockServer(false), S_OK);
    QCOMPARE(DllCanUnloadNow(), S_OK);
}

void TestModule::nullConnectionFailsWithTheDatabaseError()
{
    const QString expected = unopenedConnectionError();
    QVERIFY(!expected.isEmpty());
    // A working connection is put in place first. If a null argument left it there, the list would
    // open with its fee instead of failing.
    testdb::makeMainConn(m_listed.get()); // replaced by the empty reference

    ComPtr<_ClsDll> object = newClsDll();
    IDispatch *meConn = nullptr;
    BSTR strXml = nullptr;
    // Starts with a number, so an empty result proves that the call wrote to it even though it
    // failed.
    VARIANT result = variantFromI4(7);
    ListWatcher watcher;
    const HRESULT hr = object->InitModule(&meConn, &strXml, nullptr, &result);
    QVERIFY(FAILED(hr));
    QCOMPARE(takeErrorDescription(), expected);
    QCOMPARE(result.vt, VT_EMPTY);
    QVERIFY(!watcher.shown);
    QVERIFY(!frmTariff::instance().isVisible());
    // The load put a new, unopened connection in place of the empty one.
    QVERIFY(MdlTariff::HasMainConn());
    QVERIFY(MdlTariff::MainConn() != m_listed.get());
    QVERIFY(!MdlTariff::MainConn()->isOpen());
}

// The windows can live on the application's thread only: a call from another
// thread fails with a message instead of building them there.
void TestModule::callFromAnotherThreadFailsClearly()
{
    ComPtr<_ClsDll> object = newClsDll();
    HRESULT hr = S_OK;
    QString description;
    VARTYPE resultType = VT_NULL;
    ListWatcher watcher;
    std::thread caller([&] {
        ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
        IDispatch *meConn = connection.get();
        BSTR strXml = nullptr;
        VARIANT result;
        hr = object->InitModule(&meConn, &strXml, nullptr, &result);
        description = takeErrorDescription();
        resultType = result.vt;
        MdlTariff::SetMainConn({});
    });
    caller.join();
    QCOMPARE(hr, RPC_E_WRONG_THREAD);
    QCOMPARE(description,
             QStringLiteral("InitModule 不是在宿主 Qt 应用程序的线程上调用的；收费列表只能在该线程上显示"));
    QCOMPARE(resultType, VARTYPE(VT_EMPTY));
    QVERIFY(!watcher.shown);
}

// A call made from the list's own event loop (a host's timer) while the list is
// open: refused, and the open list keeps its connection.
void TestModule::nestedCallIsRefusedAndChangesNothing()
{
    ComPtr<ado::Connection> shown = testdb::freshDatabase(Backend::Sqlite);
    ComPtr<ado::Connection> other = testdb::sameDatabase(Backend::Sqlite);
    ComPtr<_ClsDll> object = newClsDll();
    HRESULT nested = S_OK;
    QString description;
    ado::_Connection *heldDuringTheCall = nullptr;
    QTimer whileOpen;
    connect(&whileOpen, &QTimer::timeout, qApp, [&] {
        QWidget *list = QApplication::activeModalWidget();
        if (!list)
            return;
        whileOpen.stop();
        IDispatch *otherConn = other.get();
        BSTR strXml = nullptr;
        VARIANT result;
        nested = object->InitModule(&otherConn, &strXml, nullptr, &result);
        description = takeErrorDescription();
        heldDuringTheCall = MdlTariff::MainConn();
        list->close();
    });
    whileOpen.start(10);
    IDispatch *meConn = shown.get();
    BSTR strXml = nullptr;
    VARIANT result;
    QCOMPARE(object->InitModule(&meConn, &strXml, nullptr, &result), S_OK);
    QCOMPARE(nested, E_ILLEGAL_METHOD_CALL);
    QCOMPARE(description, QStringLiteral("收费列表已经打开：请先关闭它，再调用 InitModule"));
    QCOMPARE(heldDuringTheCall, static_cast<ado::_Connection *>(shown.get()));
}

Q_DECLARE_METATYPE(WrongConnection)

void TestModule::objectWithoutConnectionIsTypeMismatch_data()
{
    QTest::addColumn<WrongConnection>("kind");
    QTest::newRow("another component") << WrongConnection::AnotherComponent;
    QTest::newRow("_Connection answered with null") << WrongConnection::NullAnswer;
}

void TestModule::objectWithoutConnectionIsTypeMismatch()
{
    QFETCH(WrongConnection, kind);
    testdb::makeMainConn(m_listed.get());
    ComPtr<_ClsDll> object = newClsDll();
    ComPtr<IDispatch> notAConnection = wrongConnection(kind);
    IDispatch *meConn = notAConnection.get();
    BSTR strXml = nullptr;
    VARIANT result;
    VariantInit(&result);
    ListWatcher watcher;
    QCOMPARE(object->InitModule(&meConn, &strXml, nullptr, &result), DISP_E_TYPEMISMATCH);
    QCOMPARE(takeErrorDescription(), QStringLiteral("类型不匹配：MeConn 不是 ADO 连接（_Connection）"));
    QCOMPARE(result.vt, VT_EMPTY);
    QVERIFY(!watcher.shown);
    QCOMPARE(MdlTariff::MainConn(), static_cast<ado::_Connection *>(m_listed.get()));
    QCOMPARE(meConn, notAConnection.get());
}

void TestModule::secondCallReadsThroughSecondConnection_data()
{
    testdb::addBackendColumn();
}

void TestModule::secondCallReadsThroughSecondConnection()
{
    const Backend backend = testdb::currentBackend();
    ComPtr<ado::Connection> first = testdb::freshDatabase(backend);
    testdb::insertFee(first.get(), {1, QStringLiteral("GHF"), QStringLiteral("挂号费")});
    // A second connection to the same database: what is inserted through the first one can be read
    // through this one.
    ComPtr<ado::Connection> second = testdb::sameDatabase(backend);
    // Noted before the first call, so that later counts show just what the component holds.
    const uint32_t firstReferences = referencesOf(first.get());
    ComPtr<_ClsDll> object = newClsDll();
    BSTR strXml = nullptr;
    VARIANT result;

    IDispatch *meConn = first.get();
    {
        // Each call has its own watcher in its own block, so the names start empty and two
        // watchers never run at once.
        ListWatcher watcher;
        QCOMPARE(object->InitModule(&meConn, &strXml, nullptr, &result), S_OK);
        QVERIFY(watcher.filled);
        QCOMPARE(watcher.names, QStringList{QStringLiteral("挂号费")});
    }
    QCOMPARE(referencesOf(first.get()), firstReferences + 1); // MainConn keeps it after the call

    // Makes the two lists differ, so the second one cannot be a leftover of the first. GHF sorts
    // before ZCF, which gives the order expected below.
    testdb::insertFee(first.get(), {2, QStringLiteral("ZCF"), QStringLiteral("诊查费")});
    first->close(); // from now on only the second connection can read the table
    meConn = second.get();
    {
        ListWatcher watcher;
        QCOMPARE(object->InitModule(&meConn, &strXml, nullptr, &result), S_OK);
        QVERIFY(watcher.filled);
        QCOMPARE(watcher.names, QStringList({QStringLiteral("挂号费"), QStringLiteral("诊查费")}));
    }
    QCOMPARE(result.vt, VT_EMPTY);
    // Taking the second connection released the first, so its count is back where it was.
    QCOMPARE(referencesOf(first.get()), firstReferences);
    QCOMPARE(MdlTariff::MainConn(), static_cast<ado::_Connection *>(second.get()));
}

Q_DECLARE_METATYPE(VARTYPE)

void TestModule::invokeAcceptsArgumentForms_data()
{
    QTest::addColumn<VARTYPE>("connectionType");
    QTest::addColumn<VARTYPE>("xmlType");
    QTest::addColumn<QString>("text"); // StrXml and Path; "<null>" for null strings

    QTest::newRow("by reference, null strings")
        << VARTYPE(VT_DISPATCH | VT_BYREF) << VARTYPE(VT_BSTR | VT_BYREF) << QStringLiteral("<null>");
    QTest::newRow("by reference, empty strings")
        << VARTYPE(VT_DISPATCH | VT_BYREF) << VARTYPE(VT_BSTR | VT_BYREF) << QStringLiteral("");
    // The strings hold markup, a path and SQL text, and the list must come out just as it does
    // with empty ones.
    QTest::newRow("by value, arbitrary strings")
        << VARTYPE(VT_DISPATCH) << VARTYPE(VT_BSTR) << QStringLiteral("<xml a=\"1\"/>;/tmp/../'; drop table ZK_FYXX");
    QTest::newRow("in a variant by reference")
        << VARTYPE(VT_VARIANT | VT_BYREF) << VARTYPE(VT_BSTR) << QStringLiteral("C:\\病人");
}

void TestModule::invokeAcceptsArgumentForms()
{
    QFETCH(VARTYPE, connectionType);
    QFETCH(VARTYPE, xmlType);
    QFETCH(QString, text);
    ComPtr<_ClsDll> object = newClsDll();
    IDispatch *meConn = m_listed.get();
    // Needed for the row that passes MeConn inside a variant; the other rows leave it unused.
    VARIANT inner;
    inner.vt = VT_DISPATCH;
    inner.pdispVal = meConn;
    BSTR strXml = text == QStringLiteral("<null>") ? nullptr : bstrFromQString(text);
    // Keeps the pointer itself, because a string replaced by an equal copy could not be told from
    // the original by its text.
    const BSTR strXmlBefore = strXml;

    Arguments arguments;
    // The type decides which member of the union is read, so each branch sets the one that belongs
    // to it. For VT_VARIANT | VT_BYREF that is the address of inner, which in turn holds the
    // connection.
    arguments.values[2].vt = connectionType;
    if (connectionType == (VT_DISPATCH | VT_BYREF))
        arguments.values[2].ppdispVal = &meConn;
    else if (connectionType == VT_DISPATCH)
        arguments.values[2].pdispVal = meConn;
    else
        arguments.values[2].pvarVal = &inner;
    arguments.values[1].vt = xmlType;
    if (xmlType & VT_BYREF)
        arguments.values[1].pbstrVal = &strXml;
    else
        arguments.values[1].bstrVal = strXml;
    arguments.values[0].vt = VT_BSTR;
    // Path uses the same string as StrXml, so there is just one string to free at the end.
    arguments.values[0].bstrVal = strXml;
    DISPPARAMS params = arguments.params();
    VARIANT result = variantFromI4(7);
    EXCEPINFO exception{};
    // Not a possible index with three arguments, so a value written by the call would stand out.
    uint32_t argumentError = 99;

    ListWatcher watcher;
    QCOMPARE(object->Invoke(DISPID_InitModule(), IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception,
                            &argumentError),
             S_OK);
    QCOMPARE(result.vt, VT_EMPTY);
    QVERIFY(watcher.filled);
    QCOMPARE(watcher.names, QStringList{QStringLiteral("挂号费")});
    QCOMPARE(meConn, static_cast<IDispatch *>(m_listed.get()));
    // The same pointer and, below, the same text: the call neither replaced the string nor wrote
    // into it.
    QCOMPARE(strXml, strXmlBefore);
    QCOMPARE(qstringFromBstr(strXml), text == QStringLiteral("<null>") ? QString() : text);
    QCOMPARE(MdlTariff::MainConn(), static_cast<ado::_Connection *>(m_listed.get()));
    // The string still belongs to the caller after the call. SysFreeString accepts null, so the
    // row with null strings needs no branch.
    SysFreeString(strXml);
}

void TestModule::invokeIgnoresStrXmlAndPath_data()
{
    QTest::addColumn<int>("position"); // in rgvarg: 1 StrXml, 0 Path
    QTest::addColumn<VARTYPE>("type");

    const std::pair<VARTYPE, const char *> types[] = {
        {VT_I4, "a number"},
        {VT_NULL, "null"},
        {VT_R8, "a double"},
        {VT_BOOL, "a boolean"},
        {VT_ERROR, "omitted"},
        {VT_DISPATCH, "an object"},
        {VT_UNKNOWN, "an IUnknown"},
        {VT_I4 | VT_BYREF, "a number by reference"},
        {VT_DISPATCH | VT_BYREF, "an object by reference"},
        {VT_VARIANT | VT_BYREF, "a number in a variant by reference"},
    };
    // Crosses the two positions with the ten types, which makes twenty rows with names such as
    // "StrXml a number" and "Path omitted".
    for (const auto &[position, argument] : {std::pair{1, "StrXml"}, std::pair{0, "Path"}}) {
        for (const auto &[type, form] : types)
            QTest::addRow("%s %s", argument, form) << position << type;
    }
}

// StrXml and Path play no part: any value, by value or by reference, is taken and left as it was.
void TestModule::invokeIgnoresStrXmlAndPath()
{
    QFETCH(int, position);
    QFETCH(VARTYPE, type);
    ComPtr<_ClsDll> object = newClsDll();
    ComPtr<_ClsDll> other = newClsDll();
    IDispatch *otherRef = other.get();
    // Taken before the object is passed, to show afterwards that the call neither kept nor dropped
    // a reference to it.
    const uint32_t otherReferences = referencesOf(otherRef);
    int32_t number = 5;
    VARIANT inner = variantFromI4(5);

    Arguments arguments;
    // The argument that is not under test stays Empty.
    for (VARIANT &value : arguments.values)
        VariantInit(&value);
    IDispatch *meConn = m_listed.get();
    arguments.values[2].vt = VT_DISPATCH | VT_BYREF;
    arguments.values[2].ppdispVal = &meConn;
    // A reference into the array, so what is filled in below is the argument that Invoke receives.
    VARIANT &tried = arguments.values[position];
    tried.vt = type;
    switch (type) {
    case VT_I4:
        tried.lVal = 5;
        break;
    case VT_R8:
        tried.dblVal = 2.5;
        break;
    case VT_BOOL:
        tried.boolVal = VARIANT_TRUE;
        break;
    case VT_ERROR:
        tried.scode = DISP_E_PARAMNOTFOUND;
        break; // an omitted optional argument
    case VT_DISPATCH:
        tried.pdispVal = otherRef;
        break;
    case VT_UNKNOWN:
        tried.punkVal = otherRef;
        break;
    case VT_I4 | VT_BYREF:
        tried.plVal = &number;
        break;
    case VT_DISPATCH | VT_BYREF:
        tried.ppdispVal = &otherRef;
        break;
    case VT_VARIANT | VT_BYREF:
        tried.pvarVal = &inner;
        break;
    // VT_NULL has no value to set.
    default:
        break;
    }
    // A plain copy of type and value for comparison after the call; it takes no reference to an
    // object inside.
    const VARIANT before = tried;
    DISPPARAMS params = arguments.params();
    VARIANT result = variantFromI4(7);
    EXCEPINFO exception{};
    uint32_t argumentError = 99;

    ListWatcher watcher;
    QCOMPARE(object->Invoke(DISPID_InitModule(), IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception,
                            &argumentError),
             S_OK);
    QCOMPARE(result.vt, VT_EMPTY);
    QVERIFY(watcher.filled);
    QCOMPARE(watcher.names, QStringList{QStringLiteral("挂号费")});
    // Still the starting value, since no argument was refused.
    QCOMPARE(argumentError, 99u);
    QCOMPARE(tried.vt, before.vt);
    QCOMPARE(tried.plVal, before.plVal); // the whole value word
    // What the by-reference forms point to must be unchanged as well, not just the pointers.
    QCOMPARE(number, 5);
    QCOMPARE(inner.vt, VARTYPE(VT_I4));
    QCOMPARE(inner.lVal, 5);
    QCOMPARE(otherRef, static_cast<IDispatch *>(other.get()));
    QCOMPARE(referencesOf(otherRef), otherReferences);
    QCOMPARE(meConn, static_cast<IDispatch *>(m_listed.get()));
}

void TestModule::invokeRejectsBadArguments_data()
{
    QTest::addColumn<int>("argumentCount");
    QTest::addColumn<int>("badArgument"); // index into rgvarg given a wrong type; -1 none
    QTest::addColumn<DISPID>("member");
    QTest::addColumn<int>("namedCount"); // how many of the arguments, from the first of rgvarg, go by name
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<WrongConnection>("wrongMeConn"); // passed as MeConn, by reference

    QTest::newRow("MeConn another component")
        << 3 << 2 << DISPID_InitModule() << 0 << DISP_E_TYPEMISMATCH << WrongConnection::AnotherComponent;
    QTest::newRow("MeConn answering _Connection with null")
        << 3 << 2 << DISPID_InitModule() << 0 << DISP_E_TYPEMISMATCH << WrongConnection::NullAnswer;
    QTest::newRow("two arguments") << 2 << -1 << DISPID_InitModule() << 0 << DISP_E_BADPARAMCOUNT
                                   << WrongConnection::None;
    QTest::newRow("four arguments") << 4 << -1 << DISPID_InitModule() << 0 << DISP_E_BADPARAMCOUNT
                                    << WrongConnection::None;
    QTest::newRow("MeConn a number") << 3 << 2 << DISPID_InitModule() << 0 << DISP_E_TYPEMISMATCH
                                     << WrongConnection::None;
    QTest::newRow("unknown member") << 3 << -1 << DISPID(DISPID_InitModule() + 1) << 0 << DISP_E_MEMBERNOTFOUND
                                    << WrongConnection::None;
    // Arguments go by position only: a name is not known, however right the rest is.
    QTest::newRow("one named argument") << 3 << -1 << DISPID_InitModule() << 1 << DISP_E_PARAMNOTFOUND
                                        << WrongConnection::None;
    QTest::newRow("all arguments named") << 3 << -1 << DISPID_InitModule() << 3 << DISP_E_PARAMNOTFOUND
                                         << WrongConnection::None;
}

void TestModule::invokeRejectsBadArguments()
{
    QFETCH(int, argumentCount);
    QFETCH(int, badArgument);
    QFETCH(DISPID, member);
    QFETCH(int, namedCount);
    QFETCH(HRESULT, expected);
    QFETCH(WrongConnection, wrongMeConn);
    testdb::makeMainConn(m_listed.get());
    ComPtr<_ClsDll> object = newClsDll();
    ComPtr<IDispatch> wrong = wrongConnection(wrongMeConn);
    IDispatch *meConn = wrong ? wrong.get() : m_listed.get();
    VARIANT values[4];
    for (VARIANT &value : values)
        VariantInit(&value);
    values[argumentCount - 1].vt = VT_DISPATCH | VT_BYREF;
    values[argumentCount - 1].ppdispVal = &meConn;
    if (badArgument >= 0 && !wrong)
        values[badArgument] = variantFromI4(1);
    DISPID names[] = {2, 1, 0}; // values[0] is Path, values[1] StrXml, values[2] MeConn
    DISPPARAMS params{values, namedCount > 0 ? names : nullptr, uint32_t(argumentCount), uint32_t(namedCount)};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    uint32_t argumentError = 99;

    ListWatcher watcher;
    QCOMPARE(object->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argumentError),
             expected);
    QVERIFY(!watcher.shown);
    if (badArgument >= 0)
        QCOMPARE(argumentError, uint32_t(badArgument));
}

void TestModule::invokeReportsFailureAsException()
{
    const QString expected = unopenedConnectionError();
    ComPtr<_ClsDll> object = newClsDll();
    Arguments arguments;
    for (VARIANT &value : arguments.values)
        VariantInit(&value); // MeConn Empty: no connection
    DISPPARAMS params = arguments.params();
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};

    // The return value says only that the method failed. The actual code and the text travel in
    // the EXCEPINFO. The last argument is null, as the caller may leave out the argument index.
    QCOMPARE(object->Invoke(DISPID_InitModule(), IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr),
             DISP_E_EXCEPTION);
    QVERIFY(FAILED(exception.scode));
    QCOMPARE(qstringFromBstr(exception.bstrDescription), expected);
    QCOMPARE(qstringFromBstr(exception.bstrSource), QStringLiteral("Feeledger.ClsDll"));
    QCOMPARE(result.vt, VT_EMPTY);
    // The strings in an EXCEPINFO pass to the caller, who has to free them.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
}

// A late-bound call on one of the objects a host creates by ProgID: the member found
// by name; a QVariant argument that is an int goes as VT_I4, a string as VT_BSTR and
// an invalid one as Empty, given first to last.
struct LateCall {
    HRESULT hr = E_FAIL;
    EXCEPINFO exception{};
    ~LateCall()
    {
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
    }
};

// Registers the component (each test starts with an empty registry) and creates progId.
ComPtr<IDispatch> createdByProgId(const QString &progId)
{
    ComPtr<IDispatch> object;
    if (FAILED(com::registerServerLibrary(ComponentPath)))
        return object;
    com::createInstance(progId, IID_IDispatch, reinterpret_cast<void **>(object.put()));
    return object;
}

void invokeByName(LateCall &call, IDispatch *object, QString member, uint16_t flags, const QVariantList &values)
{
    LPOLESTR names[] = {olestr(member)};
    DISPID id = DISPID_UNKNOWN;
    call.hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(call.hr))
        return;
    QList<VARIANT> arguments;
    for (const QVariant &value : values) {
        VARIANT argument;
        VariantInit(&argument);
        if (value.typeId() == QMetaType::Int)
            argument = variantFromI4(value.toInt());
        else if (value.typeId() == QMetaType::QString)
            argument = variantFromString(value.toString());
        arguments.prepend(argument);
    }
    DISPPARAMS params{arguments.data(), nullptr, uint32_t(arguments.size()), 0};
    VARIANT result;
    VariantInit(&result);
    call.hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, &call.exception, nullptr);
    VariantClear(&result);
    for (VARIANT &argument : arguments)
        VariantClear(&argument);
}

void TestModule::errorInfoBelongsToItsCall_data()
{
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("member");
    QTest::addColumn<uint16_t>("flags");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QString>("description"); // the thread's error info after the call, "" none

    const QString clsDll = QStringLiteral("Feeledger.ClsDll");
    const QString connection = QStringLiteral("ADODB.Connection");
    const uint16_t method = DISPATCH_METHOD;
    const QVariant empty;
    QTest::newRow("unknown name") << clsDll << QStringLiteral("Nope") << method << QVariantList() << DISP_E_UNKNOWNNAME
                                  << QString();
    QTest::newRow("too few arguments") << clsDll << QStringLiteral("InitModule") << method << QVariantList{empty}
                                       << DISP_E_BADPARAMCOUNT << QString();
    QTest::newRow("MeConn a number") << clsDll << QStringLiteral("InitModule") << method
                                     << QVariantList{1, empty, empty} << DISP_E_TYPEMISMATCH
                                     << QStringLiteral("类型不匹配：MeConn 不是 ADO 连接（_Connection）");
    QTest::newRow("connection: unknown name")
        << connection << QStringLiteral("Execute") << method << QVariantList() << DISP_E_UNKNOWNNAME << QString();
    QTest::newRow("connection: Close with an argument")
        << connection << QStringLiteral("Close") << method << QVariantList{empty} << DISP_E_BADPARAMCOUNT << QString();
    QTest::newRow("connection: State read") << connection << QStringLiteral("State") << uint16_t(DISPATCH_PROPERTYGET)
                                            << QVariantList() << S_OK << QString();
    QTest::newRow("connection: Open fails")
        << connection << QStringLiteral("Open") << method << QVariantList{QStringLiteral("/nonexistent-dir/fees.db")}
        << DISP_E_EXCEPTION << QStringLiteral("无法打开数据库连接");
}

// Whatever an earlier call left, a later call's error info is its own or none.
void TestModule::errorInfoBelongsToItsCall()
{
    QFETCH(QString, progId);
    QFETCH(QString, member);
    QFETCH(uint16_t, flags);
    QFETCH(QVariantList, arguments);
    QFETCH(HRESULT, expected);
    QFETCH(QString, description);
    ComPtr<IDispatch> object = createdByProgId(progId);
    QVERIFY(object);
    reportError(E_FAIL, QStringLiteral("test"), QStringLiteral("an earlier call's failure"));
    LateCall call;
    invokeByName(call, object.get(), member, flags, arguments);
    QCOMPARE(call.hr, expected);
    const QString left = takeErrorDescription();
    if (description.isEmpty())
        QCOMPARE(left, QString());
    else
        QVERIFY2(left.startsWith(description), qPrintable(left));
}

Q_DECLARE_METATYPE(IID)

void TestModule::lookUpRefusals_data()
{
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<IID>("riid");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<DISPID>("memberId"); // the first name's DISPID afterwards

    const QString clsDll = QStringLiteral("Feeledger.ClsDll");
    const QString connection = QStringLiteral("ADODB.Connection");
    const QStringList initModule{QStringLiteral("InitModule")};
    const QStringList close{QStringLiteral("Close")};
    QTest::newRow("component, another riid")
        << clsDll << initModule << IID_IDispatch << DISP_E_UNKNOWNINTERFACE << DISPID_UNKNOWN;
    QTest::newRow("connection, another riid")
        << connection << close << IID_IUnknown << DISP_E_UNKNOWNINTERFACE << DISPID_UNKNOWN;
    // Arguments go by position only: the member is found, a parameter's name is not.
    QTest::newRow("component, a parameter's name")
        << clsDll << QStringList{QStringLiteral("InitModule"), QStringLiteral("MeConn")} << IID_NULL
        << DISP_E_UNKNOWNNAME << DISPID_InitModule();
    QTest::newRow("connection, a parameter's name")
        << connection << QStringList{QStringLiteral("Open"), QStringLiteral("ConnectionString")} << IID_NULL
        << DISP_E_UNKNOWNNAME << DISPID(ado::DISPID_Open);
}

void TestModule::lookUpRefusals()
{
    QFETCH(QString, progId);
    QFETCH(QStringList, names);
    QFETCH(IID, riid);
    QFETCH(HRESULT, expected);
    QFETCH(DISPID, memberId);
    ComPtr<IDispatch> object = createdByProgId(progId);
    QVERIFY(object);
    QList<LPOLESTR> texts;
    for (QString &name : names)
        texts << olestr(name);
    QList<DISPID> ids(names.size(), 0);
    QCOMPARE(object->GetIDsOfNames(riid, texts.data(), uint32_t(texts.size()), 0, ids.data()), expected);
    QCOMPARE(ids.first(), memberId);
    for (qsizetype i = 1; i < ids.size(); ++i)
        QCOMPARE(ids[i], DISPID_UNKNOWN);
}

void TestModule::otherInterfaceIdIsRefused_data()
{
    QTest::addColumn<QString>("progId");
    QTest::newRow("component") << QStringLiteral("Feeledger.ClsDll");
    QTest::newRow("connection") << QStringLiteral("ADODB.Connection");
}

// riid is reserved and must be IID_NULL for the call as for the names.
void TestModule::otherInterfaceIdIsRefused()
{
    QFETCH(QString, progId);
    ComPtr<IDispatch> object = createdByProgId(progId);
    QVERIFY(object);
    QString member = progId.startsWith(u'F') ? QStringLiteral("InitModule") : QStringLiteral("Close");
    LPOLESTR names[] = {olestr(member)};
    DISPID id = 0;
    QCOMPARE(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    QCOMPARE(object->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
             DISP_E_UNKNOWNINTERFACE);
    QCOMPARE(takeErrorDescription(), QString());
}

void TestModule::namesAreFoundInAnyCase()
{
    ComPtr<_ClsDll> object = newClsDll();
    // The loop takes each name by value, because olestr needs a string it may hand out as
    // writable.
    for (QString name : {QStringLiteral("InitModule"), QStringLiteral("initmodule"), QStringLiteral("INITMODULE")}) {
        LPOLESTR names[] = {olestr(name)};
        DISPID id = 0;
        QCOMPARE(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        QCOMPARE(id, DISPID_InitModule());
    }
    // The beginning of a known name is not enough to find it.
    OLECHAR init[] = u"Init";
    LPOLESTR unknown[] = {init};
    DISPID id = 0;
    QCOMPARE(object->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // Started as 0, so the marker for an unknown name was written by the call.
    QCOMPARE(id, DISPID_UNKNOWN);
}

void TestModule::vtableHasTheStandardOrder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("slot");
    QTest::addColumn<HRESULT>("expected");

    // No type information is offered: every index is out of range.
    QTest::newRow("ClsDll 3 GetTypeInfoCount") << QStringLiteral("ClsDll") << 3 << S_OK;
    QTest::newRow("ClsDll 4 GetTypeInfo") << QStringLiteral("ClsDll") << 4 << DISP_E_BADINDEX;
    QTest::newRow("ClsDll 5 GetIDsOfNames") << QStringLiteral("ClsDll") << 5 << S_OK;
    QTest::newRow("ClsDll 6 Invoke") << QStringLiteral("ClsDll") << 6 << DISP_E_MEMBERNOTFOUND;
    // The expected failure identifies the method: it is what InitModule answers to an object that
    // is not a connection, and it comes without showing a window.
    QTest::newRow("ClsDll 7 InitModule") << QStringLiteral("ClsDll") << 7 << DISP_E_TYPEMISMATCH;
    QTest::newRow("Connection 3 GetTypeInfoCount") << QStringLiteral("Connection") << 3 << S_OK;
    QTest::newRow("Connection 4 GetTypeInfo") << QStringLiteral("Connection") << 4 << DISP_E_BADINDEX;
    // The connection is asked for the same name as the component's object but does not have it, so
    // the failure is the right answer here.
    QTest::newRow("Connection 5 GetIDsOfNames") << QStringLiteral("Connection") << 5 << DISP_E_UNKNOWNNAME;
    QTest::newRow("Connection 6 Invoke") << QStringLiteral("Connection") << 6 << DISP_E_MEMBERNOTFOUND;
}

// Each entry is called through the raw v-table with the arguments of the method that
// belongs there; its answer shows which method it is.
void TestModule::vtableHasTheStandardOrder()
{
    QFETCH(QString, kind);
    QFETCH(int, slot);
    QFETCH(HRESULT, expected);
    ComPtr<IDispatch> dispatch = dispatchOf(kind);
    QVERIFY(dispatch);
    // The object must be held by dispatch during the raw calls, because this plain pointer owns no
    // reference.
    void *self = dispatch.get();

    switch (slot) {
    case 3: {
        // Starts at 99, so the 0 below shows that the function took the second argument as its
        // output.
        uint32_t count = 99;
        QCOMPARE(vtableEntry<HRESULT (*)(void *, uint32_t *)>(self, slot)(self, &count), expected);
        QCOMPARE(count, 0u);
        break;
    }
    case 4: {
        // Starts as a pointer that is not null, so the function has to clear it even though it
        // fails.
        void *typeInfo = self;
        QCOMPARE(vtableEntry<HRESULT (*)(void *, uint32_t, LCID, void **)>(self, slot)(self, 0, 0, &typeInfo),
                 expected);
        QCOMPARE(typeInfo, nullptr);
        break;
    }
    case 5: {
        OLECHAR name[] = u"InitModule";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        using GetIDsOfNames = HRESULT (*)(void *, const IID &, LPOLESTR *, uint32_t, LCID, DISPID *);
        QCOMPARE(vtableEntry<GetIDsOfNames>(self, slot)(self, IID_NULL, names, 1, 0, &id), expected);
        QCOMPARE(id, kind == QStringLiteral("ClsDll") ? DISPID_InitModule() : DISPID_UNKNOWN);
        break;
    }
    case 6: {
        // A call without arguments to a member that neither object has. The refusal for the member
        // must come before any look at the arguments.
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        using Invoke =
            HRESULT (*)(void *, DISPID, const IID &, LCID, uint16_t, DISPPARAMS *, VARIANT *, EXCEPINFO *, uint32_t *);
        QCOMPARE(vtableEntry<Invoke>(self, slot)(self, DISPID(12345), IID_NULL, 0, DISPATCH_METHOD, &none, &result,
                                                 nullptr, nullptr),
                 expected);
        break;
    }
    case 7: {
        ComPtr<_ClsDll> notAConnection = newClsDll();
        IDispatch *meConn = notAConnection.get();
        BSTR strXml = nullptr;
        VARIANT result = variantFromI4(7);
        ListWatcher watcher;
        using InitModule = HRESULT (*)(void *, IDispatch **, BSTR *, BSTR, VARIANT *);
        // The arguments are typed as the method declares them, so an entry that has moved or
        // changed its parameters would give another answer.
        QCOMPARE(vtableEntry<InitModule>(self, slot)(self, &meConn, &strXml, nullptr, &result), expected);
        QCOMPARE(result.vt, VT_EMPTY);
        QVERIFY(!watcher.shown);
        // Discards the text of the expected refusal.
        takeErrorDescription();
        break;
    }
    default:
        // A row with a new slot number fails until it gets a case of its own, where otherwise it
        // would pass without calling anything.
        QFAIL("no such entry in the table");
    }
}

QTEST_MAIN(TestModule)
#include "tst_module.moc"
