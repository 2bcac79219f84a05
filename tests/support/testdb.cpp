#include "testdb.h"

#include "ado/recordset.h"
#include "data/mainconn.h"
#include "schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace testdb {

namespace {

// ---- SQLite: one file per freshDatabase call, in a folder kept for the process.

QString lastSqliteFile;

// The first call gives test1.db, the next test2.db. The folder is static, so the files outlast the
// test function that made them and are removed when the process exits.
QString newSqliteFile()
{
    static QTemporaryDir folder;
    static int files = 0;
    if (!folder.isValid())
        qFatal("Cannot create a temporary folder for the SQLite test databases");
    return folder.filePath(QStringLiteral("test%1.db").arg(++files));
}

// ---- PostgreSQL: one database per test process on the server of FEELEDGER_TEST_PG.

const char *const serverVariable = "FEELEDGER_TEST_PG";
const char *const missingServerMessage =
    "FEELEDGER_TEST_PG is not set, so the PostgreSQL rows cannot run: run the test through ctest, "
    "which starts a server, or start one with scripts/pg-test-server start and export its address";

// "host=... port=... [user=...]" as libpq writes it; values without blanks.
QHash<QString, QString> serverSettings()
{
    QHash<QString, QString> settings;
    const QStringList words = qEnvironmentVariable(serverVariable).split(u' ', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const qsizetype equals = word.indexOf(u'=');
        if (equals > 0)
            settings.insert(word.left(equals), word.mid(equals + 1));
    }
    return settings;
}

ado::ConnectionTarget postgresTarget(const QString &database)
{
    const QHash<QString, QString> settings = serverSettings();
    ado::ConnectionTarget target;
    target.kind = ado::ConnectionTarget::Kind::Postgres;
    target.host = settings.value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    target.port = settings.value(QStringLiteral("port"), QStringLiteral("5432"));
    target.user = settings.value(QStringLiteral("user"), QStringLiteral("postgres"));
    target.database = database;
    return target;
}

ComPtr<ado::Connection> openPostgres(const QString &database)
{
    auto connection = ado::Connection::create();
    connection->open(postgresTarget(database));
    // "drop ... if exists" would print a notice for every missing object.
    connection->Execute(QStringLiteral("set client_min_messages to warning"));
    return connection;
}

// The process id makes the name unique among test processes running at once.
QString processDatabaseName()
{
    return QStringLiteral("feeledger_t_%1").arg(QCoreApplication::applicationPid());
}

// Runs as a Qt post routine while the application object is being destroyed. It connects to
// "postgres" because a session cannot drop its own database, and forces the drop because tests may
// have left connections open. An error becomes a warning, since no caller is left to catch it.
void dropProcessDatabase()
{
    try {
        openPostgres(QStringLiteral("postgres"))
            ->Execute(QStringLiteral("drop database if exists %1 with (force)").arg(processDatabaseName()));
    } catch (const ado::Error &error) {
        qWarning("Could not drop the test database: %s", qPrintable(error.message()));
    }
}

void createProcessDatabaseOnce()
{
    static bool created = false;
    if (created)
        return;
    auto admin = openPostgres(QStringLiteral("postgres"));
    // Process ids are reused, so an earlier process that ended without cleaning up may have left a
    // database of this name.
    admin->Execute(QStringLiteral("drop database if exists %1").arg(processDatabaseName()));
    admin->Execute(QStringLiteral("create database %1 encoding 'UTF8'").arg(processDatabaseName()));
    // Set only after the creation succeeded: a failed attempt throws before this and is tried
    // again by the next call, and the drop is registered just once.
    created = true;
    qAddPostRoutine(dropProcessDatabase);
}

ComPtr<ado::Connection> freshPostgres()
{
    if (qEnvironmentVariableIsEmpty(serverVariable)) {
        QTest::qFail(missingServerMessage, __FILE__, __LINE__);
        throw ado::Error(QString::fromLatin1(missingServerMessage));
    }
    createProcessDatabaseOnce();
    auto connection = openPostgres(processDatabaseName());
    connection->Execute(QStringLiteral("drop table if exists ZK_FYXX"));
    connection->Execute(QStringLiteral("drop table if exists GY_HZBM"));
    connection->Execute(QStringLiteral("drop table if exists ZK_FYJGLS"));
    return connection;
}

demodb::CkbzDefault schemaDefault(CkbzDefault ckbzDefault)
{
    return ckbzDefault == CkbzDefault::Zero ? demodb::CkbzDefault::Zero : demodb::CkbzDefault::Null;
}

} // namespace

QList<Backend> allBackends()
{
    if (qEnvironmentVariableIsEmpty(serverVariable)) {
        QTest::qFail(missingServerMessage, __FILE__, __LINE__);
        return {Backend::Sqlite};
    }
    return {Backend::Sqlite, Backend::Postgres};
}

const char *backendName(Backend backend)
{
    return backend == Backend::Sqlite ? "sqlite" : "postgres";
}

void addBackendColumn()
{
    QTest::addColumn<Backend>("backend");
    for (const BackendRow &row : backendRows())
        row();
}

QTestData &BackendRow::operator()(const char *name) const
{
    // The name is passed as an argument, not as the format, so a "%" in it stays as it is. Backend
    // Sqlite with "quote" gives the row "sqlite/quote".
    return QTest::addRow("%s/%s", backendName(backend), name) << backend;
}

