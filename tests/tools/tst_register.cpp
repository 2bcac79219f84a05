/*
 * Runs the real feeledger-register program as a child process and checks its exit code, its two
 * output streams and the registry file it leaves. Each test gets a fresh temporary folder from
 * init, and cleanup takes it away again. The tool receives the registry file through --registry,
 * while this process finds the same file through FEELEDGER_REGISTRY, so the lookups made here see
 * what the child wrote.
 */
#include "com/registry.h"
#include "feeledger_guids.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// feeledger-register run as a developer runs it, on a registry file of the test's own.
class RegisterToolTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void registersAndUnregisters();
    void failureIsReported_data();
    void failureIsReported();

private:
    // The default -1 marks a run without a normal end. No test expects it, so a crash or timeout
    // fails the exit code check.
    struct Run {
        int exitCode = -1;
        QString output;
        QString errors;
    };
    Run runTool(const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_registry;
};

void RegisterToolTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Only the path is set here. The file must not exist yet, because failureIsReported checks
    // that a failed run did not create it.
    m_registry = m_folder->filePath(QStringLiteral("registry.ini"));
    qputenv("FEELEDGER_REGISTRY", m_registry.toLocal8Bit()); // what this process reads back
}

void RegisterToolTest::cleanup()
{
    qunsetenv("FEELEDGER_REGISTRY");
    m_folder.reset();
}

RegisterToolTest::Run RegisterToolTest::runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(FEELEDGER_REGISTER_PATH), arguments);
    // False when the tool could not start or still runs after 60 seconds. In the second case the
    // QProcess destructor kills it.
    if (!tool.waitForFinished(60000))
        return Run{};
    // QProcess::exitCode is meaningful only after a normal exit, so a crash is turned into -1.
    return Run{tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
               QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError())};
}

void RegisterToolTest::registersAndUnregisters()
{
    // Resolves links and relative parts, since this exact text is compared with the path in the
    // output and in the registry.
    const QString component = QFileInfo(QStringLiteral(FEELEDGER_COMPONENT_PATH)).canonicalFilePath();
    const QString classKey = QStringLiteral("CLSID/") + com::guidToString(CLSID_ClsDll);

    const Run registered = runTool({QStringLiteral("--registry"), m_registry, component});
    QVERIFY2(registered.exitCode == 0, qPrintable(registered.errors));
    QVERIFY2(registered.output.contains(QStringLiteral("写入 %1/InprocServer32 = %2").arg(classKey, component)),
             qPrintable(registered.output));
    QVERIFY(registered.output.contains(QStringLiteral("写入 ProgID/Feeledger.ClsDll/CLSID")));
    const std::optional<com::registry::ClassEntry> entry = com::registry::findClass(CLSID_ClsDll);
    QVERIFY(entry);
    QCOMPARE(entry->serverPath, component);

    // Registering twice writes the same values, so the tool finds no difference and still
    // succeeds.
    const Run again = runTool({QStringLiteral("--registry"), m_registry, component});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.output.contains(QStringLiteral("没有改变")), qPrintable(again.output));

    const Run unregistered =
        runTool({QStringLiteral("--unregister"), QStringLiteral("--registry"), m_registry, component});
    QVERIFY2(unregistered.exitCode == 0, qPrintable(unregistered.errors));
    QVERIFY2(unregistered.output.contains(QStringLiteral("删除 %1/InprocServer32").arg(classKey)),
             qPrintable(unregistered.output));
    // Both ways to the class must be gone, by its CLSID and by its ProgID.
    QVERIFY(!com::registry::findClass(CLSID_ClsDll));
    QVERIFY(!com::registry::findProgId(QStringLiteral("Feeledger.ClsDll")));
}

void RegisterToolTest::failureIsReported_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString platform = QStringLiteral(FEELEDGER_PLATFORM_PATH);
    // Exit code 1 means the operation on the library failed, 2 that the command line was refused
    // before it began.
    QTest::newRow("missing file") << QStringList{QStringLiteral("/nonexistent/libmissing.so")} << 1
                                  << QStringLiteral("0x800401F8）：服务器库 /nonexistent/libmissing.so 不存在");
    QTest::newRow("no DllRegisterServer")
        << QStringList{platform} << 1
        << QStringLiteral("0x800401F9）：%1 没有导出函数 DllRegisterServer").arg(platform);
    QTest::newRow("no DllUnregisterServer") << QStringList{QStringLiteral("--unregister"), platform} << 1
                                            << QStringLiteral("没有导出函数 DllUnregisterServer");
    // This source file exists, so the run gets past the missing file case and fails at loading.
    QTest::newRow("not a library") << QStringList{QStringLiteral(__FILE__)} << 1 << QStringLiteral("无法加载");
    QTest::newRow("no library named") << QStringList{} << 2 << QStringLiteral("需要且只需要一个库的路径");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--force"), platform} << 2 << QStringLiteral("force");
}

void RegisterToolTest::failureIsReported()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // In the row without arguments the registry path is the option's value, which leaves no
    // library path and gives exit code 2.
    const Run run = runTool(QStringList{QStringLiteral("--registry"), m_registry} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.startsWith(QStringLiteral("feeledger-register: ")), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
    QVERIFY(run.output.isEmpty());
    QVERIFY(!QFileInfo::exists(m_registry));
}

QTEST_GUILESS_MAIN(RegisterToolTest)
#include "tst_register.moc"
