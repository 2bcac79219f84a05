#pragma once

#include "connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

namespace ado {

enum CursorType { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType { adLockReadOnly = 1 };
constexpr int adOptionUnspecified = -1;
constexpr int adPosEOF = -3; // absolutePosition() past the last record

// A read-only record set over Qt Sql. Opening fetches every row into memory, kept
// column by column (ado::Column), so RecordCount is exact and moves never go back
// to the database; Requery runs the query again. Every operation that needs an open record set throws
// ado::Error when it is closed. Statements are prepared once per connection
// (_Connection::prepared), so opening the same source again costs no preparing.
class Recordset {
public:
    Recordset() = default;
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // Opens `source` on `connection`; `parameters` are bound in order. Throws ado::Error,
    // also when the record set is open already.
    void open(const QString &source, _Connection *connection, CursorType cursor, LockType lock,
              int options = adOptionUnspecified, const QVariantList &parameters = {});
    int state() const;
    void close();

    int recordCount() const;
    bool eof() const;
    void moveFirst();
    // At the last record; past it (eof()) when there is none.
    void moveLast();
    void moveNext();
    // Forward search: the first record at or after the current one whose `field`
    // begins with `beginning`, compared character for character (no wildcards, no
    // quoting). A search begun past the last record starts at the first. Nothing
    // matching leaves the record set past its last record (eof()). A null value
    // matches nothing.
    void find(const QString &field, const QString &beginning);
    // 1-based position of the current record; adPosEOF past the last one.
    int absolutePosition() const;
    // Runs the query again with the same values; afterwards at the first record.
    // A failure leaves the record set open on the rows and the record it had.
    void requery(int options = adOptionUnspecified);

    int fieldCount() const;
    QString fieldName(int index) const;
    // Value of a field of the current record; a null QVariant for SQL NULL.
    QVariant value(int index) const;
    // By name, case-insensitive.
    QVariant value(const QString &name) const;
    // Every fetched row, shared: they stay as fetched when the record set moves, is
    // re-queried or is closed. Throws ado::Error when the record set is closed.
    std::shared_ptr<const Rows> rows() const;

private:
    void requireOpen() const;
    void requireCurrent() const;
    int fieldIndex(const QString &name) const;
    void fetch();
    void release(); // closed, holding no statement and no connection

    // Declared first so that the statement goes before the connection it runs on.
    ComPtr<_Connection> m_connection;
    std::shared_ptr<PreparedStatement> m_statement;
    QVariantList m_parameters;
    bool m_open = false;
    std::shared_ptr<const Rows> m_data; // null while closed
    int m_rows = 0;
    int m_current = 0; // 0-based; m_rows means past the last record
};

} // namespace ado
