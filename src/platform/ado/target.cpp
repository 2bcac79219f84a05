#include "target.h"

#include "error.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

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
    const qsizetype portColon = authority.indexOf(u':', authority.startsWith(u'[') ? authority.indexOf(u']') : 0);
    static const QRegularExpression number(QStringLiteral("^[0-9]*$"));
    if (portColon < 0 || number.match(authority.mid(portColon + 1)).hasMatch())
        return scheme + rest.left(query);
    return scheme + authority.left(portColon + 1) + Masked;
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

ConnectionTarget postgresTarget(const QString &description)
{
    const QString shown = addressWithoutPassword(description);
    const QUrl url(description, QUrl::StrictMode);
    const QString database = url.path().mid(1);
    if (!url.isValid() || url.host().isEmpty() || database.isEmpty() || database.contains(u'/') || url.hasFragment())
        refuse(QStringLiteral("无法识别 PostgreSQL 地址“%1”，应为 postgresql://用户@主机:端口/数据库").arg(shown));
    if (!url.password().isEmpty())
        throw Error(QStringLiteral("PostgreSQL 地址中不能含有密码，请在 PGPASSWORD 中给出：“%1”").arg(shown));
    ConnectionTarget target;
    target.kind = ConnectionTarget::Kind::Postgres;
    target.host = url.host();
    target.port = url.port(5432);
    target.database = database;
    target.user = url.userName();
    const QUrlQuery query(url);
    for (const QPair<QString, QString> &item : query.queryItems(QUrl::FullyDecoded)) {
        checkQueryKeyword(item.first, shown);
        target.postgresParameters.append(item);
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
    case Form::Odbc:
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

QString acceptedAddressForms()
{
    return QStringLiteral("可用的数据库地址：postgresql://用户@主机:端口/数据库?参数=值&…（或 postgres://…，"
                          "密码由 PGPASSWORD 给出或在终端输入，不能写在地址中）、odbc:ODBC连接字符串、"
                          "SQLite 数据库文件的路径（以“名称=”或“名称:”开头的文件名请写成 ./名称…）");
}

} // namespace ado
