#include "pricehistory.h"

#include "mainconn.h"

#include <pwd.h>
#include <unistd.h>

namespace pricehistory {

const QString Table = QStringLiteral("ZK_FYJGLS");

namespace {

thread_local bool historyKept = false;

const QString SqliteTableLookup =
    QStringLiteral("select count(*) from sqlite_master where type='table' and lower(name)=lower(?)");
const QString PostgresTableLookup = QStringLiteral("select case when to_regclass(lower(?)) is null then 0 else 1 end");

// The user and the time come from the server; SQLite has neither, so the system
// login is bound and the time is SQLite's own clock in UTC.
const QString PostgresInsert = QStringLiteral("insert into ZK_FYJGLS (FYID,FYMC,DW,YDJ,XDJ,YBZJG,XBZJG,CZ,CZY,CZSJ) "
                                              "values (?,?,?,?,?,?,?,?,current_user,current_timestamp)");
const QString SqliteInsert = QStringLiteral("insert into ZK_FYJGLS (FYID,FYMC,DW,YDJ,XDJ,YBZJG,XBZJG,CZ,CZY,CZSJ) "
                                            "values (?,?,?,?,?,?,?,?,?,datetime('now'))");

const QString PostgresHistory =
    QStringLiteral("select to_char(CZSJ,'YYYY-MM-DD HH24:MI:SS') as CZSJ,CZ,FYMC,DW,YDJ,XDJ,YBZJG,XBZJG,CZY "
                   "from ZK_FYJGLS where FYID=? order by ZK_FYJGLS.CZSJ desc,LSID desc");
const QString SqliteHistory = QStringLiteral("select CZSJ,CZ,FYMC,DW,YDJ,XDJ,YBZJG,XBZJG,CZY "
                                             "from ZK_FYJGLS where FYID=? order by CZSJ desc,LSID desc");

// The account the host runs under, as the system knows it (the environment may not
// name it); its number when it has no name.
QString systemLogin()
{
    const uid_t uid = geteuid();
    if (const passwd *account = getpwuid(uid))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(uid);
}

// A name or unit the list showed empty is kept as the empty text.
QString textOrEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

void detect()
{
    historyKept = false;
    ado::_Connection *connection = MdlTariff::MainConn();
    const ado::Dialect dialect = connection->dialect();
    if (dialect == ado::Dialect::Other)
        return;
    ado::Recordset lookup;
    lookup.open(dialect == ado::Dialect::PostgreSQL ? PostgresTableLookup : SqliteTableLookup, connection,
                ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, {Table});
    historyKept = lookup.recordCount() > 0 && lookup.value(0).toLongLong() > 0;
}

bool kept()
{
    return historyKept;
}

QString actionText(Action action)
{
    switch (action) {
    case Action::Add:
        return QStringLiteral("添加");
    case Action::Edit:
        return QStringLiteral("修改");
    case Action::Delete:
        return QStringLiteral("删除");
    case Action::Hide:
        return QStringLiteral("禁止查看");
    case Action::Unhide:
        break;
    }
    return QStringLiteral("取消禁止");
}

void record(const Change &change)
{
    ado::_Connection *connection = MdlTariff::MainConn();
    QVariantList values{qint32(change.id),  textOrEmpty(change.name), textOrEmpty(change.unit),
                        change.oldPrice,    change.newPrice,          change.oldStandard,
                        change.newStandard, actionText(change.action)};
    const bool postgres = connection->dialect() == ado::Dialect::PostgreSQL;
    if (!postgres)
        values.append(systemLogin());
    const int affected = connection->Execute(postgres ? PostgresInsert : SqliteInsert, values);
    if (affected == 0)
        throw ado::Error(QStringLiteral("价格历史未能写入"));
}

void openHistory(ado::Recordset &records, int32_t id)
{
    ado::_Connection *connection = MdlTariff::MainConn();
    if (records.state() == ado::adStateOpen)
        records.close();
    records.open(connection->dialect() == ado::Dialect::PostgreSQL ? PostgresHistory : SqliteHistory, connection,
                 ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, {qint32(id)});
}

} // namespace pricehistory
