#pragma once

#include "column.h"
#include "error.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

class QSqlQuery;

// A statement prepared once on a connection and run with values bound in order.
// A failure becomes ado::Error with the database's text.
namespace ado {

// What one run of a statement delivered: its columns, each holding its values row by
// row (a null QVariant for SQL NULL). A statement that returns no rows has none.
struct Rows {
    QStringList fieldNames;
    std::vector<Column> columns; // one per field name, each `count` values long
    int count = 0;
    int affected = -1; // rows a statement that returns none changed; -1 when unknown

    QVariant value(int row, int column) const { return columns[size_t(column)].value(size_t(row)); }
};

// What a statement does, which decides whether it may run again on a connection
// re-established after it met a lost one: a read always, a write only when it is
// known not to have reached the server.
enum class Use { Read, Write };

class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual Rows run(const QVariantList &parameters, Use use) = 0;
};

// The failure of a Qt Sql query, a unique-key refusal told apart from others.
Error errorOf(const QSqlQuery &query);

// Prepares `statement` on `database` through Qt Sql (SQLite, ODBC; PostgreSQL
// statements go through libpq, see pgstatement.h). Throws ado::Error.
std::shared_ptr<PreparedStatement> prepareWithQtSql(const QSqlDatabase &database, const QString &statement);

} // namespace ado
