#include "query.h"

#include "error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <sqlite3.h>

namespace ado {

namespace {

// The SQLite statement behind a Qt Sql query on an SQLite connection; null on any
// other driver.
sqlite3_stmt *sqliteStatementOf(const QSqlQuery &query)
{
    const QVariant handle = query.result()->handle();
    return qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0 ? *static_cast<sqlite3_stmt *const *>(handle.constData())
                                                            : nullptr;
}

// One value of the current row as Qt's SQLite driver gives it with
// QSql::LowPrecisionDouble: whole numbers as qlonglong, real numbers as double,
// texts as QString, blobs as QByteArray, NULL as a null QString variant.
void appendSqliteValue(Column &column, sqlite3_stmt *statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        column.appendInteger(sqlite3_column_int64(statement, index), QMetaType::fromType<qlonglong>());
        break;
    case SQLITE_FLOAT:
        column.appendReal(sqlite3_column_double(statement, index));
        break;
    case SQLITE_NULL:
        column.appendNull(QMetaType::fromType<QString>());
        break;
    case SQLITE_BLOB: {
        const char *bytes = static_cast<const char *>(sqlite3_column_blob(statement, index));
        column.append(QByteArray(bytes, sqlite3_column_bytes(statement, index)));
        break;
    }
    default: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
        column.appendUtf8(QByteArrayView(text, sqlite3_column_bytes(statement, index)));
        break;
    }
    }
}

// Reads the rows of a query that Qt's SQLite driver has run, straight from its
// statement: the driver has stepped onto the first row, if there is one, and leaves
// the statement there.
void appendSqliteRows(Rows &rows, sqlite3_stmt *statement, sqlite3 *database)
{
    if (!sqlite3_stmt_busy(statement))
        return; // no row
    const int columns = int(rows.columns.size());
    int stepped = SQLITE_ROW;
    for (; stepped == SQLITE_ROW; stepped = sqlite3_step(statement)) {
        for (int column = 0; column < columns; ++column)
            appendSqliteValue(rows.columns[size_t(column)], statement, column);
        ++rows.count;
    }
    if (stepped != SQLITE_DONE)
        throw Error(QString::fromUtf8(sqlite3_errmsg(database)));
}

// SQLite's extended codes of a unique index's and a primary key's refusal.
bool sqliteUniqueViolation(sqlite3 *database)
{
    const int code = sqlite3_extended_errcode(database);
    return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// SQLSTATE 23505 (unique_violation), as an ODBC driver for PostgreSQL reports it.
bool odbcUniqueViolation(const QSqlError &error)
{
    return error.nativeErrorCode().contains(QLatin1String("23505"));
}

} // namespace

Error errorOf(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    sqlite3_stmt *statement = sqliteStatementOf(query);
    const bool unique = statement ? sqliteUniqueViolation(sqlite3_db_handle(statement)) : odbcUniqueViolation(error);
    return Error(error.text(), unique ? Failure::UniqueViolation : Failure::Refused, error.nativeErrorCode());
}

namespace {

class QtSqlStatement final : public PreparedStatement {
public:
    QtSqlStatement(const QSqlDatabase &database, const QString &statement) : m_query(database)
    {
        m_query.setForwardOnly(true); // the rows are copied out at once
        m_query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!m_query.prepare(statement))
            throw Error(m_query.lastError().text());
    }

    Rows run(const QVariantList &parameters, Use) override
    {
        for (int i = 0; i < parameters.size(); ++i)
            m_query.bindValue(i, parameters.at(i));
        if (!m_query.exec())
            throw errorOf(m_query);
        Rows rows;
        try {
            rows = readRows();
        } catch (const Error &) {
            m_query.finish();
            throw;
        }
        const QSqlError error = m_query.lastError();
        m_query.finish(); // releases the database's read lock; the statement stays prepared
        if (error.isValid())
            throw Error(error.text());
        remember(rows);
        return rows;
    }

private:
    Rows readRows()
    {
        Rows rows;
        if (!m_query.isSelect()) {
            rows.affected = m_query.numRowsAffected();
            return rows;
        }
        const QSqlRecord record = m_query.record();
        const int columns = record.count();
        const int expected = m_query.size() > 0 ? m_query.size() : m_lastCount;
        rows.columns.resize(size_t(columns));
        for (int column = 0; column < columns; ++column) {
            rows.fieldNames.append(record.fieldName(column));
            const size_t textBytes = size_t(column) < m_lastTextBytes.size() ? m_lastTextBytes[size_t(column)] : 0;
            rows.columns[size_t(column)].reserve(size_t(expected), textBytes);
        }
        if (sqlite3_stmt *statement = sqliteStatementOf(m_query)) {
            appendSqliteRows(rows, statement, sqlite3_db_handle(statement));
        } else {
            while (m_query.next()) {
                for (int column = 0; column < columns; ++column)
                    rows.columns[size_t(column)].append(m_query.value(column));
                ++rows.count;
            }
        }
        for (Column &column : rows.columns)
            column.finish();
        return rows;
    }

    // The next run reserves room for as many rows and as much text as this one had.
    void remember(const Rows &rows)
    {
        m_lastCount = rows.count;
        m_lastTextBytes.clear();
        for (const Column &column : rows.columns)
            m_lastTextBytes.push_back(column.textBytes());
    }

    QSqlQuery m_query;
    int m_lastCount = 0;
    std::vector<size_t> m_lastTextBytes; // per column
};

} // namespace

std::shared_ptr<PreparedStatement> prepareWithQtSql(const QSqlDatabase &database, const QString &statement)
{
    return std::make_shared<QtSqlStatement>(database, statement);
}

} // namespace ado
