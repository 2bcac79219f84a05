#include "schema.h"

#include <QSqlDatabase>
#include <QStringList>

namespace demodb {

namespace {

// PostgreSQL folds unquoted names to lower case, so a table is looked for in any case.
bool hasTable(ado::_Connection *connection, const QString &table)
{
    return connection->database().tables().contains(table, Qt::CaseInsensitive);
}

// The editor limits texts in GBK bytes; a database that counts UTF-8 bytes needs
// up to 1.5 times as many, so the columns are sized with room to spare.
QString feeTableStatement(CkbzDefault ckbzDefault)
{
    return QStringLiteral("create table ZK_FYXX ("
                          "FYID integer not null primary key, "
                          "FYDM varchar(16), "
                          "FYMC varchar(64), "
                          "DW varchar(8), "
                          "DJ double precision, "
                          "BZJG double precision, "
                          "SM varchar(400), "
                          "CKBZ integer%1)")
        .arg(ckbzDefault == CkbzDefault::Zero ? QStringLiteral(" default 0") : QString());
}

} // namespace

void createTablesIfMissing(ado::_Connection *connection, CkbzDefault ckbzDefault)
{
    if (!hasTable(connection, QStringLiteral("ZK_FYXX"))) {
        connection->Execute(feeTableStatement(ckbzDefault));
        connection->Execute(QStringLiteral("create index ZK_FYXX_FYDM on ZK_FYXX (FYDM)"));
    }
    if (!hasTable(connection, QStringLiteral("GY_HZBM"))) {
        connection->Execute(QStringLiteral("create table GY_HZBM (hz varchar(4), py varchar(16))"));
        connection->Execute(QStringLiteral("create index GY_HZBM_HZ on GY_HZBM (hz)"));
    }
}

} // namespace demodb
