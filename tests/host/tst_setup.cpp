// The demo database set-up: hosts started at once on a new database fill it once,
// the unique index on name and unit (NULL counting as the empty text), a database
// that already holds such duplicates, and a set-up that fails half-way.

#include "chartable.h"
#include "desktop.h"
#include "setup.h"
#include "testdb.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

using testdb::Backend;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);

enum class Access { Direct, Odbc };

// A new database of `backend` without any table, and the address a host opens it by.
QString newEmptyDatabase(Backend backend, Access access)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    connection->Execute(QStringLiteral("drop table ZK_FYXX"));
    connection->Execute(QStringLiteral("drop table GY_HZBM"));
    connection->close();
    const QString address = testdb::databaseAddress(backend);
    if (backend == Backend::Sqlite)
        QFile::remove(address);
    return access == Access::Odbc ? QStringLiteral("odbc:DRIVER=SQLite3;Database=") + address : address;
}

void insertNamed(ado::_Connection *connection, int id, const QVariant &name, const QVariant &unit)
{
    connection->Execute(QStringLiteral("insert into ZK_FYXX (FYID, FYDM, FYMC, DW) values (?, 'X', ?, ?)"),
                        {id, name, unit});
}

const QVariant Null = QVariant(QMetaType::fromType<QString>());

// Makes the database refuse every new fee item, until allowFees.
void refuseFees(ado::_Connection *connection, Backend backend)
{
    if (backend == Backend::Sqlite) {
        connection->Execute(QStringLiteral("create trigger refuse_fees before insert on ZK_FYXX "
                                           "begin select raise(abort, 'refused'); end"));
        return;
    }
    connection->Execute(QStringLiteral("create or replace function refuse_fees() returns trigger language plpgsql "
                                       "as $$ begin raise exception 'refused'; end $$"));
    connection->Execute(QStringLiteral("create trigger refuse_fees before insert on ZK_FYXX "
                                       "for each row execute function refuse_fees()"));
}

void allowFees(ado::_Connection *connection, Backend backend)
{
    connection->Execute(backend == Backend::Sqlite ? QStringLiteral("drop trigger refuse_fees")
                                                   : QStringLiteral("drop trigger refuse_fees on ZK_FYXX"));
}

} // namespace

Q_DECLARE_METATYPE(Access)

class TestSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostsStartedTogetherFillOnce_data();
    void hostsStartedTogetherFillOnce();
    void indexRefusesSameNameAndUnit_data();
    void indexRefusesSameNameAndUnit();
    void duplicatesKeepTheDatabaseWorking_data();
    void duplicatesKeepTheDatabaseWorking();
    void failedSetUpLeavesTheDatabaseAsItWas_data();
    void failedSetUpLeavesTheDatabaseAsItWas();

private:
    // Starts a demo host on `address` that renders its list into a file and exits.
    std::unique_ptr<QProcess> startHost(const QString &address, int number);

    QTemporaryDir m_folder;
};

void TestSetup::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

std::unique_ptr<QProcess> TestSetup::startHost(const QString &address, int number)
{
    auto host = std::make_unique<QProcess>();
    host->setProcessEnvironment(desktop::hostEnvironment(m_folder.path()));
    host->start(HostPath, {QStringLiteral("--db"), address, QStringLiteral("--screenshot"),
                           m_folder.filePath(QStringLiteral("list%1.png").arg(number))});
    return host;
}

void TestSetup::hostsStartedTogetherFillOnce_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Access>("access");
    for (const testdb::BackendRow &row : testdb::backendRows())
        row() << Access::Direct;
    QTest::newRow("sqlite/odbc") << Backend::Sqlite << Access::Odbc;
}

void TestSetup::hostsStartedTogetherFillOnce()
{
    QFETCH(Backend, backend);
    QFETCH(Access, access);
    QString address;
    QVERIFY_NO_ADO_ERROR(address = newEmptyDatabase(backend, access));

    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int number = 1; number <= 3; ++number)
        hosts.push_back(startHost(address, number));
    for (const std::unique_ptr<QProcess> &host : hosts) {
        QVERIFY(host->waitForFinished(120000));
        QVERIFY2(host->exitCode() == 0, host->readAllStandardError().constData());
    }

    ComPtr<ado::Connection> connection = testdb::sameDatabase(backend);
    const int rows = testdb::countRows(connection.get(), QStringLiteral("GY_HZBM"));
    QVERIFY2(rows > 14000, qPrintable(QString::number(rows)));
    QCOMPARE(size_t(rows), demodb::embeddedCharacterRows().size());
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 0);
}

