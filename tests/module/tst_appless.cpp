// InitModule called by a host without a Qt application of its own: the component
// creates one, keeps it, and its windows run in it.

#include "component.h"
#include "sharedstate.h"
#include "testdb.h"

#include "com/errorinfo.h"
#include "module/clsdll.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

using component::newClsDll;

class TestAppless : public SharedStateFixture {
    Q_OBJECT

private slots:
    void withoutDisplayTheCallFailsInsteadOfEndingTheHost_data();
    void withoutDisplayTheCallFailsInsteadOfEndingTheHost();
    void componentCreatesAndKeepsTheApplication();
};

void TestAppless::withoutDisplayTheCallFailsInsteadOfEndingTheHost_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("wayland"); // WAYLAND_DISPLAY, with XDG_RUNTIME_DIR unset
    QTest::addColumn<QString>("named");      // in the description

    const QByteArray noSocket("feeledger-no-such-socket");
    QTest::newRow("no display")
        << QByteArray() << QByteArray() << noSocket
        << QStringLiteral("没有显示器：请设置 DISPLAY 或 WAYLAND_DISPLAY（或 QT_QPA_PLATFORM）以显示收费列表");
    QTest::newRow("display that does not open")
        << QByteArray() << QByteArray(":99") << noSocket << QStringLiteral("无法连接显示器“:99”（DISPLAY）");
    QTest::newRow("xcb named, display that does not open")
        << QByteArray("xcb") << QByteArray(":99") << noSocket << QStringLiteral("无法连接显示器“:99”");
    QTest::newRow("no such plugin") << QByteArray("bogus") << QByteArray() << noSocket
                                    << QStringLiteral("找不到 Qt 平台插件“bogus”");
    QTest::newRow("plugin file name, not its key") << QByteArray("libqoffscreen") << QByteArray() << noSocket
                                                   << QStringLiteral("找不到 Qt 平台插件“libqoffscreen”");
    QTest::newRow("every platform of a list fails")
        << QByteArray("bogus;xcb") << QByteArray(":99") << noSocket
        << QStringLiteral("“bogus”（QT_QPA_PLATFORM），无法显示收费列表；无法连接显示器“:99”");
    QTest::newRow("wayland, a socket name without its folder")
        << QByteArray("wayland") << QByteArray() << noSocket
        << QStringLiteral("没有 Wayland 显示器：XDG_RUNTIME_DIR 未设置");
    // An absolute socket path needs no runtime folder.
    QTest::newRow("wayland, an absolute socket path that does not exist")
        << QByteArray("wayland") << QByteArray() << QByteArray("/nonexistent/wayland-0")
        << QStringLiteral("找不到 Wayland 显示器“/nonexistent/wayland-0”（WAYLAND_DISPLAY）");
}

// Qt would end the process on each of these; the call fails with a text instead.
void TestAppless::withoutDisplayTheCallFailsInsteadOfEndingTheHost()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, wayland);
    QFETCH(QString, named);
    const char *const names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                 "XDG_RUNTIME_DIR"};
    QList<QByteArray> saved;
    for (const char *name : names) {
        saved << qgetenv(name);
        qunsetenv(name);
    }
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    qputenv("WAYLAND_DISPLAY", wayland);
    ComPtr<_ClsDll> object = newClsDll();
    QVERIFY(object);
    ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    IDispatch *meConn = connection.get();
    BSTR strXml = nullptr;
    VARIANT result;
    const HRESULT hr = object->InitModule(&meConn, &strXml, nullptr, &result);
    const QString description = takeErrorDescription();
    for (int i = 0; i < saved.size(); ++i) {
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
    QCOMPARE(hr, DISP_E_EXCEPTION);
    QVERIFY2(description.contains(named), qPrintable(description));
    QCOMPARE(result.vt, VARTYPE(VT_EMPTY));
    QVERIFY(!QCoreApplication::instance());
}

void TestAppless::componentCreatesAndKeepsTheApplication()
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
    QApplication *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    QVERIFY(application);

    ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    meConn = connection.get();
    bool shown = false;
    QTimer::singleShot(200, application, [&shown] {
        if (QWidget *window = QApplication::activeModalWidget()) {
            shown = true;
            window->close();
        }
    });
    QCOMPARE(object->InitModule(&meConn, &strXml, nullptr, &result), S_OK);
    QVERIFY(shown);
    QCOMPARE(QCoreApplication::instance(), application);
}

QTEST_APPLESS_MAIN(TestAppless)
#include "tst_appless.moc"
