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
        throw Error(QStringLiteral("Cannot read the PostgreSQL address \"%1\"; expected "
                                   "postgresql://USER@HOST:PORT/DATABASE")
                        .arg(withoutPassword(description)));
    if (!url.password().isEmpty())
        throw Error(QStringLiteral("A PostgreSQL address must not carry a password; "
                                   "give it in PGPASSWORD: \"%1\"")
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
            throw Error(QStringLiteral("The ODBC connection string is empty"));
        return target;
    }
    if (description.isEmpty())
        throw Error(QStringLiteral("No database file given"));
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
        return db;
    }
    case ConnectionTarget::Kind::Odbc: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(target.odbcConnectionString);
        return db;
    }
    }
    throw Error(QStringLiteral("Unknown kind of database"));
}

} // namespace

void Connection::open(const ConnectionTarget &target, const QString &password)
{
    close();
    QSqlDatabase db = addDatabaseFor(target, m_name, password);
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw Error(QStringLiteral("The database driver for this connection is not available"));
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
        throw Error(QStringLiteral("The connection is not open"));
    return QSqlDatabase::database(m_name, false);
}

void Connection::Execute(const QString &statement, const QVariantList &parameters, int)
{
    // PostgreSQL prepares only queries and row changes, so a statement without
    // values (such as a table definition) is sent as it is.
    if (parameters.isEmpty()) {
        QSqlQuery query(database());
        if (!query.exec(statement))
            throw Error(query.lastError().text());
        return;
    }
    QSqlQuery &query = *prepared(statement);
    runQuery(query, parameters);
    query.finish();
}

std::shared_ptr<QSqlQuery> Connection::prepared(const QString &statement)
{
    // The component issues a handful of fixed statements; a bound keeps ad-hoc
    // texts from piling up.
    constexpr int maximumStatements = 64;
    if (const auto kept = m_statements.constFind(statement); kept != m_statements.cend())
        return *kept;
    auto query = std::make_shared<QSqlQuery>(database());
    query->setForwardOnly(true); // record sets keep their own copy of the rows
    prepareQuery(*query, statement);
    if (m_statements.size() >= maximumStatements)
        m_statements.clear();
    m_statements.insert(statement, query);
    return query;
}

HRESULT Connection::QueryInterface(const IID &iid, void **object)
{
    return answerQueryInterface(static_cast<_Connection *>(this), iid, {IID_IUnknown, IID_IDispatch, IID__Connection},
                                object);
}

uint32_t Connection::AddRef()
{
    return m_refs.addRef();
}

uint32_t Connection::Release()
{
    const uint32_t left = m_refs.release();
    if (left == 0)
        delete this;
    return left;
}

// Late-bound calls are not offered: the component and the host call the
// interface's methods directly.
HRESULT Connection::GetTypeInfoCount(uint32_t *count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT Connection::GetIDsOfNames(const IID &, const char16_t **, uint32_t nameCount, LCID, DISPID *dispIds)
{
    if (!dispIds)
        return E_POINTER;
    for (uint32_t i = 0; i < nameCount; ++i)
        dispIds[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT Connection::Invoke(DISPID, const IID &, LCID, uint16_t, DISPPARAMS *, VARIANT *, EXCEPINFO *, uint32_t *)
{
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace ado
