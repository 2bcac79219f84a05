#pragma once

#include "ado/connection.h"
#include "data/feestore.h"

#include <QString>
#include <QVariant>
#include <QtTest>

// Fixtures for tests that run against a real database: an SQLite file in a
// temporary folder, and the PostgreSQL server that ctest or scripts/test.sh starts
// (its address comes from FEELEDGER_TEST_PG; without it the PostgreSQL rows fail).
namespace testdb {

enum class Backend { Sqlite, Postgres };

enum class CkbzDefault { Zero, Null };

// The backends to make data rows for, and the name each one's rows carry ("sqlite",
// "postgres"). Without FEELEDGER_TEST_PG the calling data function fails with a
// message and only SQLite is returned, so that the SQLite rows still run.
QList<Backend> allBackends();
const char *backendName(Backend backend);

// Adds a "backend" column and one row per backend to a data-driven test.
void addBackendColumn();
Backend currentBackend(); // QFETCH of the "backend" column

// One backend's rows of a data table with more columns, the "backend" column first
// (added by the caller with the others): row("quote") adds the row "<backend>/quote"
// holding the backend, and the caller streams the other columns after it, e.g.
//   for (const BackendRow &row : backendRows()) row("quote") << QStringLiteral("'") << true;
struct BackendRow {
    Backend backend;
    QTestData &operator()(const char *name) const;
    QTestData &operator()(const QString &name) const;
    QTestData &operator()() const; // the row named by the backend alone
};
// One BackendRow for each backend of allBackends().
QList<BackendRow> backendRows();

// A new, open connection to an empty database holding ZK_FYXX and GY_HZBM.
// Without FEELEDGER_TEST_PG a PostgreSQL row fails (and this throws ado::Error).
ComPtr<ado::Connection> freshDatabase(Backend backend, CkbzDefault ckbzDefault = CkbzDefault::Zero);
// A second connection to the database of the last freshDatabase(backend) call.
ComPtr<ado::Connection> sameDatabase(Backend backend);
// A new, open ODBC connection (unixODBC's SQLite3 driver) to an empty SQLite file
// holding ZK_FYXX and GY_HZBM.
ComPtr<ado::Connection> freshOdbcDatabase();
// Where a new connection to the PostgreSQL database of freshDatabase goes.
ado::ConnectionTarget postgresTarget();
// The address a host is given (--db) for the database of the last freshDatabase(backend) call.
QString databaseAddress(Backend backend);
// An open connection to the SQLite file `file`, made empty first if missing (as the
// demo host makes its database: opening never creates one).
ComPtr<ado::Connection> openSqlite(const QString &file);
// Makes `file` an empty file unless it exists, as a host does before opening a new database.
void createSqliteFile(const QString &file);

struct Fee {
    int id;
    QString code;
    QString name;
    QString unit = QStringLiteral("次");
    QVariant price = 1.0;
    QVariant standard = 1.0;
    QVariant ckbz = 0; // null QVariant leaves the column to its default
    QVariant description = QString();
};
void insertFee(ado::_Connection *connection, const Fee &fee);
// Gives the database the price history table, as the demo host does.
void addPriceHistory(ado::_Connection *connection);
void insertCharacter(ado::_Connection *connection, const QString &hz, const QVariant &py);

// Makes `connection` MainConn; the caller keeps its own reference too.
void makeMainConn(ado::Connection *connection);
// A fresh database of `backend` holding `fees`, made MainConn.
ComPtr<ado::Connection> freshMainConn(Backend backend, const QList<Fee> &fees = {},
                                      CkbzDefault ckbzDefault = CkbzDefault::Zero);

// Item `id` as the list query on MainConn reads it now: what an edit of it starts
// from. Throws ado::Error; fails the test when the list does not hold the item.
feestore::StoredItem listedItem(int32_t id);

// First column of the first row of a query ("" for none), for checking what a test wrote.
QVariant scalar(ado::_Connection *connection, const QString &sql, const QVariantList &values = {});
int countRows(ado::_Connection *connection, const QString &table);

} // namespace testdb

// Runs `statement`; an ado::Error from it fails the test with the driver's message
// (an exception leaving a test function would end the whole test program).
#define QVERIFY_NO_ADO_ERROR(statement)                                                                                \
    do {                                                                                                               \
        try {                                                                                                          \
            statement;                                                                                                 \
        } catch (const ado::Error &adoError) {                                                                         \
            QFAIL(qPrintable(adoError.message()));                                                                     \
        }                                                                                                              \
    } while (false)

Q_DECLARE_METATYPE(testdb::Backend)
Q_DECLARE_METATYPE(testdb::CkbzDefault)