QTestData &BackendRow::operator()(const QString &name) const
{
    // The temporary UTF-8 bytes live until the end of this statement, by when addRow() has
    // formatted them into the row's own name.
    return (*this)(name.toUtf8().constData());
}

QTestData &BackendRow::operator()() const
{
    return QTest::newRow(backendName(backend)) << backend;
}

QList<BackendRow> backendRows()
{
    QList<BackendRow> rows;
    for (Backend backend : allBackends())
        rows.append({backend});
    return rows;
}

Backend currentBackend()
{
    QFETCH(Backend, backend);
    return backend;
}

ComPtr<ado::Connection> freshDatabase(Backend backend, CkbzDefault ckbzDefault)
{
    ComPtr<ado::Connection> connection;
    if (backend == Backend::Sqlite) {
        // Remembered before opening, for sameDatabase() and databaseAddress(). A later call moves
        // both on to the newer file.
        lastSqliteFile = newSqliteFile();
        connection = openSqlite(lastSqliteFile);
    } else {
        connection = freshPostgres();
    }
    demodb::createTablesIfMissing(connection.get(), schemaDefault(ckbzDefault));
    return connection;
}

ComPtr<ado::Connection> freshOdbcDatabase()
{
    ado::ConnectionTarget target;
    target.kind = ado::ConnectionTarget::Kind::Odbc;
    // This file is not stored in lastSqliteFile, so sameDatabase() does not lead to it.
    target.odbcConnectionString = QStringLiteral("DRIVER=SQLite3;Database=%1").arg(newSqliteFile());
    auto connection = ado::Connection::create();
    connection->open(target);
    demodb::createTablesIfMissing(connection.get());
    return connection;
}

void createSqliteFile(const QString &file)
{
    QFile(file).open(QIODevice::WriteOnly | QIODevice::Append);
}

ComPtr<ado::Connection> openSqlite(const QString &file)
{
    createSqliteFile(file);
    ado::ConnectionTarget target;
    target.kind = ado::ConnectionTarget::Kind::Sqlite;
    target.sqlitePath = file;
    auto connection = ado::Connection::create();
    connection->open(target);
    return connection;
}

ComPtr<ado::Connection> sameDatabase(Backend backend)
{
    if (backend == Backend::Sqlite)
        return openSqlite(lastSqliteFile);
    return openPostgres(processDatabaseName());
}

ado::ConnectionTarget postgresTarget()
{
    return postgresTarget(processDatabaseName());
}

QString databaseAddress(Backend backend)
{
    if (backend == Backend::Sqlite)
        return lastSqliteFile;
    const ado::ConnectionTarget target = postgresTarget(processDatabaseName());
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(target.user, target.host)
        .arg(target.port)
        .arg(target.database);
}

void addPriceHistory(ado::_Connection *connection)
{
    demodb::createPriceHistoryIfMissing(connection);
}

void insertFee(ado::_Connection *connection, const Fee &fee)
{
    QString columns = QStringLiteral("FYID,FYDM,FYMC,DW,DJ,BZJG,SM");
    QString marks = QStringLiteral("?,?,?,?,?,?,?");
    QVariantList values{qint32(fee.id), fee.code, fee.name, fee.unit, fee.price, fee.standard, fee.description};
    // Leaving the column out is what lets its default apply; binding a null would store NULL
    // whatever the default is. With the Fee default of 0 the statement has eight columns and eight
    // marks, with a null QVariant seven of each.
    if (!fee.ckbz.isNull()) {
        columns += QStringLiteral(",CKBZ");
        marks += QStringLiteral(",?");
        values.append(fee.ckbz);
    }
    connection->Execute(QStringLiteral("insert into ZK_FYXX (%1) values (%2)").arg(columns, marks), values);
}

void insertCharacter(ado::_Connection *connection, const QString &hz, const QVariant &py)
{
    connection->Execute(QStringLiteral("insert into GY_HZBM (hz,py) values (?,?)"), {hz, py});
}

void makeMainConn(ado::Connection *connection)
{
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(connection));
}

ComPtr<ado::Connection> freshMainConn(Backend backend, const QList<Fee> &fees, CkbzDefault ckbzDefault)
{
    ComPtr<ado::Connection> connection = freshDatabase(backend, ckbzDefault);
    for (const Fee &fee : fees)
        insertFee(connection.get(), fee);
    // Comes after the inserts, so if one throws, MainConn is still what it was before.
    makeMainConn(connection.get());
    return connection;
}

QVariant scalar(ado::_Connection *connection, const QString &sql, const QVariantList &values)
{
    ado::Recordset records;
    records.open(sql, connection, ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, values);
    // An empty result and a stored empty string look alike here; toInt() on either gives 0.
    return records.eof() ? QVariant(QString()) : records.value(0);
}

int countRows(ado::_Connection *connection, const QString &table)
{
    return scalar(connection, QStringLiteral("select count(*) from %1").arg(table)).toInt();
}

feestore::StoredItem listedItem(int32_t id)
{
    ado::Recordset list;
    feestore::openList(list);
    const std::optional<feestore::StoredItem> stored = feestore::storedItem(*list.rows(), id, 0);
    if (!stored)
        throw ado::Error(QStringLiteral("the list does not hold item %1").arg(id));
    // Copied out, because the recordset it was read from ends with this function.
    return *stored;
}

} // namespace testdb
