#include "transaction.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace demodb {

namespace {

// The connection whose transaction this thread is running, if any.
thread_local ado::_Connection *connectionInTransaction = nullptr;

// Any number, the same in every process: the set-ups of one PostgreSQL database
// wait for each other on it.
const QString SetUpLock = QStringLiteral("select pg_advisory_xact_lock(4711001)");

// SQLite's default wait for a lock (5 s) can be too short for a set-up that waits
// behind another one filling the character table on a busy machine.
const QString LongSqliteWait = QStringLiteral("pragma busy_timeout = 60000");

enum class Lock { None, Write };

class Transaction {
public:
    Transaction(ado::_Connection *connection, Lock lock)
        : m_connection(connection), m_database(connection->database()),
          m_rawSqlite(lock == Lock::Write && dbmsOf(connection) == QSqlDriver::SQLite)
    {
        if (m_rawSqlite) {
            rememberSqliteWait();
            m_connection->Execute(LongSqliteWait);
        } else if (!m_database.transaction()) {
            throwSqlError(m_database.lastError());
        }
        try {
            if (m_rawSqlite)
                m_connection->Execute(QStringLiteral("begin immediate"));
            else if (lock == Lock::Write && dbmsOf(connection) == QSqlDriver::PostgreSQL)
                m_connection->Execute(SetUpLock);
        } catch (...) {
            rollback();
            throw;
        }
    }

    void commit()
    {
        if (m_rawSqlite) {
            m_connection->Execute(QStringLiteral("commit"));
            restoreSqliteWait();
        } else if (!m_database.commit()) {
            throwSqlError(m_database.lastError());
        }
    }

    void rollback()
    {
        if (!m_rawSqlite) {
            m_database.rollback();
            return;
        }
        QSqlQuery(m_database).exec(QStringLiteral("rollback"));
        restoreSqliteWait();
    }

private:
    void rememberSqliteWait()
    {
        QSqlQuery query(m_database);
        if (query.exec(QStringLiteral("pragma busy_timeout")) && query.next())
            m_sqliteWait = query.value(0).toInt();
    }

    void restoreSqliteWait()
    {
        QSqlQuery(m_database).exec(QStringLiteral("pragma busy_timeout = %1").arg(m_sqliteWait));
    }

    ado::_Connection *m_connection;
    QSqlDatabase m_database;
    bool m_rawSqlite; // Qt's transaction() cannot begin an immediate one
    int m_sqliteWait = 5000;
};

void runTransaction(ado::_Connection *connection, const std::function<void()> &work, Lock lock)
{
    if (connectionInTransaction == connection) {
        work();
        return;
    }
    Transaction transaction(connection, lock);
    connectionInTransaction = connection;
    try {
        work();
    } catch (...) {
        connectionInTransaction = nullptr;
        transaction.rollback();
        throw;
    }
    connectionInTransaction = nullptr;
    transaction.commit();
}

} // namespace

void throwSqlError(const QSqlError &error)
{
    throw ado::Error(error.text());
}

void inTransaction(ado::_Connection *connection, const std::function<void()> &work)
{
    runTransaction(connection, work, Lock::None);
}

void inWriteTransaction(ado::_Connection *connection, const std::function<void()> &work)
{
    runTransaction(connection, work, Lock::Write);
}

// Qt's ODBC driver does not recognise SQLite's ODBC driver; SQLite answers this query.
QSqlDriver::DbmsType dbmsOf(ado::_Connection *connection)
{
    const QSqlDatabase database = connection->database();
    const QSqlDriver::DbmsType dbms = database.driver() ? database.driver()->dbmsType() : QSqlDriver::UnknownDbms;
    if (dbms != QSqlDriver::UnknownDbms)
        return dbms;
    QSqlQuery probe(database);
    return probe.exec(QStringLiteral("select sqlite_version()")) ? QSqlDriver::SQLite : dbms;
}

} // namespace demodb
