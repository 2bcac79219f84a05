#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace ado {

// Where a connection goes, as a host names it:
//   a file path                               -> an SQLite database file
//   postgresql://USER@HOST:PORT/DBNAME         -> a PostgreSQL server (password from PGPASSWORD
//                                                or given to open(); never logged or shown)
//   odbc:CONNECTION-STRING                    -> any ODBC data source
struct ConnectionTarget {
    enum class Kind { Sqlite, Postgres, Odbc };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString odbcConnectionString;
    // libpq connection parameters from the address's query (sslmode=require ...), passed on.
    QList<QPair<QString, QString>> postgresParameters;
    // The session's statement_timeout in milliseconds, set by the host; 0 leaves the server's.
    int statementTimeoutMs = 0;

    // Throws ado::Error for a description it cannot read.
    static ConnectionTarget parse(const QString &description);
};

} // namespace ado
