// The real demo host, started as a process: its database set-up, the list window
// it shows through the component, closing it with Esc, and its failures.

#include "desktop.h"
#include "testdb.h"

#include "ado/recordset.h"
#include "data/mainconn.h"
#include "data/pycode.h"
#include "schema.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using desktop::findWindow;
using desktop::xdotool;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString ListCaption = QStringLiteral("收费列表");

} // namespace

class TestE2eHost : public desktop::Fixture {
    Q_OBJECT

private slots:
    void escapeClosesTheListAndTheHostSucceeds();
    void demoDatabaseIsCreatedWithConsistentSamples();
    void failures_data();
    void failures();

private:
    // A host process with its own registry and data folder.
    void startHost(QProcess &host, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    QString preparedDatabase(const QString &name, bool withTables);
};

void TestE2eHost::startHost(QProcess &host, const QStringList &arguments, const QProcessEnvironment &environment)
{
    host.setProcessEnvironment(desktop::hostEnvironment(m_folder.path(), environment));
    host.start(HostPath, arguments);
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
}

// An SQLite file holding one fee item and one character (so that the host fills nothing).
QString TestE2eHost::preparedDatabase(const QString &name, bool withTables)
{
    const QString file = m_folder.filePath(name);
    if (withTables) {
        desktop::writeHostDatabase(file, {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    } else {
        // A fee table with only the columns the set-up's unique index needs: the
        // list query cannot run on it.
        testdb::openSqlite(file)->Execute(
            QStringLiteral("create table ZK_FYXX (FYID integer primary key, FYMC varchar(64), DW varchar(8))"));
    }
    return file;
}

void TestE2eHost::escapeClosesTheListAndTheHostSucceeds()
{
    const QString file = preparedDatabase(QStringLiteral("listed.db"), true);
    QProcess host;
    startHost(host, {QStringLiteral("--db"), file});

    const QString window = desktop::waitForWindow(ListCaption, host);
    QVERIFY2(!window.isEmpty(), host.readAllStandardError().constData());
    QTest::qWait(300); // its first activation fills the grid
    QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
    QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);

    QVERIFY(host.waitForFinished(15000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(findWindow(ListCaption).isEmpty());
    // A database given with --db keeps its own contents: no samples, no character table fill.
    ComPtr<ado::Connection> connection = testdb::openSqlite(file);
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 1);
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("GY_HZBM")), 1);
}

void TestE2eHost::demoDatabaseIsCreatedWithConsistentSamples()
{
    const QString screenshot = m_folder.filePath(QStringLiteral("list.png"));
    for (int run = 1; run <= 2; ++run) {
        QProcess host;
        startHost(host, {QStringLiteral("--screenshot"), screenshot});
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(host.exitCode(), 0);
    }
    const QImage image(screenshot);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 400 && image.height() > 300);

    // Every sample's input code is what the component generates from its name.
    ComPtr<ado::Connection> connection =
        testdb::openSqlite(m_folder.filePath(QStringLiteral("data/feeledger/feeledger.db")));
    QVERIFY(testdb::countRows(connection.get(), QStringLiteral("GY_HZBM")) > 6000);
    testdb::makeMainConn(connection.get());
    ado::Recordset fees;
    fees.open(QStringLiteral("select FYDM, FYMC from ZK_FYXX order by FYID"), connection.get(), ado::adOpenStatic,
              ado::adLockReadOnly, ado::adOptionUnspecified, {});
    int count = 0;
    for (; !fees.eof(); fees.moveNext(), ++count)
        QCOMPARE(fees.value(0).toString(), MdlTariff::GetPyCode(fees.value(1).toString()));
    QVERIFY2(count >= 18 && count <= 25, qPrintable(QString::number(count))); // the second run added none
}

void TestE2eHost::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<QString>("message"); // a part of the one line on stderr
    QTest::addColumn<QString>("secret");  // never on stderr ("" for none)

    QTest::newRow("database folder missing")
        << QStringList{QStringLiteral("--db"), m_folder.filePath(QStringLiteral("no/such/folder/fees.db"))} << false
        << QStringLiteral("无法打开数据库") << QString();
    QTest::newRow("list query fails") << QStringList{QStringLiteral("--db"), QStringLiteral("<broken>")} << false
                                      << QStringLiteral("调用 InitModule 方法失败") << QString();
    QTest::newRow("no display") << QStringList() << true << QStringLiteral("没有显示器") << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")} << false << QStringLiteral("colour")
                                    << QString();
    // An empty --db is a mistake, never the demo database.
    QTest::newRow("empty database") << QStringList{QStringLiteral("--db"), QString()} << false
                                    << QStringLiteral("没有给出数据库文件") << QString();
    // An address that cannot be read is shown back as given, less any password.
    QTest::newRow("unreadable address") << QStringList{QStringLiteral("--db"),
                                                       QStringLiteral("postgresql://clinic@db host/fees")}
                                        << false << QStringLiteral("“postgresql://clinic@db host/fees”") << QString();
    QTest::newRow("unreadable address with a password")
        << QStringList{QStringLiteral("--db"), QStringLiteral("postgresql://clinic:s3cr/et@db host/fees")} << false
        << QStringLiteral("“postgresql://clinic@db host/fees”") << QStringLiteral("s3cr");
    QTest::newRow("unreadable address with a password parameter")
        << QStringList{QStringLiteral("--db"), QStringLiteral("postgresql://clinic@db.example/?password=s3cr")} << false
        << QStringLiteral("“postgresql://clinic@db.example/”") << QStringLiteral("s3cr");
    QTest::newRow("address with a password")
        << QStringList{QStringLiteral("--db"), QStringLiteral("postgresql://clinic:s3cr@t@db.example:5433/fees")}
        << false << QStringLiteral("“postgresql://clinic@db.example:5433/fees”") << QStringLiteral("s3cr");
}

void TestE2eHost::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withoutDisplay);
    QFETCH(QString, message);
    QFETCH(QString, secret);
    if (arguments.value(1) == QStringLiteral("<broken>"))
        arguments[1] = preparedDatabase(QStringLiteral("broken.db"), false);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withoutDisplay) {
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    QProcess host;
    startHost(host, arguments, environment);
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY(host.exitCode() != 0);
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("feeledger"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(message), qPrintable(lines.first()));
    QVERIFY2(secret.isEmpty() || !errors.contains(secret), qPrintable(errors));
    QVERIFY(findWindow(ListCaption).isEmpty());
}

QTEST_MAIN(TestE2eHost)
#include "tst_e2e_host.moc"
