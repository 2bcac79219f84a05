#include "connection.h"

#include "pgsession.h"
#include "pgstatement.h"
#include "query.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <sqlite3.h>

namespace ado {

const IID IID__Connection = {0x00000550, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

namespace {

QString uniqueConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("feeledger-ado-%1").arg(++counter);
}

} // namespace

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

// A server that accepts and never answers fails the open after ten seconds; a server
// that has gone from the network is noticed within about a minute and a half of
// silence (keepalives), and data it leaves unacknowledged for 30 s ends the
// connection (tcp_user_timeout). A stall of a live server is ended by the session's
// statement_timeout and the statement's time limit (pgsession.h).
const QString PostgresConnectOptions =
    QStringLiteral("connect_timeout=10 keepalives=1 keepalives_idle=60 keepalives_interval=10 keepalives_count=3 "
                   "tcp_user_timeout=30000 application_name=feeledger");

// The libpq keywords the connection gives itself (Qt's driver sets the encoding after
// opening), and one they make useless: an address may not give them again.
const QStringList OwnKeywords{QStringLiteral("host"),
                              QStringLiteral("port"),
                              QStringLiteral("dbname"),
                              QStringLiteral("user"),
                              QStringLiteral("password"),
                              QStringLiteral("connect_timeout"),
                              QStringLiteral("keepalives"),
                              QStringLiteral("keepalives_idle"),
                              QStringLiteral("keepalives_interval"),
                              QStringLiteral("keepalives_count"),
                              QStringLiteral("tcp_user_timeout"),
                              QStringLiteral("application_name"),
                              QStringLiteral("fallback_application_name"),
                              QStringLiteral("options"),
                              QStringLiteral("client_encoding")};

// A value as libpq's key=value form quotes it. Qt's driver turns every ";" of its
// connect options into a blank, which would change the value: such a value is refused.
QString quotedValue(const QString &keyword, const QString &value)
{
    if (value.contains(u';'))
        throw Error(QStringLiteral("PostgreSQL 连接参数“%1”的值不能含有分号").arg(keyword));
    QString escaped = value;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'\'', QLatin1String("\\'"));
    return u'\'' + escaped + u'\'';
}

QString addressParameter(const QString &keyword, const QString &value)
{
    static const QRegularExpression libpqKeyword(QStringLiteral("^[a-z_]+$"));
    if (!libpqKeyword.match(keyword).hasMatch())
        throw Error(QStringLiteral("PostgreSQL 连接参数名“%1”无效").arg(keyword));
    if (OwnKeywords.contains(keyword))
        throw Error(QStringLiteral("PostgreSQL 连接参数“%1”由本连接自行设定，不能在地址中给出").arg(keyword));
    return keyword + u'=' + quotedValue(keyword, value);
}

// Session settings go with the connection options, so that every session the
// connection opens, after a reconnect too, has them from its start.
QString postgresConnectOptions(const ConnectionTarget &target)
{
    QStringList options{PostgresConnectOptions};
    if (target.statementTimeoutMs > 0)
        options << QStringLiteral("options='-c statement_timeout=%1'").arg(target.statementTimeoutMs);
    for (const auto &[keyword, value] : target.postgresParameters)
        options << addressParameter(keyword, value);
    return options.join(u' ');
}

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
        db.setPort(target.port.isEmpty() ? -1 : target.port.toInt());
        db.setDatabaseName(target.database);
        db.setUserName(target.user);
        db.setPassword(password.isEmpty() ? qEnvironmentVariable("PGPASSWORD") : password);
        db.setConnectOptions(postgresConnectOptions(target));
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

// Qt's ODBC driver does not recognise SQLite's ODBC driver; SQLite answers this query.
Dialect dialectOf(const QSqlDatabase &db)
{
    switch (db.driver()->dbmsType()) {
    case QSqlDriver::SQLite:
        return Dialect::SQLite;
    case QSqlDriver::PostgreSQL:
        return Dialect::PostgreSQL;
    default:
        break;
    }
    QSqlQuery probe(db);
    return probe.exec(QStringLiteral("select sqlite_version()")) ? Dialect::SQLite : Dialect::Other;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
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
    if (target.kind == ConnectionTarget::Kind::Postgres)
        m_postgres = std::make_shared<PgSession>(db, std::chrono::milliseconds(target.statementTimeoutMs));
    m_dialect = dialectOf(db);
    m_odbcTransaction = false;
    m_open = true;
}

void Connection::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_statements.clear(); // the statements go before the database they run on
    if (m_postgres) {
        m_postgres->close(); // for the statements record sets still hold
        m_postgres.reset();
    }
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

int Connection::sessionNumber() const
{
    if (!m_open)
        return 0;
    return m_postgres ? m_postgres->number() : 1;
}

bool Connection::isOpen() const
{
    return m_open;
}

Dialect Connection::dialect() const
{
    if (!m_open)
        throw Error(QStringLiteral("数据库连接未打开"));
    return m_dialect;
}

int Connection::BeginTrans()
{
    if (inTransaction())
        throw Error(QStringLiteral("连接上已有未结束的事务"));
    Execute(QStringLiteral("begin"));
    m_odbcTransaction = !m_postgres && !sqliteHandle(database());
    return 1;
}

void Connection::CommitTrans()
{
    Execute(QStringLiteral("commit"));
    m_odbcTransaction = false;
}

void Connection::RollbackTrans()
{
    m_odbcTransaction = false;
    Execute(QStringLiteral("rollback"));
}

bool Connection::inTransaction() const
{
    const QSqlDatabase db = database();
    if (m_postgres)
        return m_postgres->inTransaction();
    if (sqlite3 *handle = sqliteHandle(db))
        return !sqlite3_get_autocommit(handle);
    return m_odbcTransaction;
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
        const QSqlDatabase db = database();
        if (m_postgres)
            return executeOnPostgres(*m_postgres, statement);
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw errorOf(query);
        return query.numRowsAffected();
    }
    return prepared(statement)->run(parameters, Use::Write).affected;
}

std::shared_ptr<PreparedStatement> Connection::prepared(const QString &statement)
{
    // The component issues a handful of fixed statements; a bound keeps ad-hoc
    // texts from piling up.
    constexpr int maximumStatements = 64;
    if (const auto kept = m_statements.constFind(statement); kept != m_statements.cend())
        return *kept;
    auto prepared = m_postgres ? prepareOnPostgres(m_postgres, statement) : prepareWithQtSql(database(), statement);
    if (m_statements.size() >= maximumStatements)
        m_statements.clear();
    m_statements.insert(statement, prepared);
    return prepared;
}

} // namespace ado
