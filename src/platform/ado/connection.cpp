#include "connection.h"

#include "query.h"

#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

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
