#pragma once

#include "ado/connection.h"

#include <QString>
#include <QVariant>
#include <QtTest>

// Fixtures for tests that run against a real database: an SQLite file in a
// temporary folder, and the PostgreSQL server that the test command starts
// (its address comes from FEELEDGER_TEST_PG; without it the PostgreSQL rows fail).
namespace testdb {

enum class Backend { Sqlite, Postgres };

enum class CkbzDefault { Zero, Null };

// Adds a "backend" column and one row per backend ("sqlite", "postgres") to a
// data-driven test; a test with more columns calls addBackendRows itself.
void addBackendColumn();
Backend currentBackend(); // QFETCH of the "backend" column

// A new, open connection to an empty database holding ZK_FYXX and GY_HZBM.
ComPtr<ado::Connection> freshDatabase(Backend backend, CkbzDefault ckbzDefault = CkbzDefault::Zero);
// A second connection to the database of the last freshDatabase(backend) call.
ComPtr<ado::Connection> sameDatabase(Backend backend);

struct Fee {
    int id;
    QString code;
    QString name;
    QString unit = QStringLiteral("次");
    QVariant price = 1.0;
    QVariant standard = 1.0;
    QVariant ckbz = 0;       // null QVariant leaves the column to its default
    QVariant description = QString();
};
void insertFee(ado::_Connection *connection, const Fee &fee);
void insertCharacter(ado::_Connection *connection, const QString &hz, const QVariant &py);

// First column of the first row of a query ("" for none), for checking what a test wrote.
QVariant scalar(ado::_Connection *connection, const QString &sql, const QVariantList &values = {});
int countRows(ado::_Connection *connection, const QString &table);

} // namespace testdb

Q_DECLARE_METATYPE(testdb::Backend)
