#include "connection.h"

#include "pgsession.h"
#include "pgstatement.h"
#include "query.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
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

QSqlDatabase addDatabaseFor(const ConnectionTarget &target, const QString &name)
{
    if (target.kind == ConnectionTarget::Kind::Sqlite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(QStringLiteral("file:%1?mode=rw")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(target.sqlitePath, "/"))));
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(target.odbcConnectionString);
    return db;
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
    if (target.kind == ConnectionTarget::Kind::Postgres) {
        m_postgres = std::make_shared<PgSession>(libpqParameters(target, password),
                                                 std::chrono::milliseconds(target.statementTimeoutMs));
        m_dialect = Dialect::PostgreSQL;
    } else {
        openWithQtSql(target);
    }
    m_odbcTransaction = false;
    m_open = true;
}

void Connection::openWithQtSql(const ConnectionTarget &target)
{
    QSqlDatabase db = addDatabaseFor(target, m_name);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(QStringLiteral("没有此连接所需的数据库驱动"));
    }
    // Numbers as doubles, not as decimal texts (ODBC decimals).
    db.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!db.open()) {
        const QString message = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(message);
    }
    m_dialect = dialectOf(db);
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
        return;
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
    m_odbcTransaction = !m_postgres && !sqliteHandle(qtDatabase());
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
    if (!m_open)
        throw Error(QStringLiteral("数据库连接未打开"));
    if (m_postgres)
        return m_postgres->inTransaction();
    if (sqlite3 *handle = sqliteHandle(qtDatabase()))
        return !sqlite3_get_autocommit(handle);
    return m_odbcTransaction;
}

QSqlDatabase Connection::qtDatabase() const
{
    if (!m_open)
        throw Error(QStringLiteral("数据库连接未打开"));
    return QSqlDatabase::database(m_name, false);
}

int Connection::Execute(const QString &statement, const QVariantList &parameters, int)
{
    // A statement without values (such as a table definition, or several of them)
    // is sent as it is.
    if (parameters.isEmpty()) {
        if (!m_open)
            throw Error(QStringLiteral("数据库连接未打开"));
        if (m_postgres)
            return executeOnPostgres(*m_postgres, statement);
        QSqlQuery query(qtDatabase());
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
    auto prepared = m_postgres ? prepareOnPostgres(m_postgres, statement) : prepareWithQtSql(qtDatabase(), statement);
    if (m_statements.size() >= maximumStatements)
        m_statements.clear();
    m_statements.insert(statement, prepared);
    return prepared;
}

} // namespace ado
