#include "schema.h"

#include "transaction.h"

#include <QStringList>
#include <QVariant>

namespace demodb {

namespace {

// The catalog query for a table by name. PostgreSQL folds unquoted names to lower
// case, so a table is looked for in any case.
QString tableLookup(ado::Dialect dialect)
{
    switch (dialect) {
    case ado::Dialect::SQLite:
        return QStringLiteral("select count(*) from sqlite_master where type = 'table' and lower(name) = lower(?)");
    case ado::Dialect::PostgreSQL:
        return QStringLiteral(
            "select count(*) from pg_class where oid = to_regclass(lower(?)) and relkind in ('r', 'p')");
    case ado::Dialect::Other:
        break;
    }
    return QStringLiteral("select count(*) from information_schema.tables where lower(table_name) = lower(?)");
}

bool hasTable(ado::_Connection *connection, const QString &table)
{
    return firstValue(connection, tableLookup(connection->dialect()), {table}).toLongLong() > 0;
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

// Every column of the list in the list's order: SQLite then reads the list from
// the index alone instead of looking up each row in FYID order, about four times
// faster on 100,000 items for two thirds more file.
const QString ListIndex =
    QStringLiteral("create index ZK_FYXX_LIST on ZK_FYXX (FYDM, FYID, FYMC, DW, DJ, BZJG, CKBZ, SM)");

// The catalog query for an index by name; PostgreSQL keeps unquoted names in lower case.
QString indexLookup(ado::Dialect dialect)
{
    if (dialect == ado::Dialect::SQLite)
        return QStringLiteral("select count(*) from sqlite_master where type = 'index' and lower(name) = lower(?)");
    return QStringLiteral("select count(*) from pg_indexes where indexname = lower(?)");
}

bool hasIndex(ado::_Connection *connection, const QString &index)
{
    return firstValue(connection, indexLookup(connection->dialect()), {index}).toLongLong() > 0;
}

QList<NameAndUnit> duplicateNamesAndUnits(ado::_Connection *connection)
{
    const ado::Rows rows = connection
                               ->prepared(QStringLiteral("select coalesce(FYMC, ''), coalesce(DW, '') from ZK_FYXX "
                                                         "group by coalesce(FYMC, ''), coalesce(DW, '') "
                                                         "having count(*) > 1 order by 1, 2"))
                               ->run({}, ado::Use::Read);
    QList<NameAndUnit> duplicates;
    for (int row = 0; row < rows.count; ++row)
        duplicates.append({rows.value(row, 0).toString(), rows.value(row, 1).toString()});
    return duplicates;
}

// The rights to index ZK_FYXX that the connection's role lacks, asked beforehand: a
// refused statement would abort the set-up's transaction.
void findMissingRights(ado::_Connection *connection, MissingIndex *missing)
{
    const ado::Rows rows =
        connection
            ->prepared(QStringLiteral("select pg_has_role(c.relowner, 'USAGE'), pg_get_userbyid(c.relowner), "
                                      "has_schema_privilege(c.relnamespace, 'CREATE'), n.nspname "
                                      "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                                      "where c.oid = to_regclass(?)"))
            ->run({QStringLiteral("ZK_FYXX")}, ado::Use::Read);
    if (rows.count == 0)
        return;
    if (!rows.value(0, 0).toBool())
        missing->tableOwner = rows.value(0, 1).toString();
    if (!rows.value(0, 2).toBool())
        missing->schemaWithoutCreate = rows.value(0, 3).toString();
}

// One row per change: the item, its prices before and after, the action, who and when.
// LSID orders the changes of one moment as they were written.
QString priceHistoryStatement(ado::Dialect dialect)
{
    const QString key = dialect == ado::Dialect::PostgreSQL
                            ? QStringLiteral("LSID bigint generated always as identity primary key")
                            : QStringLiteral("LSID integer primary key autoincrement");
    const QString time = dialect == ado::Dialect::PostgreSQL ? QStringLiteral("timestamp with time zone")
                                                             : QStringLiteral("varchar(19)");
    return QStringLiteral("create table ZK_FYJGLS (%1, "
                          "FYID integer not null, "
                          "FYMC varchar(64), "
                          "DW varchar(8), "
                          "YDJ double precision, "
                          "XDJ double precision, "
                          "YBZJG double precision, "
                          "XBZJG double precision, "
                          "CZ varchar(16) not null, "
                          "CZY varchar(64) not null, "
                          "CZSJ %2 not null)")
        .arg(key, time);
}

} // namespace

void createPriceHistoryIfMissing(ado::_Connection *connection)
{
    if (hasTable(connection, QStringLiteral("ZK_FYJGLS")))
        return;
    // Asked beforehand, as for the index: a refused statement would abort the set-up's
    // transaction. The list works without a history; the administrator is told.
    if (connection->dialect() == ado::Dialect::PostgreSQL
        && !firstValue(connection, QStringLiteral("select has_schema_privilege(current_schema(), 'CREATE')"), {})
                .toBool()) {
        qWarning("警告：价格历史表 ZK_FYJGLS 未建立，当前数据库用户无权在其模式中建表；费用价格的变动不会被记录。"
                 "以有此权限的用户运行一次即可建立。");
        return;
    }
    connection->Execute(priceHistoryStatement(connection->dialect()));
    connection->Execute(QStringLiteral("create index ZK_FYJGLS_FYID on ZK_FYJGLS (FYID)"));
}

const QString NameAndUnitIndex = QStringLiteral("ZK_FYXX_FYMC_DW");

MissingIndex createNameAndUnitIndexIfMissing(ado::_Connection *connection)
{
    // The index's text and the catalog lookup are those of SQLite and PostgreSQL;
    // on another database (through ODBC) the tables are made without it.
    const ado::Dialect dialect = connection->dialect();
    if (dialect == ado::Dialect::Other || hasIndex(connection, NameAndUnitIndex))
        return {};
    MissingIndex missing;
    missing.duplicates = duplicateNamesAndUnits(connection);
    if (dialect == ado::Dialect::PostgreSQL)
        findMissingRights(connection, &missing);
    if (missing.duplicates.isEmpty() && missing.tableOwner.isEmpty() && missing.schemaWithoutCreate.isEmpty())
        connection->Execute(QStringLiteral("create unique index %1 on ZK_FYXX "
                                           "((coalesce(FYMC, '')), (coalesce(DW, '')))")
                                .arg(NameAndUnitIndex));
    return missing;
}

void createTablesIfMissing(ado::_Connection *connection, CkbzDefault ckbzDefault)
{
    if (!hasTable(connection, QStringLiteral("ZK_FYXX"))) {
        connection->Execute(feeTableStatement(ckbzDefault));
        connection->Execute(QStringLiteral("create index ZK_FYXX_FYDM on ZK_FYXX (FYDM)"));
        if (connection->dialect() == ado::Dialect::SQLite)
            connection->Execute(ListIndex);
    }
    if (!hasTable(connection, QStringLiteral("GY_HZBM"))) {
        connection->Execute(QStringLiteral("create table GY_HZBM (hz varchar(4), py varchar(16))"));
        connection->Execute(QStringLiteral("create index GY_HZBM_HZ on GY_HZBM (hz)"));
    }
}

} // namespace demodb
