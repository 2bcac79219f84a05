#include "target.h"

#include "error.h"

#include <QUrl>

namespace ado {

namespace {

// The address as given, less whatever lies between the user name and the last "@"
// and less its parameters (which may name a password), for error messages: a
// malformed address cannot be trusted to parse, and a password may hold any character.
QString withoutPassword(const QString &description)
{
    const qsizetype userStart = description.indexOf(QLatin1String("://")) + 3;
    const qsizetype at = description.lastIndexOf(u'@');
    const qsizetype colon = description.indexOf(u':', userStart);
    const QString shown = at < userStart || colon < 0 || colon > at ? description
                                                                    : description.left(colon) + description.mid(at);
    return shown.left(shown.indexOf(u'?'));
}

ConnectionTarget postgresTarget(const QString &description)
{
    const QUrl url(description, QUrl::StrictMode);
    const QString database = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || database.isEmpty() || database.contains(u'/'))
        throw Error(QStringLiteral("无法识别 PostgreSQL 地址“%1”，应为 "
                                   "postgresql://用户@主机:端口/数据库")
                        .arg(withoutPassword(description)));
    if (!url.password().isEmpty())
        throw Error(QStringLiteral("PostgreSQL 地址中不能含有密码，请在 PGPASSWORD 中给出：“%1”")
                        .arg(withoutPassword(description)));
    ConnectionTarget target;
    target.kind = ConnectionTarget::Kind::Postgres;
    target.host = url.host();
    target.port = url.port(5432);
    target.database = database;
    target.user = url.userName();
    return target;
}

} // namespace

ConnectionTarget ConnectionTarget::parse(const QString &description)
{
    if (description.startsWith(QLatin1String("postgresql://")) || description.startsWith(QLatin1String("postgres://")))
        return postgresTarget(description);
    ConnectionTarget target;
    if (description.startsWith(QLatin1String("odbc:"))) {
        target.kind = Kind::Odbc;
        target.odbcConnectionString = description.mid(5);
        if (target.odbcConnectionString.isEmpty())
            throw Error(QStringLiteral("ODBC 连接字符串为空"));
        return target;
    }
    if (description.isEmpty())
        throw Error(QStringLiteral("没有给出数据库文件"));
    target.kind = Kind::Sqlite;
    target.sqlitePath = description;
    return target;
}

} // namespace ado
