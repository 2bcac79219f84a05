#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Shared by Connection and Recordset: every statement is prepared and its values
// bound in order, and a failure becomes ado::Error with the driver's text.
namespace ado {

void prepareQuery(QSqlQuery &query, const QString &statement);
void runQuery(QSqlQuery &query, const QVariantList &parameters);

} // namespace ado
