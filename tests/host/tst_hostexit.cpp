// Hosts end cleanly: the demo host, and a host that keeps its connection in static
// storage and closes it before its application ends (as docs/hosting.md asks), exit 0
// on SQLite and through ODBC, without a crash and without the driver's warnings
// about a connection still in use or statements left unfinished. The demo host's
// command line: its help, version and errors in Chinese, its exit codes, and
// addresses it refuses without creating a file or showing a password.

#include "desktop.h"
#include "testdb.h"

#include "ado/target.h"
#include "com/client.h"
#include "com/typelib.h"
#include "feeledger_guids.h"
#include "module/clsdll.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <utility>

namespace {

// Given as the first argument, this makes the test binary act as the host under test. main() looks
// for it before creating a QApplication.
const QString StaticHostOption = QStringLiteral("--static-host");

// Where a host keeping its connection for the whole process has it.
ComPtr<ado::Connection> keptConnection;

// The host side: opens `database`, shows the fee list through the component,
// closes the list as soon as it is up, then closes the connection.
int runStaticHost(int argc, char *argv[])
{
    // A local object, so it is destroyed when this function returns, while keptConnection lives on
    // until static destruction after main(). The connection object therefore outlives the
    // application, and closing it has to happen in here.
    QApplication application(argc, argv);
    keptConnection = ado::Connection::create();
    // argv[2] is present because main() comes here only with exactly three arguments.
    keptConnection->open(ado::ConnectionTarget::parse(QString::fromLocal8Bit(argv[2])));
    // Registration must come before the component is created by its name below. The return values
    // 3, 4 and 5 keep apart a failed registration, a failed creation and a failed InitModule.
    if (FAILED(com::registerServerLibrary(QStringLiteral(FEELEDGER_COMPONENT_PATH))))
        return 3;
    // Declared after the application, so it is released first on return, while the application
    // still exists.
    ComPtr<_ClsDll> component;
    if (FAILED(com::createInstance(QStringLiteral("Feeledger.ClsDll"), IID__ClsDll,
                                   reinterpret_cast<void **>(component.put()))))
        return 4;
    // Nothing here calls exec(), so the timer can fire only while InitModule runs an event loop of
    // its own. It repeats because the window may not be up at the first tick; a tick without a
    // modal window does nothing.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *window = QApplication::activeModalWidget())
            window->close();
    });
    closer.start(100);
    // A borrowed pointer without a reference of its own: keptConnection keeps the object alive
    // during the call. InitModule takes the address of the pointer, hence the separate variable.
    IDispatch *meConn = keptConnection.get();
    BSTR strXml = nullptr;
    VARIANT result;
    const HRESULT hr = component->InitModule(&meConn, &strXml, nullptr, &result);
    // Closed before the result is looked at, so a failed InitModule also leaves a closed
    // connection, and while the application still exists.
    keptConnection->close();
    return SUCCEEDED(hr) ? 0 : 5;
}

} // namespace

class TestHostExit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostEndsCleanly_data();
    void hostEndsCleanly();
    void commandLine_data();
    void commandLine();
    void versionIsTheComponents();
    void passwordPromptIsChineseAndSilent();
    void noPasswordInCommandLine_data();
    void noPasswordInCommandLine();

private:
    // Shared by the tests: it holds the databases and screenshots and is the folder handed to
    // desktop::hostEnvironment. It is deleted with the test object, after the last test.
    QTemporaryDir m_folder;
};

void TestHostExit::initTestCase()
{
    // QtTest runs initTestCase first and skips the other tests when it fails, so they can build
    // paths in m_folder without checking it again.
    QVERIFY(m_folder.isValid());
}

void TestHostExit::hostEndsCleanly_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // %1 is the SQLite file
    const QString demoHost = QStringLiteral(FEELEDGER_HOST_PATH);
    // The static host is this same executable started again; with StaticHostOption in front,
    // main() runs runStaticHost instead of the tests.
    const QString self = QCoreApplication::applicationFilePath();
    const QString screenshot = m_folder.filePath(QStringLiteral("list.png"));
    // The placeholder stays in the text here, because the file is named after the row and is known
    // only once hostEndsCleanly() runs.
    const QString odbc = QStringLiteral("odbc:DRIVER=SQLite3;Database=%1");
    QTest::newRow("demo host, SQLite") << demoHost
                                       << QStringList{QStringLiteral("--db"), QStringLiteral("%1"),
                                                      QStringLiteral("--screenshot"), screenshot};
    QTest::newRow("demo host, ODBC") << demoHost
                                     << QStringList{QStringLiteral("--db"), odbc, QStringLiteral("--screenshot"),
                                                    screenshot};
    QTest::newRow("static connection, SQLite") << self << QStringList{StaticHostOption, QStringLiteral("%1")};
    QTest::newRow("static connection, ODBC") << self << QStringList{StaticHostOption, odbc};
}

