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

class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual Rows run(const QVariantList &parameters) = 0;
};

// The failure of a Qt Sql query, a unique-key refusal told apart from others.
Error errorOf(const QSqlQuery &query);

// Prepares `statement` on `database`. PostgreSQL statements are sent through libpq
// with their values as protocol parameters, apart from the statement text; every
// other driver goes through Qt Sql. Throws ado::Error.
std::shared_ptr<PreparedStatement> prepareStatement(const QSqlDatabase &database, const QString &statement);

} // namespace ado
