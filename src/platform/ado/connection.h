#pragma once

#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "connectionobject.h"
#include "error.h"
#include "query.h"
#include "target.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

namespace ado {

class PgSession;

// The SQL a connection's database speaks, through ODBC too: it decides the form of
// the few statements that differ between databases.
enum class Dialect { SQLite, PostgreSQL, Other };

// ADO's _Connection interface identifier.
extern const IID IID__Connection;

// The connection interface the component sees. Errors are thrown as ado::Error.
class _Connection : public IDispatch {
public:
    // Runs a statement that returns no rows; values are bound in order, never spliced.
    // Returns the count of rows it affected (-1 when the driver cannot tell).
    virtual int Execute(const QString &statement, const QVariantList &parameters = {}, int options = -1) = 0;
    virtual bool isOpen() const = 0;
    // Throws ado::Error when the connection is not open.
    virtual Dialect dialect() const = 0;
    // ADO's transactions, one level deep: BeginTrans returns 1. Throw ado::Error.
    virtual int BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void RollbackTrans() = 0;
    // Whether a transaction is open on the connection, begun by BeginTrans or by a
    // statement of the host's own ("begin"). Throws ado::Error when it is not open.
    virtual bool inTransaction() const = 0;
    // The statement for `statement` on this connection, shared by every caller of the
    // same text, so that repeated statements are prepared once (SQLite, ODBC; on
    // PostgreSQL each run sends it unnamed with its values). Throws ado::Error.
    virtual std::shared_ptr<PreparedStatement> prepared(const QString &statement) = 0;

protected:
    ~_Connection() = default;
};

inline const IID &interfaceId(com::InterfaceTag<_Connection>)
{
    return IID__Connection;
}

// The concrete connection object a host creates and opens; also what the component
// creates, unopened, when it must use a connection and has none. Hosts in other
// languages create it as "ADODB.Connection" and use its late-bound members.
class Connection final : public LateBoundConnection<Connection, _Connection> {
public:
    static ComPtr<Connection> create();

    // Opens the target; password overrides PGPASSWORD for PostgreSQL. Throws ado::Error.
    void open(const ConnectionTarget &target, const QString &password = QString());
    void close();
    // 1 for the session open() began, one more each time the connection was
    // re-established after it was lost (PostgreSQL only; SQLite and ODBC keep 1);
    // 0 while closed. Settings a host changed on a session are gone with it.
    int sessionNumber() const;

    int Execute(const QString &statement, const QVariantList &parameters = {}, int options = -1) override;
    bool isOpen() const override;
    Dialect dialect() const override;
    int BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool inTransaction() const override;
    std::shared_ptr<PreparedStatement> prepared(const QString &statement) override;

private:
    Connection();
    ~Connection();
    void openWithQtSql(const ConnectionTarget &target);
    // The Qt Sql handle of an open SQLite or ODBC connection. Throws ado::Error when
    // the connection is not open; never asked for on PostgreSQL.
    QSqlDatabase qtDatabase() const;
    QString m_name; // the Qt Sql connection name (SQLite, ODBC), unique per object
    bool m_open = false;
    Dialect m_dialect = Dialect::Other;
    bool m_odbcTransaction = false; // ODBC tells no transaction state: the one BeginTrans began
    QHash<QString, std::shared_ptr<PreparedStatement>> m_statements; // by statement text, emptied on close
    std::shared_ptr<PgSession> m_postgres; // a PostgreSQL connection's sessions, null for other databases
};

} // namespace ado
