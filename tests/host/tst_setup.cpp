// The demo database set-up: hosts started at once on a new database fill it once,
// the unique index on name and unit (NULL counting as the empty text), a database
// that already holds such duplicates, a PostgreSQL table the host's role does
// not own, and a set-up that fails half-way.

#include "chartable.h"
#include "desktop.h"
#include "setup.h"
#include "testdb.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <vector>

using testdb::Backend;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);

// How a host reaches the database: by its plain address or through the ODBC driver. Odbc is used
// with SQLite only.
enum class Access { Direct, Odbc };

// A new database of `backend` without any table, and the address a host opens it by.
QString newEmptyDatabase(Backend backend, Access access)
{
    // A fresh database comes with both tables. They are dropped so that the hosts have to create
    // them.
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    connection->Execute(QStringLiteral("drop table ZK_FYXX"));
    connection->Execute(QStringLiteral("drop table GY_HZBM"));
    connection->close();
    const QString address = testdb::databaseAddress(backend);
    // For SQLite the file goes as well, so the hosts start with creating it. This has to wait
    // until the connection is closed.
    if (backend == Backend::Sqlite)
        QFile::remove(address);
    // The ODBC form takes the address for a file path, which holds for SQLite only.
    return access == Access::Odbc ? QStringLiteral("odbc:DRIVER=SQLite3;Database=") + address : address;
}

void insertNamed(ado::_Connection *connection, int id, const QVariant &name, const QVariant &unit)
{
    // Name and unit are bound as parameters, so a null QVariant arrives as NULL and an empty
    // string as the empty text. The code is the same for every row, which shows that it plays no
    // part in the unique index.
    connection->Execute(QStringLiteral("insert into ZK_FYXX (FYID, FYDM, FYMC, DW) values (?, 'X', ?, ?)"),
                        {id, name, unit});
}

// A null value that still has the type of a string. It is not the same as QString(""), which is
// empty but not null; the index tests depend on the difference.
const QVariant Null = QVariant(QMetaType::fromType<QString>());

// Makes the database refuse every new fee item, until allowFees.
void refuseFees(ado::_Connection *connection, Backend backend)
{
    // SQLite can raise the error in the trigger itself, while PostgreSQL needs a function for it.
    // Both use the text "refused", which the failed set-up test looks for in the message.
    if (backend == Backend::Sqlite) {
        connection->Execute(QStringLiteral("create trigger refuse_fees before insert on ZK_FYXX "
                                           "begin select raise(abort, 'refused'); end"));
        return;
    }
    // Created with "or replace", because allowFees() drops only the trigger and leaves the
    // function.
    connection->Execute(QStringLiteral("create or replace function refuse_fees() returns trigger language plpgsql "
                                       "as $$ begin raise exception 'refused'; end $$"));
    connection->Execute(QStringLiteral("create trigger refuse_fees before insert on ZK_FYXX "
                                       "for each row execute function refuse_fees()"));
}

void allowFees(ado::_Connection *connection, Backend backend)
{
    // In PostgreSQL a trigger's name belongs to its table, so the table has to be named too.
    connection->Execute(backend == Backend::Sqlite ? QStringLiteral("drop trigger refuse_fees")
                                                   : QStringLiteral("drop trigger refuse_fees on ZK_FYXX"));
}

} // namespace

// Lets Access be a column of the test data. The macro specialises a template of Qt, so it must
// stand outside the anonymous namespace.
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
    void rightsToIndexMissingKeepTheDatabaseWorking_data();
    void rightsToIndexMissingKeepTheDatabaseWorking();
    void failedSetUpLeavesTheDatabaseAsItWas_data();
    void failedSetUpLeavesTheDatabaseAsItWas();

private:
    // Starts a demo host on `address` that renders its list into a file and exits.
    std::unique_ptr<QProcess> startHost(const QString &address, int number);

    // Takes the screenshots and is the folder given to the hosts' environment.
    QTemporaryDir m_folder;
};

void TestSetup::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

