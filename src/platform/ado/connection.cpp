#include "connection.h"

#include "query.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>

namespace ado {

const IID IID__Connection = {0x00000550, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

namespace {

QString uniqueConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("feeledger-ado-%1").arg(++counter);
}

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

ComPtr<Connection> Connection::create()
{
    return ComPtr<Connection>::adopt(new Connection);
}

Connection::Connection() : m_name(uniqueConnectionName()) {}

Connection::~Connection()
{
    close();
}

namespace {

// A server that accepts and never answers fails the open after ten seconds, and a
// server that has gone from the network is noticed within about a minute and a half
// of silence instead of hours. A stall of a live server is ended by the host's
// statement_timeout, not here.
const QString PostgresConnectOptions =
    QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=60;keepalives_interval=10;keepalives_count=3");

QSqlDatabase addDatabaseFor(const ConnectionTarget &target, const QString &name, const QString &password)
{
    switch (target.kind) {
    case ConnectionTarget::Kind::Sqlite: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(target.sqlitePath);
        return db;
    }
    case ConnectionTarget::Kind::Postgres: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setDatabaseName(target.database);
        db.setUserName(target.user);
        db.setPassword(password.isEmpty() ? qEnvironmentVariable("PGPASSWORD") : password);
        db.setConnectOptions(PostgresConnectOptions);
        return db;
    }
    case ConnectionTarget::Kind::Odbc: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(target.odbcConnectionString);
        return db;
    }
    }
    throw Error(QStringLiteral("未知的数据库类型"));
}

} // namespace

void Connection::open(const ConnectionTarget &target, const QString &password)
{
    close();
    QSqlDatabase db = addDatabaseFor(target, m_name, password);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(QStringLiteral("没有此连接所需的数据库驱动"));
    }
    // Numbers as doubles, not as decimal texts (PostgreSQL numeric, ODBC decimals).
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!db.open()) {
        const QString message = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(message);
    }
    m_open = true;
}

void Connection::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_statements.clear(); // the statements go before the database they run on
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

bool Connection::isOpen() const
{
    return m_open;
}

QSqlDatabase Connection::database() const
{
    if (!m_open)
        throw Error(QStringLiteral("数据库连接未打开"));
    return QSqlDatabase::database(m_name, false);
}

int Connection::Execute(const QString &statement, const QVariantList &parameters, int)
{
    // PostgreSQL prepares only queries and row changes, so a statement without
    // values (such as a table definition) is sent as it is.
    if (parameters.isEmpty()) {
        QSqlQuery query(database());
        if (!query.exec(statement))
            throw errorOf(query);
        return query.numRowsAffected();
    }
    return prepared(statement)->run(parameters).affected;
}

std::shared_ptr<PreparedStatement> Connection::prepared(const QString &statement)
{
    // The component issues a handful of fixed statements; a bound keeps ad-hoc
    // texts from piling up.
    constexpr int maximumStatements = 64;
    if (const auto kept = m_statements.constFind(statement); kept != m_statements.cend())
        return *kept;
    auto prepared = prepareStatement(database(), statement);
    if (m_statements.size() >= maximumStatements)
        m_statements.clear();
    m_statements.insert(statement, prepared);
    return prepared;
}

} // namespace ado
