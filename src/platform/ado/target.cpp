#include "target.h"

#include "error.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace ado {

namespace {

// What a description is taken for, from its look alone.
enum class Form {
    Empty,
    PostgresUrl,
    Odbc,
    OtherUrl,    // another scheme://
    KeyValues,   // NAME=VALUE ..., as libpq's or an OLE DB connection string
    OtherScheme, // NAME:..., a scheme without "//", or USER:PASSWORD without one
    Path,
};

const QString Masked = QStringLiteral("***");

bool hasPrefix(const QString &text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

Form formOf(const QString &description)
{
    // A key=value list begins with a name and "=", or names a password anywhere (a path
    // holds no " password=").
    static const QRegularExpression keyValues(QStringLiteral(
                                                  "^\\s*[A-Za-z_][A-Za-z0-9_ ]*=|(^|[\\s;])(password|pwd)\\s*="),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (description.isEmpty())
        return Form::Empty;
    if (hasPrefix(description, QLatin1String("postgresql://")) || hasPrefix(description, QLatin1String("postgres://")))
        return Form::PostgresUrl;
    if (hasPrefix(description, QLatin1String("odbc:")))
        return Form::Odbc;
    const QRegularExpressionMatch schemeMatch = scheme.match(description);
    if (schemeMatch.hasMatch() && description.mid(schemeMatch.capturedEnd()).startsWith(QLatin1String("//")))
        return Form::OtherUrl;
    if (keyValues.match(description).hasMatch())
        return Form::KeyValues;
    return schemeMatch.hasMatch() ? Form::OtherScheme : Form::Path;
}

// A password may hold any character, so the user information is taken to end at the
// last "@" and the user name at its first ":". When a "?" or "#" comes before that "@",
// the "@" may lie in the query or in the password: only what neither reading takes for
// a secret is shown. Without an "@", HOST:PORT shows its port only when it is a number.
QString urlWithoutPassword(const QString &url)
{
    const qsizetype restStart = url.indexOf(QLatin1String("://")) + 3;
    const QString scheme = url.left(restStart);
    const QString rest = url.mid(restStart);
    static const QRegularExpression queryStart(QStringLiteral("[?#]"));
    const qsizetype query = rest.contains(queryStart) ? rest.indexOf(queryStart) : rest.size();
    const qsizetype at = rest.lastIndexOf(u'@');
    const qsizetype colon = rest.indexOf(u':');
    if (at >= 0 && at < query) {
        const QString user = rest.left(colon >= 0 && colon < at ? colon : at);
        return scheme + user + u'@' + rest.mid(at + 1, query - at - 1);
    }
    if (at >= 0)
        return colon >= 0 && colon < query ? scheme + rest.left(colon + 1) + Masked : scheme + rest.left(query);
    static const QRegularExpression authorityEnd(QStringLiteral("[/?#]"));
    const QString authority = rest.left(rest.contains(authorityEnd) ? rest.indexOf(authorityEnd) : rest.size());
    // Each HOST:PORT of a host list: from the first whose port is no number on, all is hidden.
    qsizetype hostStart = 0;
    for (const QString &host : authority.split(u',')) {
        const qsizetype portColon = host.indexOf(u':', host.startsWith(u'[') ? host.indexOf(u']') : 0);
        static const QRegularExpression number(QStringLiteral("^[0-9]*$"));
        if (portColon >= 0 && !number.match(host.mid(portColon + 1)).hasMatch())
            return scheme + authority.left(hostStart + portColon + 1) + Masked;
        hostStart += host.size() + 1;
    }
    return scheme + rest.left(query);
}

// Where a value that begins at `start` ends: at the first ";" outside quotes ('...' or
// "...", with backslash escapes, as libpq writes them) and braces ({...}, "}}" inside, as
// ODBC writes them), or at the end.
qsizetype valueEnd(const QString &text, qsizetype start)
{
    QChar quote;
    bool braced = false;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (braced) {
            if (c == u'}' && i + 1 < text.size() && text.at(i + 1) == u'}')
                ++i;
            else if (c == u'}')
                braced = false;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'{') {
            braced = true;
        } else if (c == u';') {
            return i;
        }
    }
    return text.size();
}

// Every value of a key that names a password (PWD, Password, sslpassword ...) in
// NAME=VALUE text, replaced: to the next ";" outside quotes and braces, which in libpq's
// space-separated form masks the rest of the text too.
QString keyValuesWithoutPassword(const QString &text)
{
    static const QRegularExpression secretKey(QStringLiteral("(^|[\\s;{])[A-Za-z_]*(pwd|pass)[A-Za-z0-9_]*\\s*=\\s*"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString shown;
    qsizetype from = 0;
    for (QRegularExpressionMatch match = secretKey.match(text); match.hasMatch(); match = secretKey.match(text, from)) {
        const qsizetype end = valueEnd(text, match.capturedEnd());
        shown += text.mid(from, match.capturedEnd() - from) + Masked;
        from = end;
    }
    return shown + text.mid(from);
}

[[noreturn]] void refuse(const QString &reason)
{
    throw Error(reason + QStringLiteral("。") + acceptedAddressForms());
}

// The keywords the address gives itself, and the secrets, which an address never holds.
const QStringList OwnParts = {QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("dbname"),
                              QStringLiteral("user")};
const QString Password = QStringLiteral("password");
const QString KeyPassword = QStringLiteral("sslpassword");

void checkQueryKeyword(const QString &keyword, const QString &shown)
{
    if (keyword == Password)
        throw Error(QStringLiteral("PostgreSQL 地址中不能含有密码，请在 PGPASSWORD 中给出：“%1”").arg(shown));
    if (keyword == KeyPassword)
        throw Error(QStringLiteral("PostgreSQL 地址中不能含有 SSL 私钥的密码（sslpassword）：“%1”").arg(shown));
    if (OwnParts.contains(keyword))
        throw Error(QStringLiteral("连接参数 %1 应写在 PostgreSQL 地址本身（postgresql://用户@主机:端口/数据库），"
                                   "不能写在“?”之后：“%2”")
                        .arg(keyword, shown));
    if (!ConnectionTarget::postgresQueryKeywords().contains(keyword))
        throw Error(QStringLiteral("PostgreSQL 地址中有未知的连接参数“%1”：“%2”。可用的参数：%3")
                        .arg(keyword, shown, ConnectionTarget::postgresQueryKeywords().join(QStringLiteral("、"))));
}

// A host and its port as libpq takes them; an empty port is the default one.
struct HostAndPort {
    QString host;
    QString port;
};

// A port as a URL or a "port" keyword gives it: empty, or a number from 1 to 65535.
bool isPort(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    return text.isEmpty() || (digits.match(text).hasMatch() && text.toInt() >= 1 && text.toInt() <= 65535);
}

// One HOST[:PORT] of a URL's host list: a name or IPv4 address (percent-encoded where
// it is a socket folder), or an IPv6 address in brackets; nullopt when unreadable.
std::optional<HostAndPort> urlHost(const QString &entry)
{
    static const QRegularExpression hostPort(
        QStringLiteral("^(?:\\[([0-9A-Za-z:.%]+)\\]|([A-Za-z0-9._~%-]+))(?::([0-9]*))?$"));
    const QRegularExpressionMatch match = hostPort.match(entry);
    if (!match.hasMatch() || !isPort(match.captured(3)))
        return std::nullopt;
    const QString host = match.hasCaptured(1) ? match.captured(1)
                                              : QUrl::fromPercentEncoding(match.captured(2).toUtf8());
    if (host.isEmpty() || host.contains(u','))
        return std::nullopt;
    return HostAndPort{host, match.captured(3)};
}

// The host list of a URL (h1:p1,h2:p2) as libpq's host and port keywords take it:
// the hosts comma-separated, the ports too, and the port list empty when every host
// takes the default port. nullopt when an entry is unreadable.
std::optional<HostAndPort> urlHostList(const QString &authority)
{
    HostAndPort list;
    QStringList hosts;
    QStringList ports;
    for (const QString &entry : authority.split(u',')) {
        const std::optional<HostAndPort> host = urlHost(entry);
        if (!host)
            return std::nullopt;
        hosts << host->host;
        ports << host->port;
    }
    list.host = hosts.join(u',');
    if (!ports.join(QString()).isEmpty())
        list.port = ports.join(u',');
    return list;
}

// The host and port keywords of a URL without a host (postgresql:///fees?host=h1,h2&port=p1,p2),
// as libpq's key=value form takes them: every host named (a name, an address or a socket
// folder), and one port for all or one for each. nullopt when unreadable.
std::optional<HostAndPort> queryHostList(const QString &hosts, const QString &ports)
{
    static const QRegularExpression host(QStringLiteral("^[A-Za-z0-9._~:%/-]+$"));
    const QStringList hostList = hosts.split(u',');
    const QStringList portList = ports.split(u',');
    for (const QString &entry : hostList) {
        if (!host.match(entry).hasMatch())
            return std::nullopt;
    }
    if (!std::all_of(portList.begin(), portList.end(), isPort)
        || (portList.size() != 1 && portList.size() != hostList.size()))
        return std::nullopt;
    return HostAndPort{hosts, ports};
}

// A URL's parts as libpq reads them: the user information ends at the first "@", the
// host list at the first "/", and the database name is one path segment, decoded.
struct UrlParts {
    QString userInformation;
    QString hostList; // as written, "" when the URL names no host
    QString database;
    QUrlQuery query;
};

std::optional<UrlParts> urlParts(const QString &description)
{
    const QString rest = description.mid(description.indexOf(QLatin1String("://")) + 3);
    static const QRegularExpression urlText(QStringLiteral("^[^\\s#]*$"));
    const qsizetype queryStart = rest.indexOf(u'?');
    const QString place = rest.left(queryStart);
    const qsizetype slash = place.indexOf(u'/');
    if (!urlText.match(rest).hasMatch() || slash < 0 || place.indexOf(u'/', slash + 1) >= 0)
        return std::nullopt;
    const QString authority = place.left(slash);
    const qsizetype at = authority.indexOf(u'@');
    return UrlParts{authority.left(std::max<qsizetype>(at, 0)), authority.mid(at + 1),
                    QUrl::fromPercentEncoding(place.mid(slash + 1).toUtf8()),
                    QUrlQuery(queryStart < 0 ? QString() : rest.mid(queryStart + 1))};
}

// The hosts of a URL: its own host list, or the query's host and port keywords when
// it names none.
std::optional<HostAndPort> urlHosts(const UrlParts &url)
{
    const QString queryHosts = url.query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (url.hostList.isEmpty() && !queryHosts.isEmpty())
        return queryHostList(queryHosts, url.query.queryItemValue(QStringLiteral("port"), QUrl::FullyDecoded));
    return urlHostList(url.hostList);
}

ConnectionTarget postgresTarget(const QString &description)
{
    const QString shown = addressWithoutPassword(description);
    const std::optional<UrlParts> url = urlParts(description);
    const std::optional<HostAndPort> hosts = url ? urlHosts(*url) : std::nullopt;
    if (!hosts || url->database.isEmpty())
        refuse(QStringLiteral("无法识别 PostgreSQL 地址“%1”，应为 postgresql://用户@主机:端口/数据库").arg(shown));
    const qsizetype colon = url->userInformation.indexOf(u':');
    if (colon >= 0 && colon + 1 < url->userInformation.size())
        throw Error(QStringLiteral("PostgreSQL 地址中不能含有密码，请在 PGPASSWORD 中给出：“%1”").arg(shown));
    ConnectionTarget target;
    target.kind = ConnectionTarget::Kind::Postgres;
    target.host = hosts->host;
    target.port = hosts->port;
    target.database = url->database;
    target.user = QUrl::fromPercentEncoding(url->userInformation.left(colon).toUtf8());
    for (const QPair<QString, QString> &item : url->query.queryItems(QUrl::FullyDecoded)) {
        const bool hostKeyword = item.first == QLatin1String("host") || item.first == QLatin1String("port");
        if (!hostKeyword || !url->hostList.isEmpty()) { // the hosts themselves otherwise
            checkQueryKeyword(item.first, shown);
            target.postgresParameters.append(item);
        }
    }
    return target;
}

} // namespace

const QStringList &ConnectionTarget::postgresQueryKeywords()
{
    // libpq's connection keywords (PQconndefaults of libpq 15) that a query may give.
    static const QStringList keywords = {
        QStringLiteral("service"),
        QStringLiteral("passfile"),
        QStringLiteral("channel_binding"),
        QStringLiteral("connect_timeout"),
        QStringLiteral("hostaddr"),
        QStringLiteral("client_encoding"),
        QStringLiteral("options"),
        QStringLiteral("application_name"),
        QStringLiteral("fallback_application_name"),
        QStringLiteral("keepalives"),
        QStringLiteral("keepalives_idle"),
        QStringLiteral("keepalives_interval"),
        QStringLiteral("keepalives_count"),
        QStringLiteral("tcp_user_timeout"),
        QStringLiteral("sslmode"),
        QStringLiteral("sslcompression"),
        QStringLiteral("sslcert"),
        QStringLiteral("sslkey"),
        QStringLiteral("sslrootcert"),
        QStringLiteral("sslcrl"),
        QStringLiteral("sslcrldir"),
        QStringLiteral("sslsni"),
        QStringLiteral("requirepeer"),
        QStringLiteral("ssl_min_protocol_version"),
        QStringLiteral("ssl_max_protocol_version"),
        QStringLiteral("gssencmode"),
        QStringLiteral("krbsrvname"),
        QStringLiteral("gsslib"),
        QStringLiteral("replication"),
        QStringLiteral("target_session_attrs"),
    };
    return keywords;
}

ConnectionTarget ConnectionTarget::parse(const QString &description)
{
    ConnectionTarget target;
    switch (formOf(description)) {
    case Form::Empty:
        throw Error(QStringLiteral("没有给出数据库文件"));
    case Form::PostgresUrl:
        return postgresTarget(description);
    case Form::Odbc:
        target.kind = Kind::Odbc;
        target.odbcConnectionString = description.mid(5);
        if (target.odbcConnectionString.isEmpty())
            throw Error(QStringLiteral("ODBC 连接字符串为空"));
        return target;
    case Form::OtherUrl:
    case Form::KeyValues:
    case Form::OtherScheme:
        refuse(QStringLiteral("无法识别数据库地址“%1”").arg(addressWithoutPassword(description)));
    case Form::Path:
        break;
    }
    target.kind = Kind::Sqlite;
    target.sqlitePath = description;
    return target;
}

QString addressWithoutPassword(const QString &address)
{
    switch (formOf(address)) {
    case Form::PostgresUrl:
    case Form::OtherUrl:
        return urlWithoutPassword(address);
    case Form::Odbc: // a key right after "odbc:" begins the string
        return address.left(5) + keyValuesWithoutPassword(address.mid(5));
    case Form::KeyValues:
        return keyValuesWithoutPassword(address);
    case Form::OtherScheme:
        return address.left(address.indexOf(u':') + 1) + Masked;
    case Form::Empty:
    case Form::Path:
        break;
    }
    return address;
}

bool odbcNamesPassword(const QString &connectionString)
{
    return keyValuesWithoutPassword(connectionString) != connectionString;
}

QString odbcWithPassword(const QString &connectionString, const QString &password)
{
    const QString separator = connectionString.isEmpty() || connectionString.endsWith(u';') ? QString()
                                                                                            : QStringLiteral(";");
    return connectionString + separator + QStringLiteral("PWD={") + QString(password).replace(u'}', QLatin1String("}}"))
           + u'}';
}

QString acceptedAddressForms()
{
    return QStringLiteral("可用的数据库地址：postgresql://用户@主机:端口/数据库?参数=值&…（或 postgres://…，"
                          "密码由 PGPASSWORD 给出或在终端输入，不能写在地址中）、odbc:ODBC连接字符串、"
                          "SQLite 数据库文件的路径（以“名称=”或“名称:”开头的文件名请写成 ./名称…）");
}

} // namespace ado
