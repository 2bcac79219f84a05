// scripts/pg-test-server deletes only folders it made itself: any other folder
// given to start or stop is refused and left as it was.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The tests judge the script by its exit code and by what is left on disk afterwards; no database
// server is started for them.
class TestPgTestServer : public QObject {
    Q_OBJECT

private slots:
    void foreignFolderIsRefused_data();
    void foreignFolderIsRefused();
    void markedFolderIsRemovedByStop();

private:
    // Runs the script; returns its exit code (-1 when it did not finish).
    int runScript(const QString &command, const QString &folder);
};

int TestPgTestServer::runScript(const QString &command, const QString &folder)
{
    // Looked up relative to the sources, so the test can run from the build folder. An empty
    // result means the script was not found.
    const QString script = QFINDTESTDATA("../../scripts/pg-test-server");
    if (script.isEmpty())
        return -1;
    QProcess process;
    // The script's messages appear in the test log, where a refusal can be read.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"), {script, command, folder});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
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

QTEST_GUILESS_MAIN(TestPgTestServer)
#include "tst_pgtestserver.moc"