void TestHostExit::hostEndsCleanly()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // One file for each row, so no row meets a database written by another: the tag "demo host,
    // ODBC" gives "demo_host,_ODBC.db".
    const QString file = m_folder.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + ".db");
    desktop::writeHostDatabase(file, {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    // The placeholder may be a whole argument or the end of the ODBC string, so it is replaced
    // inside the text. Arguments without it, such as --screenshot, stay as they are.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%1"), file);

    QProcess host;
    QProcessEnvironment environment = desktop::hostEnvironment(m_folder.path());
    // Lets the windows open without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(program, arguments);
    // A program that cannot be started fails here with the reason, instead of as a time-out in the
    // wait below.
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
    QVERIFY(host.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    // Checked before the exit code, which means something only after a normal exit. A crash during
    // static destruction, after main() has returned, also shows up here.
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, qPrintable(errors));
    // Qt prints these warnings on stderr and the process can still exit with 0, so the exit code
    // alone would miss them. One matching fragment fails the row and prints the whole of stderr.
    for (const char *warning : {"QODBC", "QSqlDatabase", "unfinished", "still in use"})
        QVERIFY2(!errors.contains(QLatin1String(warning)), qPrintable(errors));
}

namespace {

// The defaults stand for a run that did not start, did not finish in time or crashed. No row
// expects -1, so such a run fails the comparison of exit codes.
struct HostRun {
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the demo host in `workingFolder` with `arguments`; `environment` entries
// NAME=VALUE set a variable, a bare NAME removes it.
HostRun runDemoHost(const QString &registryFolder, const QString &workingFolder, const QStringList &arguments,
                    const QStringList &environment = {})
{
    QProcessEnvironment variables = desktop::hostEnvironment(registryFolder);
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Removed before the caller's entries are applied, so the host gets a password from the
    // environment only when an entry sets one, whatever the tester's own shell holds.
    variables.remove(QStringLiteral("PGPASSWORD"));
    for (const QString &entry : environment) {
        // Split at the first equals sign, so a value may contain more of them.
        // "PGPASSWORD=s3cretpw" splits at index 10 into name and value; "DISPLAY" has none, gives
        // -1 and is removed.
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0)
            variables.remove(entry);
        else
            variables.insert(entry.left(equals), entry.mid(equals + 1));
    }
    QProcess host;
    host.setProcessEnvironment(variables);
    host.setWorkingDirectory(workingFolder);
    host.start(QStringLiteral(FEELEDGER_HOST_PATH), arguments);
    HostRun run;
    // The conditions are tried in this order and stop at the first failure. If the host is still
    // running after the wait, the QProcess destructor kills it on return.
    if (!host.waitForStarted(10000) || !host.waitForFinished(60000) || host.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = host.exitCode();
    // The two streams are kept apart because versionIsTheComponents() compares each by itself;
    // commandLine() joins them.
    run.output = QString::fromLocal8Bit(host.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(host.readAllStandardError());
    return run;
}

} // namespace

void TestHostExit::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("shown");  // each on stdout or stderr
    QTest::addColumn<QStringList>("absent"); // none on stdout or stderr

    const QStringList none;
    const QString db = QStringLiteral("--db");
    const QString secret = QStringLiteral("s3cretpw");
    const QString forms = ado::acceptedAddressForms();
    const QStringList english = {QStringLiteral("Usage"),    QStringLiteral("Options:"),
                                 QStringLiteral("Displays"), QStringLiteral("Unknown option"),
                                 QStringLiteral("cannot"),   QStringLiteral("failed")};

    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << none << 0
                          << QStringList{QStringLiteral("用法："),
                                         QStringLiteral("选项："),
                                         QStringLiteral("--db <地址>"),
                                         QStringLiteral("--screenshot <文件.png>"),
                                         QStringLiteral("--version"),
                                         QStringLiteral("postgresql://用户@主机:端口/数据库"),
                                         QStringLiteral("FEELEDGER_REGISTRY"),
                                         QStringLiteral("FEELEDGER_COMPONENT"),
                                         QStringLiteral("PGPASSWORD"),
                                         QStringLiteral("FEELEDGER_ODBC_PASSWORD"),
                                         QStringLiteral("FEELEDGER_STATEMENT_TIMEOUT"),
                                         QStringLiteral("默认 20"),
                                         m_folder.filePath(QStringLiteral("data/feeledger/feeledger.db")),
                                         QStringLiteral("退出码"),
                                         QStringLiteral("\n  0  "),
                                         QStringLiteral("\n  1  "),
                                         QStringLiteral("\n  2  ")}
                          << english;
    QTest::newRow("help with Qt's options")
        << QStringList{QStringLiteral("--help-all")} << none << 0
        << QStringList{QStringLiteral("用法："), QStringLiteral("--db <地址>"), QStringLiteral("--qmljsdebugger")}
        << QStringList{QStringLiteral("Usage")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")} << none << 2
                                    << QStringList{QStringLiteral("feeledger: 未知选项“colour”")} << english;
    QTest::newRow("option without its value")
        << QStringList{db} << none << 2 << QStringList{QStringLiteral("“--db”之后缺少值")} << english;
    QTest::newRow("argument past the options") << QStringList{QStringLiteral("fees.db")} << none << 2
                                               << QStringList{QStringLiteral("多余的参数“fees.db”")} << english;
    QTest::newRow("no display") << QStringList{db, QStringLiteral("fees.db")}
                                << QStringList{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                               QStringLiteral("QT_QPA_PLATFORM")}
                                << 2 << QStringList{QStringLiteral("没有显示器")} << english;
    for (const char *timeout : {"abc", "-1", "1.5", "2147484"}) {
        QTest::addRow("statement time-out %s", timeout)
            << QStringList{db, QStringLiteral("fees.db")}
            << QStringList{QStringLiteral("FEELEDGER_STATEMENT_TIMEOUT=") + QLatin1String(timeout)} << 2
            << QStringList{QStringLiteral("环境变量 FEELEDGER_STATEMENT_TIMEOUT 的值“%1”无效")
                               .arg(QLatin1String(timeout))}
            << english;
    }
    QTest::newRow("folder missing") << QStringList{db, QStringLiteral("/nonexistent-dir/x.db")} << none << 1
                                    << QStringList{QStringLiteral("无法打开数据库“/nonexistent-dir/x.db”")} << english;
    QTest::newRow("libpq key=value")
        << QStringList{db, QStringLiteral("host=127.0.0.1 user=u password=%1 dbname=d").arg(secret)} << none << 1
        << QStringList{QStringLiteral("无法识别数据库地址"), forms} << QStringList{secret};
    QTest::newRow("OLE DB string")
        << QStringList{db, QStringLiteral("Provider=SQLOLEDB;Data Source=srv;Password=%1").arg(secret)} << none << 1
        << QStringList{forms} << QStringList{secret};
    QTest::newRow("URL without host") << QStringList{db, QStringLiteral("postgresql://u:%1").arg(secret)} << none << 1
                                      << QStringList{QStringLiteral("“postgresql://u:***”"), forms}
                                      << QStringList{secret};
    QTest::newRow("URL with a password")
        << QStringList{db, QStringLiteral("postgresql://u:%1@127.0.0.1:1/fees").arg(secret)} << none << 1
        << QStringList{QStringLiteral("“postgresql://u@127.0.0.1:1/fees”")} << QStringList{secret};
    QTest::newRow("password parameter")
        << QStringList{db, QStringLiteral("postgresql://u@127.0.0.1:1/fees?password=%1").arg(secret)} << none << 1
        << QStringList{QStringLiteral("PGPASSWORD")} << QStringList{secret};
    QTest::newRow("unknown parameter") << QStringList{db,
                                                      QStringLiteral("postgresql://u@127.0.0.1:1/fees?sslmod=require")}
                                       << none << 1 << QStringList{QStringLiteral("未知的连接参数“sslmod”")} << english;
    QTest::newRow("server not there, PGPASSWORD")
        << QStringList{db, QStringLiteral("postgresql://u@127.0.0.1:1/fees?sslmode=disable")}
        << QStringList{QStringLiteral("PGPASSWORD=") + secret} << 1
        << QStringList{QStringLiteral("无法打开数据库“postgresql://u@127.0.0.1:1/fees”")} << QStringList{secret};
    const QString odbcRefused = QStringLiteral("ODBC 连接字符串中不能含有密码，请在 FEELEDGER_ODBC_PASSWORD 中给出");
    QTest::newRow("ODBC with PWD")
        << QStringList{db, QStringLiteral("odbc:DRIVER=NoSuchDriver;UID=u;PWD=%1").arg(secret)} << none << 1
        << QStringList{odbcRefused, QStringLiteral("“odbc:DRIVER=NoSuchDriver;UID=u;PWD=***”")} << QStringList{secret};
    QTest::newRow("ODBC with Pwd first")
        << QStringList{db, QStringLiteral("odbc:Pwd=%1;DRIVER=NoSuchDriver").arg(secret)} << none << 1
        << QStringList{odbcRefused, QStringLiteral("“odbc:Pwd=***;DRIVER=NoSuchDriver”")} << QStringList{secret};
    QTest::newRow("ODBC with }} before ; in a braced PWD")
        << QStringList{db, QStringLiteral("odbc:DSN=f;PWD={se}};%1};UID=u").arg(secret)} << none << 1
        << QStringList{odbcRefused, QStringLiteral("“odbc:DSN=f;PWD=***;UID=u”")} << QStringList{secret};
    QTest::newRow("ODBC with a braced Password")
        << QStringList{db, QStringLiteral("odbc:DRIVER=NoSuchDriver;Password={%1;x}").arg(secret)} << none << 1
        << QStringList{odbcRefused} << QStringList{secret};
    QTest::newRow("ODBC, password in the environment")
        << QStringList{db, QStringLiteral("odbc:DRIVER=NoSuchDriver;UID=u")}
        << QStringList{QStringLiteral("FEELEDGER_ODBC_PASSWORD=") + secret} << 1
        << QStringList{QStringLiteral("无法打开数据库“odbc:DRIVER=NoSuchDriver;UID=u”")} << QStringList{secret};
}

// The host is started in an empty folder, which it must leave empty: a refused address
// is never taken for a file name.
void TestHostExit::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, absent);
    // New for each row, so a file found at the end was made by this run.
    QTemporaryDir working;
    QVERIFY(working.isValid());
    const HostRun run = runDemoHost(m_folder.path(), working.path(), arguments, environment);
    const QString both = run.output + run.errors;
    // The exit code is printed with the output: a host that did not run to its end gives -1 and
    // empty text.
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + u' ' + both));
    for (const QString &part : shown)
        QVERIFY2(both.contains(part), qPrintable(both));
    for (const QString &part : absent)
        QVERIFY2(!both.contains(part), qPrintable(both));
    // Hidden entries count too. SQLite creates a missing file when it opens one, so an address
    // wrongly taken for a file name would leave an entry here.
    QCOMPARE(QDir(working.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestHostExit::versionIsTheComponents()
{
    // The expected version is read in this process from the component's own record, so the test
    // needs no change when the version does. The record is checked before it is used.
    const std::optional<QMap<QString, QString>> record = com::readVersionRecord(LIBID_Feeledger);
    QVERIFY(record);
    const HostRun run = runDemoHost(m_folder.path(), m_folder.path(), {QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    // Compared as a whole, final line break included, and stderr must be empty: a script can read
    // the version without filtering.
    QCOMPARE(run.output, QStringLiteral("feeledger %1\n").arg(record->value(QStringLiteral("ProductVersion"))));
    QCOMPARE(run.errors, QString());
}

// Without PGPASSWORD the host asks at the terminal (a pseudo-terminal made by
// script(1)), without echoing what is typed, and never prints it afterwards.
void TestHostExit::passwordPromptIsChineseAndSilent()
{
    const QString typed = QStringLiteral("typedpw123");
    QProcessEnvironment environment = desktop::hostEnvironment(m_folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With the variable set, the host would have no reason to ask and the prompt would never come.
    environment.remove(QStringLiteral("PGPASSWORD"));
    QProcess terminal;
    terminal.setProcessEnvironment(environment);
    // Brings error messages of script itself into the same text, so they appear in the failure
    // output.
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    // The -e option makes script return the exit code of the command it ran; without it the check
    // for 1 below would say nothing about the host. The recording goes to /dev/null.
    terminal.start(QStringLiteral("script"),
                   {QStringLiteral("-qec"),
                    QStringLiteral(FEELEDGER_HOST_PATH) + QStringLiteral(" --db postgresql://clerk@127.0.0.1:1/fees"),
                    QStringLiteral("/dev/null")});
    QVERIFY2(terminal.waitForStarted(10000), qPrintable(terminal.errorString()));
    const QString prompt = QStringLiteral("PostgreSQL 用户 clerk 在 127.0.0.1 上的密码：");
    QByteArray output;
    // The whole buffer is decoded again each time, because a chunk may end inside the prompt or
    // inside a multi-byte character. The loop also ends after ten seconds without output.
    while (!QString::fromUtf8(output).contains(prompt) && terminal.waitForReadyRead(10000))
        output += terminal.readAll();
    QVERIFY2(QString::fromUtf8(output).contains(prompt), output.constData());
    // Sent only once the prompt is there: text written earlier could be echoed by the terminal
    // before the host turns the echo off.
    terminal.write((typed + u'\n').toUtf8());
    QVERIFY(terminal.waitForFinished(30000));
    output += terminal.readAll();
    const QString shown = QString::fromUtf8(output);
    QCOMPARE(terminal.exitCode(), 1);
    QVERIFY2(shown.contains(QStringLiteral("无法打开数据库“postgresql://clerk@127.0.0.1:1/fees”")), qPrintable(shown));
    // The text holds everything from the start to the end of the run, so this covers both an echo
    // while typing and a later message that repeats the password.
    QVERIFY2(!shown.contains(typed), qPrintable(shown));
}

namespace {

// The running demo host whose command line names `database`, and that command line
// (its arguments NUL-separated); 0 when there is none.
std::pair<qint64, QByteArray> hostNaming(const QString &database)
{
    const QString host = QFileInfo(QStringLiteral(FEELEDGER_HOST_PATH)).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isProcess = false;
        const qint64 pid = entry.toLongLong(&isProcess);
        if (!isProcess || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != host)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray commandLine = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (commandLine.contains(database.toLocal8Bit()))
            return {pid, commandLine};
    }
    return {0, QByteArray()};
}

bool holdsOpen(qint64 pid, const QString &file)
{
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &descriptor : QDir(folder).entryList(QDir::Files | QDir::System))
        if (QFileInfo(folder + u'/' + descriptor).symLinkTarget() == file)
            return true;
    return false;
}

// An ODBC set-up for the host in `folder`: the system's drivers, and a trace of every
// call into `trace`, in which unixODBC shows a password as one "*" per character.
bool writeTracingOdbcSetup(const QString &folder, const QString &trace)
{
    QFile drivers(QStringLiteral("/etc/odbcinst.ini"));
    QFile setup(QDir(folder).filePath(QStringLiteral("odbcinst.ini")));
    if (!drivers.open(QIODevice::ReadOnly) || !setup.open(QIODevice::WriteOnly))
        return false;
    setup.write(drivers.readAll() + "\n[ODBC]\nTrace=Yes\nTraceFile=" + trace.toLocal8Bit() + '\n');
    return true;
}

} // namespace

// While a host holds its session, its command line (/proc/PID/cmdline, which every
// local user reads) holds no password: a password given as the host takes one, from
// the environment or typed at the terminal, reaches the database, and one given on the
// command line is refused before any session.
void TestHostExit::noPasswordInCommandLine_data()
{
    QTest::addColumn<testdb::Backend>("backend"); // ODBC goes to an SQLite file
    QTest::addColumn<QString>("address");         // %1 the SQLite file, %2 the password, %3 the server's address
    QTest::addColumn<QString>("passwordFrom");
    QTest::addColumn<bool>("accepted");

    const QString odbc = QStringLiteral("odbc:DRIVER=SQLite3;Database=%1;UID=clerk");
    QTest::newRow("ODBC, from the environment") << testdb::Backend::Sqlite << odbc << "environment" << true;
    QTest::newRow("ODBC, typed at the terminal") << testdb::Backend::Sqlite << odbc << "terminal" << true;
    QTest::newRow("ODBC, on the command line")
        << testdb::Backend::Sqlite << odbc + QStringLiteral(";PWD=%2") << "command line" << false;
    QTest::newRow("URL, from the environment") << testdb::Backend::Postgres << "%3"
                                               << "environment" << true;
    QTest::newRow("URL, typed at the terminal") << testdb::Backend::Postgres << "%3"
                                                << "terminal" << true;
    QTest::newRow("URL, on the command line")
        << testdb::Backend::Sqlite << "postgresql://clerk:%2@127.0.0.1:1/fees?x=%1"
        << "command line" << false;
}

void TestHostExit::noPasswordInCommandLine()
{
    QFETCH(testdb::Backend, backend);
    QFETCH(QString, address);
    QFETCH(QString, passwordFrom);
    QFETCH(bool, accepted);
    const QString secret = QStringLiteral("cmdl1ne}Secret");
    const desktop::HostDatabase server =
        backend == testdb::Backend::Postgres
            ? desktop::hostDatabase(backend, m_folder.path(), {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}})
            : desktop::HostDatabase();
    const QString file = m_folder.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + ".db");
    desktop::writeHostDatabase(file, {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    const QString database = QString(address)
                                 .replace(QStringLiteral("%1"), file)
                                 .replace(QStringLiteral("%2"), secret)
                                 .replace(QStringLiteral("%3"), server.argument);
    const bool odbc = database.startsWith(QLatin1String("odbc:"));
    const auto holdsSession = [&](qint64 pid) {
        return backend == testdb::Backend::Sqlite
                   ? holdsOpen(pid, file)
                   : testdb::scalar(server.connection.get(),
                                    QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                                   "current_database() and pid <> pg_backend_pid()"))
                             .toInt()
                         > 0;
    };
    QTemporaryDir odbcSetup;
    const QString trace = odbcSetup.filePath(QStringLiteral("trace.log"));
    QVERIFY(writeTracingOdbcSetup(odbcSetup.path(), trace));
    QProcessEnvironment environment = desktop::hostEnvironment(m_folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ODBCSYSINI"), odbcSetup.path());
    environment.remove(QStringLiteral("PGPASSWORD"));
    if (passwordFrom == QLatin1String("environment"))
        environment.insert(odbc ? QStringLiteral("FEELEDGER_ODBC_PASSWORD") : QStringLiteral("PGPASSWORD"), secret);
    QProcess host;
    host.setProcessEnvironment(environment);
    host.setProcessChannelMode(QProcess::MergedChannels);
    if (passwordFrom == QLatin1String("terminal")) {
        host.start(QStringLiteral("script"),
                   {QStringLiteral("-qec"), QStringLiteral("%1 --db '%2'").arg(FEELEDGER_HOST_PATH, database),
                    QStringLiteral("/dev/null")});
        QByteArray output;
        while (!QString::fromUtf8(output).contains(QStringLiteral("的密码：")) && host.waitForReadyRead(10000))
            output += host.readAll();
        QVERIFY2(QString::fromUtf8(output).contains(QStringLiteral("的密码：")), output.constData());
        host.write((secret + u'\n').toUtf8());
    } else {
        host.start(QStringLiteral(FEELEDGER_HOST_PATH), {QStringLiteral("--db"), database});
    }
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));

    std::pair<qint64, QByteArray> found;
    QElapsedTimer waiting;
    waiting.start();
    while (host.state() == QProcess::Running && waiting.elapsed() < 20000
           && !((found = hostNaming(database)).first && holdsSession(found.first)))
        QTest::qWait(50);
    if (!accepted) {
        QVERIFY2(host.state() == QProcess::NotRunning || host.waitForFinished(20000),
                 "the host took a password on its command line");
        QCOMPARE(host.exitCode(), 1);
        QVERIFY2(!host.readAll().contains(secret.toUtf8()), "the refusal shows the password");
        return;
    }
    QVERIFY2(found.first && holdsSession(found.first), host.readAll().constData());
    QVERIFY(found.second.contains(database.toLocal8Bit()));
    QVERIFY2(!found.second.contains(secret.toUtf8()), found.second.constData());
    ::kill(pid_t(found.first), SIGTERM);
    QVERIFY(host.waitForFinished(10000));
    QVERIFY2(!host.readAll().contains(secret.toUtf8()), "the typed password was echoed");
    if (odbc) { // the driver got it as one braced value, "}" doubled: {cmdl1ne}}Secret}
        QFile calls(trace);
        QVERIFY(calls.open(QIODevice::ReadOnly));
        const QByteArray masked = ";UID=clerk;PWD=" + QByteArray(secret.size() + 3, '*') + ']';
        QVERIFY2(calls.readAll().contains(masked), masked.constData());
    }
}

int main(int argc, char *argv[])
{
    // Decided before anything else: QtTest would reject the unknown option, and runStaticHost()
    // creates its own QApplication, of which a process can have only one.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == StaticHostOption)
        return runStaticHost(argc, argv);
    QApplication application(argc, argv);
    TestHostExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostexit.moc"
