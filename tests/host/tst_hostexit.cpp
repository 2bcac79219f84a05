// Hosts end cleanly: the demo host, and a host that keeps its connection in static
// storage and closes it before its application ends (as the README asks), exit 0
// on SQLite and through ODBC, without a crash and without the driver's warnings
// about a connection still in use or statements left unfinished.

#include "desktop.h"
#include "testdb.h"

#include "com/client.h"
#include "module/clsdll.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString StaticHostOption = QStringLiteral("--static-host");

// Where a host keeping its connection for the whole process has it.
ComPtr<ado::Connection> keptConnection;

// The host side: opens `database`, shows the fee list through the component,
// closes the list as soon as it is up, then closes the connection.
int runStaticHost(int argc, char *argv[])
{
    QApplication application(argc, argv);
    keptConnection = ado::Connection::create();
    keptConnection->open(ado::ConnectionTarget::parse(QString::fromLocal8Bit(argv[2])));
    if (FAILED(com::registerServerLibrary(QStringLiteral(FEELEDGER_COMPONENT_PATH))))
        return 3;
    ComPtr<_ClsDll> component;
    if (FAILED(com::createInstance(QStringLiteral("Feeledger.ClsDll"), IID__ClsDll,
                                   reinterpret_cast<void **>(component.put()))))
        return 4;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *window = QApplication::activeModalWidget())
            window->close();
    });
    closer.start(100);
    IDispatch *meConn = keptConnection.get();
    BSTR strXml = nullptr;
    VARIANT result;
    const HRESULT hr = component->InitModule(&meConn, &strXml, nullptr, &result);
    keptConnection->close();
    return SUCCEEDED(hr) ? 0 : 5;
}

} // namespace

class tst_HostExit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostEndsCleanly_data();
    void hostEndsCleanly();

private:
    QTemporaryDir m_folder;
};

void tst_HostExit::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void tst_HostExit::hostEndsCleanly_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // %1 is the SQLite file
    const QString demoHost = QStringLiteral(FEELEDGER_HOST_PATH);
    const QString self = QCoreApplication::applicationFilePath();
    const QString screenshot = m_folder.filePath(QStringLiteral("list.png"));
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

void tst_HostExit::hostEndsCleanly()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    const QString file = m_folder.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + ".db");
    desktop::writeHostDatabase(file, {{1, QStringLiteral("GHF"), QStringLiteral("挂号费")}});
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%1"), file);

    QProcess host;
    QProcessEnvironment environment = desktop::hostEnvironment(m_folder.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(environment);
    host.start(program, arguments);
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
    QVERIFY(host.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == 0, qPrintable(errors));
    for (const char *warning : {"QODBC", "QSqlDatabase", "unfinished", "still in use"})
        QVERIFY2(!errors.contains(QLatin1String(warning)), qPrintable(errors));
}

int main(int argc, char *argv[])
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == StaticHostOption)
        return runStaticHost(argc, argv);
    QApplication application(argc, argv);
    tst_HostExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostexit.moc"
