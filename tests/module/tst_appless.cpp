// InitModule called by a host without a Qt application of its own: the component
// creates one, keeps it, and its windows run in it.

#include "testdb.h"

#include "com/errorinfo.h"
#include "data/mainconn.h"
#include "module/clsdll.h"
#include "module/exports.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

namespace {

// Goes through the exported class factory as a COM client does. If any step fails the result is an
// empty pointer, which the tests check for.
ComPtr<_ClsDll> newClsDll()
{
    ComPtr<IClassFactory> factory;
    DllGetClassObject(CLSID_ClsDll, IID_IClassFactory, reinterpret_cast<void **>(factory.put()));
    ComPtr<_ClsDll> object;
    if (factory)
        factory->CreateInstance(nullptr, IID__ClsDll, reinterpret_cast<void **>(object.put()));
    return object;
}

} // namespace

// The order of the slots matters: the first needs a process without an application object, and the
// second leaves one in place for good.
class tst_Appless : public QObject {
    Q_OBJECT

private slots:
    void withoutDisplayTheCallFailsInsteadOfEndingTheHost();
    void componentCreatesAndKeepsTheApplication();
};

void tst_Appless::withoutDisplayTheCallFailsInsteadOfEndingTheHost()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // Qt picks its display from these variables, so with all three gone it finds none.
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    ComPtr<_ClsDll> object = newClsDll();
    QVERIFY(object);
    ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    IDispatch *meConn = connection.get();
    BSTR strXml = nullptr;
    VARIANT result;
    const HRESULT hr = object->InitModule(&meConn, &strXml, nullptr, &result);
    // Taken right after the call, before anything else can replace it.
    const QString description = takeErrorDescription();
    qputenv("QT_QPA_PLATFORM", platform);
    // Setting an empty value would define a variable that was not there before.
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    QVERIFY(FAILED(hr));
    QCOMPARE(description,
             QStringLiteral("没有显示器：请设置 DISPLAY 或 WAYLAND_DISPLAY（或 QT_QPA_PLATFORM）以显示收费列表"));
    QCOMPARE(result.vt, VARTYPE(VT_EMPTY));
    QVERIFY(!QCoreApplication::instance());
    MdlTariff::SetMainConn({});
}

void tst_Appless::componentCreatesAndKeepsTheApplication()
{
    QVERIFY(!QCoreApplication::instance());
    ComPtr<_ClsDll> object = newClsDll();
    QVERIFY(object);
    IDispatch *meConn = nullptr;
    BSTR strXml = nullptr;
    VARIANT result;
    // No connection: the list cannot load, but the application is there by then.
    QVERIFY(FAILED(object->InitModule(&meConn, &strXml, nullptr, &result)));
    QVERIFY(!takeErrorDescription().isEmpty());
    // The cast shows that the component made a full QApplication, which widgets need, and not just
    // a core application.
    QApplication *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    QVERIFY(application);

    ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    meConn = connection.get();
    bool shown = false;
    // InitModule returns only after its window closes, so the closing must come from a timer that
    // fires inside the call.
    QTimer::singleShot(200, application, [&shown] {
        if (QWidget *window = QApplication::activeModalWidget()) {
            shown = true;
            window->close();
        }
    });
    QCOMPARE(object->InitModule(&meConn, &strXml, nullptr, &result), S_OK);
    QVERIFY(shown);
    // The second call reuses the application made by the failed first one.
    QCOMPARE(QCoreApplication::instance(), application);
    MdlTariff::SetMainConn({});
}

// This main function creates no application object, which leaves that to the component.
QTEST_APPLESS_MAIN(tst_Appless)
#include "tst_appless.moc"