std::unique_ptr<QProcess> TestSetup::startHost(const QString &address, int number)
{
    // Returns without waiting, so that a caller can have several hosts running at once. The caller
    // owns the process, and destroying it kills a host that is still running. The number only
    // keeps the screenshots apart.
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
    // Not part of testdb::backendRows(), which covers each database by its plain address.
    QTest::newRow("sqlite/odbc") << Backend::Sqlite << Access::Odbc;
}

void TestSetup::hostsStartedTogetherFillOnce()
{
    QFETCH(Backend, backend);
    QFETCH(Access, access);
    QString address;
    QVERIFY_NO_ADO_ERROR(address = newEmptyDatabase(backend, access));

    std::vector<std::unique_ptr<QProcess>> hosts;
    // All three are started before the first is waited for; otherwise each would find the work of
    // the one before it already done.
    for (int number = 1; number <= 3; ++number)
        hosts.push_back(startHost(address, number));
    for (const std::unique_ptr<QProcess> &host : hosts) {
        QVERIFY(host->waitForFinished(120000));
        // A host that comes too late to fill the tables must also end well, not just the one that
        // did the work.
        QVERIFY2(host->exitCode() == 0, host->readAllStandardError().constData());
    }

    ComPtr<ado::Connection> connection = testdb::sameDatabase(backend);
    const int rows = testdb::countRows(connection.get(), QStringLiteral("GY_HZBM"));
    // Guards the next comparison, which would also hold if the embedded table and the database
    // were both empty.
    QVERIFY2(rows > 14000, qPrintable(QString::number(rows)));
    // An exact count, so a second fill that added rows again would be noticed.
    QCOMPARE(size_t(rows), demodb::embeddedCharacterRows().size());
    // The hosts create the fee table and put no sample items into it.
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
    // Built from an empty literal to be empty but not null; a default QString would be bound as
    // NULL and make the mixed rows pointless.
    const QVariant empty = QString(QLatin1String(""));
    const QVariant unit = QStringLiteral("次");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("same unit") << name << unit << name << unit << true;
        // (挂号费, NULL) and (挂号费, '') count as the same pair. A plain unique index would let both
        // in, since NULL never equals anything there. The next rows do this in the other order and
        // for the name.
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
    // Makes the index while the table is empty, so there can be no duplicates to report.
    QVERIFY_NO_ADO_ERROR(QVERIFY(demodb::setUpDatabase(connection.get(), demodb::Samples::No).duplicates.isEmpty()));
    // The first insert must succeed, or a refusal of the second would prove nothing about the
    // pair.
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 1, firstName, firstUnit));
    bool threw = false;
    try {
        insertNamed(connection.get(), 2, secondName, secondUnit);
    } catch (const ado::Error &) {
        // Any database error counts as a refusal; the rows that expect none show that the insert
        // itself is valid.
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
    // The set-up has not run yet, so no index stops these rows. The first two clash because NULL
    // counts as the empty text; the third has no partner.
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 1, QStringLiteral("挂号费"), Null));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 2, QStringLiteral("挂号费"), QString(QLatin1String(""))));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 3, QStringLiteral("血常规"), QStringLiteral("项")));
    connection->close();

    // The host names them, and runs.
    std::unique_ptr<QProcess> host = startHost(testdb::databaseAddress(backend), 0);
    QVERIFY(host->waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(host->readAllStandardError());
    QVERIFY2(host->exitCode() == 0, qPrintable(errors));
    // The warning must name the clashing pair, with its empty unit, and leave out the item that
    // occurs once.
    QVERIFY2(errors.contains(QStringLiteral("警告")) && errors.contains(QStringLiteral("“挂号费”（单位“”）"))
                 && !errors.contains(QStringLiteral("血常规")),
             qPrintable(errors));

    // Without the index, and a set-up again finds the same duplicates.
    connection = testdb::sameDatabase(backend);
    QList<demodb::NameAndUnit> duplicates;
    // Finding them again shows that the host only reported the duplicates and did not delete or
    // change a row.
    QVERIFY_NO_ADO_ERROR(duplicates = demodb::setUpDatabase(connection.get(), demodb::Samples::No).duplicates);
    // The two clashing rows are reported as one pair, not one entry for each row.
    QCOMPARE(duplicates.size(), 1);
    QCOMPARE(duplicates.first().name, QStringLiteral("挂号费"));
    // Qt compares null and empty strings as equal, so this accepts either form of the missing
    // unit.
    QCOMPARE(duplicates.first().unit, QString());
    // Repeats the name and unit of row 3, which a unique index would refuse.
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 4, QStringLiteral("血常规"), QStringLiteral("项")));
}

