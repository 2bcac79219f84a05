// scripts/pg-test-server deletes only folders it made itself: any other folder
// given to start or stop is refused and left as it was. Its ports come from a
// registry: one folder keeps its port, halted or not, and no other folder gets it
// while the first exists.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPgTestServer : public QObject {
    Q_OBJECT

private slots:
    void foreignFolderIsRefused_data();
    void foreignFolderIsRefused();
    void markedFolderIsRemovedByStop();
    void portBelongsToItsFolder();
    void haltedServerGetsItsPortBack();

private:
    // Runs the script with `registry` as its port registry (the machine's when
    // empty); returns its exit code (-1 when it did not finish) and keeps its output
    // in `output`.
    int runScript(const QString &command, const QString &folder, const QString &registry = QString(),
                  QString *output = nullptr);
    // The port `command` prints for `folder` (port or start), 0 when it failed.
    int portOf(const QString &command, const QString &folder, const QString &registry);
};

int TestPgTestServer::runScript(const QString &command, const QString &folder, const QString &registry, QString *output)
{
    const QString script = QFINDTESTDATA("../../scripts/pg-test-server");
    if (script.isEmpty())
        return -1;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!registry.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FEELEDGER_PORT_REGISTRY"), registry);
        // Ports of their own: a server of the shared registry could take a halted
        // server's port, which only the test's own registry records.
        environment.insert(QStringLiteral("FEELEDGER_PORT_RANGE"), QStringLiteral("25932-25951"));
        process.setProcessEnvironment(environment);
    }
    process.start(QStringLiteral("bash"), {script, command, folder});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return process.exitCode();
}

int TestPgTestServer::portOf(const QString &command, const QString &folder, const QString &registry)
{
    QString output;
    if (runScript(command, folder, registry, &output) != 0)
        return 0;
    const qsizetype at = output.lastIndexOf(QLatin1Char('='));
    return output.mid(at + 1).toInt();
}

void TestPgTestServer::foreignFolderIsRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("start") << QStringLiteral("start");
    QTest::newRow("stop") << QStringLiteral("stop");
}

void TestPgTestServer::foreignFolderIsRefused()
{
    QFETCH(QString, command);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile precious(folder.filePath(QStringLiteral("precious.txt")));
    QVERIFY(precious.open(QIODevice::WriteOnly));
    precious.write("keep me\n");
    precious.close();

    const int exitCode = runScript(command, folder.path());
    // Greater than zero rather than not zero: runScript() returns -1 when the script is missing,
    // hangs or crashes, and that must not pass for a refusal.
    QVERIFY2(exitCode > 0, qPrintable(QString::number(exitCode)));
    QVERIFY(precious.exists());
    // Hidden entries are listed too, so a mark left behind by a refused start would be found.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("precious.txt")});
}

void TestPgTestServer::markedFolderIsRemovedByStop()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString folder = parent.filePath(QStringLiteral("pg"));
    QVERIFY(QDir().mkpath(folder));
    // An empty file of this name is enough to make the folder one the script may delete.
    QFile mark(folder + QStringLiteral("/.feeledger-pg-test-server"));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.close();
    // The temporary QFile creates the file and closes it at the end of the statement. It gives
    // stop something besides the mark to remove.
    QFile(folder + QStringLiteral("/server.log")).open(QIODevice::WriteOnly);

    QCOMPARE(runScript(QStringLiteral("stop"), folder), 0);
    QVERIFY(!QFileInfo::exists(folder));
}

void TestPgTestServer::portBelongsToItsFolder()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString registry = parent.filePath(QStringLiteral("registry"));
    const QString pooler = parent.filePath(QStringLiteral("pooler"));
    const QString standby = parent.filePath(QStringLiteral("standby"));
    QVERIFY(QDir().mkpath(pooler) && QDir().mkpath(standby));

    const int poolerPort = portOf(QStringLiteral("port"), pooler, registry);
    QVERIFY(poolerPort > 0);
    QCOMPARE(portOf(QStringLiteral("port"), pooler, registry), poolerPort);
    const int standbyPort = portOf(QStringLiteral("port"), standby, registry);
    QVERIFY(standbyPort > 0);
    QVERIFY(standbyPort != poolerPort);

    // A folder that is gone holds no port: its record no longer keeps a new folder
    // from it. (Which free port the new folder gets depends on what else the machine
    // has bound meanwhile; a live folder's is never among them.)
    QVERIFY(QDir(pooler).removeRecursively());
    const QString later = parent.filePath(QStringLiteral("later"));
    QVERIFY(QDir().mkpath(later));
    const int laterPort = portOf(QStringLiteral("port"), later, registry);
    QVERIFY(laterPort > 0);
    QVERIFY(laterPort != standbyPort);
    QFile record(registry + u'/' + QString::number(poolerPort));
    QVERIFY(!record.open(QIODevice::ReadOnly) || laterPort == poolerPort
            || !QFileInfo::exists(QString::fromLocal8Bit(record.readAll()).trimmed()));
}

void TestPgTestServer::haltedServerGetsItsPortBack()
{
    // Started as root, the servers run as the postgres user, who must reach them.
    QTemporaryDir parent(QDir::temp().filePath(QStringLiteral("feeledger-pg-XXXXXX")));
    QVERIFY(parent.isValid());
    QFile::setPermissions(parent.path(), QFile::permissions(parent.path()) | QFile::ExeGroup | QFile::ExeOther);
    const QString registry = parent.filePath(QStringLiteral("registry"));
    const QString first = parent.filePath(QStringLiteral("first"));
    const QString second = parent.filePath(QStringLiteral("second"));
    auto stopBoth = qScopeGuard([&] {
        runScript(QStringLiteral("stop"), first, registry);
        runScript(QStringLiteral("stop"), second, registry);
    });

    const int firstPort = portOf(QStringLiteral("start"), first, registry);
    QVERIFY(firstPort > 0);
    QCOMPARE(runScript(QStringLiteral("halt"), first, registry), 0);
    const int secondPort = portOf(QStringLiteral("start"), second, registry);
    QVERIFY(secondPort > 0);
    QVERIFY2(secondPort != firstPort, "a halted server's port went to another folder");
    QCOMPARE(portOf(QStringLiteral("start"), first, registry), firstPort);

    QCOMPARE(runScript(QStringLiteral("stop"), first, registry), 0);
    QCOMPARE(runScript(QStringLiteral("stop"), second, registry), 0);
    QCOMPARE(QDir(registry).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestPgTestServer)
#include "tst_pgtestserver.moc"
