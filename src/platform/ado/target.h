#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ado {

// Where a connection goes, as a host names it. Three forms are accepted:
//   postgresql://USER@HOST:PORT,HOST:PORT.../DBNAME?KEYWORD=VALUE&...   (or postgres://)
//                                   -> a PostgreSQL server, or the first of several that
//                                      suits target_session_attrs; the query's libpq keywords
//                                      are passed on (its host and port keywords name the
//                                      hosts of a URL that names none), the password comes
//                                      from PGPASSWORD or is given to open(), never from
//                                      the address
//   odbc:CONNECTION-STRING          -> any ODBC data source
//   a file path (":memory:" too)    -> an SQLite database file
// Anything else (libpq's "host=... dbname=..." form, "Provider=...;Data Source=...", another
// scheme) is refused rather than taken for a file name.
struct ConnectionTarget {
    enum class Kind { Sqlite, Postgres, Odbc };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;
    // libpq's host and port keywords: hosts comma-separated, and a port for each (an
    // empty one the default), or the empty text when every host takes the default port.
    QString host;
    QString port;
    QString database;
    QString user;
    QString odbcConnectionString;
    // libpq connection parameters from the address's query (sslmode=require ...), passed on.
    QList<QPair<QString, QString>> postgresParameters;
    // The session's statement_timeout in milliseconds, set by the host; 0 leaves the server's.
    int statementTimeoutMs = 0;

    // Throws ado::Error, its message in Chinese and free of any password, for a
    // description it does not accept.
    static ConnectionTarget parse(const QString &description);

    // The keywords an address's query may give: libpq's connection keywords less those
    // the address gives itself (host, port, dbname, user) and the secrets.
    static const QStringList &postgresQueryKeywords();
};

// The address as it may be shown in a message, a log line or a file name: every
// password it holds, in any form (USER:PASSWORD@ of a URL, password=, PWD= of an ODBC
// string), replaced by "***", and a URL's query left out.
QString addressWithoutPassword(const QString &address);

// Whether an ODBC connection string holds a password (PWD=, Password= ...): a key that
// addressWithoutPassword() hides.
bool odbcNamesPassword(const QString &connectionString);

// The connection string with `password` added as PWD={...}, each "}" in it doubled as
// ODBC escapes it, so that no ";" or "}" in the password ends the value.
QString odbcWithPassword(const QString &connectionString, const QString &password);

// The accepted forms of an address, for messages that refuse one.
QString acceptedAddressForms();

} // namespace ado