namespace {

// Roles belong to the whole PostgreSQL server and not to one database, so they survive an aborted
// run.
const QString OwnerRole = QStringLiteral("feeledger_t_owner");
const QString ClerkRole = QStringLiteral("feeledger_t_clerk");

// Drops the two roles and what they own or may do in the test database.
void dropRoles(ado::_Connection *admin)
{
    for (const QString &role : {ClerkRole, OwnerRole}) {
        // Asked first because "drop owned" fails for a role that does not exist, and on a new
        // server neither does.
        if (testdb::scalar(admin, QStringLiteral("select count(*) from pg_roles where rolname = ?"), {role}).toInt()) {
            // PostgreSQL refuses to drop a role that still owns objects or holds rights, so these
            // go first. Role names cannot be bound as parameters here, so they are put into the
            // text.
            admin->Execute(QStringLiteral("drop owned by %1").arg(role));
            admin->Execute(QStringLiteral("drop role %1").arg(role));
        }
    }
}

} // namespace

void TestSetup::rightsToIndexMissingKeepTheDatabaseWorking_data()
{
    QTest::addColumn<bool>("ownsTable");
    QTest::addColumn<bool>("mayCreate");
    QTest::addColumn<QStringList>("missingRights"); // in the warning; none: the index is made
    const QString ownership = QStringLiteral("费用表 ZK_FYXX 的所有权（所有者为 %1）").arg(OwnerRole);
    const QString create = QStringLiteral("模式 public 上的 CREATE 权限");
    // The order inside the lists matters: the test joins them and looks for the result as one
    // text, ownership before CREATE.
    QTest::newRow("table of another owner") << false << true << QStringList{ownership};
    QTest::newRow("no right to create in the schema") << true << false << QStringList{create};
    QTest::newRow("neither") << false << false << QStringList{ownership, create};
    QTest::newRow("both") << true << true << QStringList();
}

