#include "query.h"

#include "error.h"

#include <QSqlError>

namespace ado {

void prepareQuery(QSqlQuery &query, const QString &statement)
{
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!query.prepare(statement))
        throw Error(query.lastError().text());
}

void runQuery(QSqlQuery &query, const QVariantList &parameters)
{
    for (int i = 0; i < parameters.size(); ++i)
        query.bindValue(i, parameters.at(i));
    if (!query.exec())
        throw Error(query.lastError().text());
}

} // namespace ado
