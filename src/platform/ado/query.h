#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

// A statement prepared once on a connection and run with values bound in order.
// A failure becomes ado::Error with the database's text.
namespace ado {

// What one run of a statement delivered: its columns and, row by row, their values
// (a null QVariant for SQL NULL). A statement that returns no rows has none.
struct Rows {
    QStringList fieldNames;
    std::vector<QVariant> values; // row-major, fieldNames.size() per row
    int count = 0;
};

class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    virtual Rows run(const QVariantList &parameters) = 0;
};

// Prepares `statement` on `database`. PostgreSQL statements are sent through libpq
// with their values as protocol parameters, apart from the statement text; every
// other driver goes through Qt Sql. Throws ado::Error.
std::shared_ptr<PreparedStatement> prepareStatement(const QSqlDatabase &database, const QString &statement);

} // namespace ado