// A clerk's role with the rights to read and write the tables on a database without
// the index: when it lacks a right to make the index, the set-up goes on without it
// (the empty character table is still filled in the same transaction) and the host
// warns, naming the index and the rights.
void TestSetup::rightsToIndexMissingKeepTheDatabaseWorking()
{
    QFETCH(bool, ownsTable);
    QFETCH(bool, mayCreate);
    QFETCH(QStringList, missingRights);
    // Fails instead of skipping, so a run without the server cannot look like a pass.
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG"))
        QFAIL("FEELEDGER_TEST_PG is not set: this test needs the PostgreSQL test server");
    ComPtr<ado::Connection> admin;
    QVERIFY_NO_ADO_ERROR(admin = testdb::freshDatabase(Backend::Postgres));
    // Roles left by an earlier run that failed before its last line are removed first, or creating
    // them again would fail.
    QVERIFY_NO_ADO_ERROR({
        dropRoles(admin.get());
        admin->Execute(QStringLiteral("create role %1").arg(OwnerRole));
        admin->Execute(QStringLiteral("create role %1 login").arg(ClerkRole));
        for (const QString &table : {QStringLiteral("ZK_FYXX"), QStringLiteral("GY_HZBM")}) {
            // In the rows without ownership the tables go to the other role, and the clerk has
            // only the granted rights to rows, which do not allow an index.
            admin->Execute(QStringLiteral("alter table %1 owner to %2").arg(table, ownsTable ? ClerkRole : OwnerRole));
            admin->Execute(QStringLiteral("grant select, insert, update, delete on %1 to %2").arg(table, ClerkRole));
        }
        if (mayCreate)
            admin->Execute(QStringLiteral("grant create on schema public to %1").arg(ClerkRole));
    });
    QUrl address(testdb::databaseAddress(Backend::Postgres));
    // The same database as the admin's, but entered as the clerk, so the host has the clerk's
    // rights only.
    address.setUserName(ClerkRole);

    std::unique_ptr<QProcess> host = startHost(address.toString(), 0);
    QVERIFY(host->waitForFinished(120000));
    const QString errors = QString::fromLocal8Bit(host->readAllStandardError());
    QVERIFY2(host->exitCode() == 0, qPrintable(errors));
    // Holds in all rows: a missing right costs the index but not the character table.
    QCOMPARE(size_t(testdb::countRows(admin.get(), QStringLiteral("GY_HZBM"))), demodb::embeddedCharacterRows().size());
    // PostgreSQL folds unquoted names to lower case, so the index is listed this way while the
    // warning spells it in capitals.
    const QString indexCount = QStringLiteral("select count(*) from pg_indexes where indexname = 'zk_fyxx_fymc_dw'");
    QCOMPARE(testdb::scalar(admin.get(), indexCount).toInt(), missingRights.isEmpty() ? 1 : 0);
    if (missingRights.isEmpty()) {
        QVERIFY2(!errors.contains(QStringLiteral("警告")), qPrintable(errors));
    } else {
        // For the row "neither" the second text is “权限：”, the ownership text, “、”, the CREATE text
        // and the full stop, so no other right may be listed in between or after.
        QVERIFY2(errors.contains(QStringLiteral("警告：名称和单位的唯一索引 ZK_FYXX_FYMC_DW 未建立"))
                     && errors.contains(QStringLiteral("权限：") + missingRights.join(QStringLiteral("、")) + u'。')
                     && errors.contains(QStringLiteral("只靠保存前的重复查询")),
                 qPrintable(errors));
    }

    // What the set-up reports, again as the clerk.
    ComPtr<ado::Connection> clerk = ado::Connection::create();
    demodb::MissingIndex missing;
    QVERIFY_NO_ADO_ERROR(clerk->open(ado::ConnectionTarget::parse(address.toString())));
    QVERIFY_NO_ADO_ERROR(missing = demodb::setUpDatabase(clerk.get(), demodb::Samples::No));
    clerk->close();
    // The owner is reported only when ownership is what is missing: the row "table of another
    // owner" expects OwnerRole here and no schema below. In the row "both" the index already
    // exists and both stay empty.
    QCOMPARE(missing.tableOwner, ownsTable || missingRights.isEmpty() ? QString() : OwnerRole);
    QCOMPARE(missing.schemaWithoutCreate, mayCreate || missingRights.isEmpty() ? QString() : QStringLiteral("public"));
    QVERIFY(missing.duplicates.isEmpty());
    // Comes last because it also drops the two tables, which belong to one of these roles by now.
    QVERIFY_NO_ADO_ERROR(dropRoles(admin.get()));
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
    // Must be in place before the set-up; Samples::WhenEmpty then makes it insert fee items into
    // the empty table and run into the trigger.
    QVERIFY_NO_ADO_ERROR(refuseFees(connection.get(), backend));
    QString failure;
    try {
        demodb::setUpDatabase(connection.get(), demodb::Samples::WhenEmpty);
    } catch (const ado::Error &error) {
        // If nothing is thrown the text stays empty and the next check fails. The word "refused"
        // shows that the trigger caused the failure and not some earlier step.
        failure = error.message();
    }
    QVERIFY2(failure.contains(QStringLiteral("refused")), qPrintable(failure));

    QVERIFY_NO_ADO_ERROR(QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("GY_HZBM")), 0));
    // The trigger would refuse the test's own rows as well.
    QVERIFY_NO_ADO_ERROR(allowFees(connection.get(), backend));
    // No unique index: the same name and unit go in twice.
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 1, QStringLiteral("挂号费"), QStringLiteral("次")));
    QVERIFY_NO_ADO_ERROR(insertNamed(connection.get(), 2, QStringLiteral("挂号费"), QStringLiteral("次")));
    ComPtr<ado::Connection> other;
    // A second connection sees committed rows only. If the first were still inside a transaction,
    // the count here would be 0 and not 2.
    QVERIFY_NO_ADO_ERROR(other = testdb::sameDatabase(backend));
    QVERIFY_NO_ADO_ERROR(QCOMPARE(testdb::countRows(other.get(), QStringLiteral("ZK_FYXX")), 2));
}

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