void TestSetup::indexRefusesSameNameAndUnit_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QVariant>("firstName");
    QTest::addColumn<QVariant>("firstUnit");
    QTest::addColumn<QVariant>("secondName");
    QTest::addColumn<QVariant>("secondUnit");
    QTest::addColumn<bool>("refused");
    const QVariant name = QStringLiteral("挂号费");
    const QVariant empty = QString(QLatin1String(""));
    const QVariant unit = QStringLiteral("次");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("same unit") << name << unit << name << unit << true;
        row("null and empty unit") << name << Null << name << empty << true;
        row("empty and null unit") << name << empty << name << Null << true;
        row("null and empty name") << Null << unit << empty << unit << true;
        row("other unit") << name << unit << name << QVariant(QStringLiteral("项")) << false;
        row("other name") << name << Null << QVariant(QStringLiteral("挂号")) << Null << false;
    }
}

void TestSetup::indexRefusesSameNameAndUnit()
{
    QFETCH(Backend, backend);
    QFETCH(QVariant, firstName);
    QFETCH(QVariant, firstUnit);
    QFETCH(QVariant, secondName);
    QFETCH(QVariant, secondUnit);
    QFETCH(bool, refused);
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = testdb::freshDatabase(backend));
    QVERIFY_NO_ADO_ERROR(QVERIFY(demodb::setUpDatabase(connection.get(), demodb::Samples::No).isEmpty()));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 1, firstName, firstUnit));
    bool threw = false;
    try {
        insertNamed(connection.get(), 2, secondName, secondUnit);
    } catch (const ado::Error &) {
        threw = true;
    }
    QCOMPARE(threw, refused);
}

void TestSetup::duplicatesKeepTheDatabaseWorking_data()
{
    testdb::addBackendColumn();
}

void TestSetup::duplicatesKeepTheDatabaseWorking()
{
    const Backend backend = testdb::currentBackend();
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = testdb::freshDatabase(backend));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 1, QStringLiteral("挂号费"), Null));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 2, QStringLiteral("挂号费"), QString(QLatin1String(""))));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 3, QStringLiteral("血常规"), QStringLiteral("项")));
    connection->close();

    // The host names them, and runs.
    std::unique_ptr<QProcess> host = startHost(testdb::databaseAddress(backend), 0);
    QVERIFY(host->waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(host->readAllStandardError());
    QVERIFY2(host->exitCode() == 0, qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("警告")) && errors.contains(QStringLiteral("“挂号费”（单位“”）"))
                 && !errors.contains(QStringLiteral("血常规")),
             qPrintable(errors));

    // Without the index, and a set-up again finds the same duplicates.
    connection = testdb::sameDatabase(backend);
    QList<demodb::NameAndUnit> duplicates;
    QVERIFY_NO_ADO_ERROR(duplicates = demodb::setUpDatabase(connection.get(), demodb::Samples::No));
    QCOMPARE(duplicates.size(), 1);
    QCOMPARE(duplicates.first().name, QStringLiteral("挂号费"));
    QCOMPARE(duplicates.first().unit, QString());
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 4, QStringLiteral("血常规"), QStringLiteral("项")));
}

void TestSetup::failedSetUpLeavesTheDatabaseAsItWas_data()
{
    testdb::addBackendColumn();
}

// The sample items, refused, fail the set-up after it made the unique index and
// filled the character table: both are undone, and the connection is left outside
// any transaction, so that what it writes next is there for other connections.
void TestSetup::failedSetUpLeavesTheDatabaseAsItWas()
{
    const Backend backend = testdb::currentBackend();
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = testdb::freshDatabase(backend));
    QVERIFY_NO_ADO_ERROR(refuseFees(connection.get(), backend));
    QString failure;
    try {
        demodb::setUpDatabase(connection.get(), demodb::Samples::WhenEmpty);
    } catch (const ado::Error &error) {
        failure = error.message();
    }
    QVERIFY2(failure.contains(QStringLiteral("refused")), qPrintable(failure));

    QVERIFY_NO_ADO_ERROR(QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("GY_HZBM")), 0));
    QVERIFY_NO_ADO_ERROR(allowFees(connection.get(), backend));
    // No unique index: the same name and unit go in twice.
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 1, QStringLiteral("挂号费"), QStringLiteral("次")));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 2, QStringLiteral("挂号费"), QStringLiteral("次")));
    ComPtr<ado::Connection> other;
    QVERIFY_NO_ADO_ERROR(other = testdb::sameDatabase(backend));
    QVERIFY_NO_ADO_ERROR(QCOMPARE(testdb::countRows(other.get(), QStringLiteral("ZK_FYXX")), 2));
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
