#include "transaction.h"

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
        : m_connection(connection),
          m_immediateSqlite(lock == Lock::Write && connection->dialect() == ado::Dialect::SQLite)
    {
        if (m_immediateSqlite) {
            m_sqliteWait = firstValue(m_connection, QStringLiteral("pragma busy_timeout")).toInt();
            m_connection->Execute(LongSqliteWait);
            m_connection->Execute(QStringLiteral("begin immediate"));
            return;
        }
        m_connection->BeginTrans();
        try {
            if (lock == Lock::Write && connection->dialect() == ado::Dialect::PostgreSQL)
                m_connection->Execute(SetUpLock);
        } catch (...) {
            rollback();
            throw;
        }
    }

    void commit()
    {
        if (!m_immediateSqlite) {
            m_connection->CommitTrans();
            return;
        }
        m_connection->Execute(QStringLiteral("commit"));
        restoreSqliteWait();
    }

    // Called while a failure is on its way up: that failure is the one to report.
    void rollback() noexcept
    {
        try {
            if (m_immediateSqlite)
                m_connection->Execute(QStringLiteral("rollback"));
            else
                m_connection->RollbackTrans();
        } catch (const ado::Error &) {
            // a connection lost with the transaction has rolled it back itself
        }
        restoreSqliteWait();
    }

private:
    void restoreSqliteWait() noexcept
    {
        if (!m_immediateSqlite)
            return;
        try {
            m_connection->Execute(QStringLiteral("pragma busy_timeout = %1").arg(m_sqliteWait));
        } catch (const ado::Error &) {
            // the connection keeps the longer wait
        }
    }

    ado::_Connection *m_connection;
    bool m_immediateSqlite; // BeginTrans cannot begin an immediate transaction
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

void inTransaction(ado::_Connection *connection, const std::function<void()> &work)
{
    runTransaction(connection, work, Lock::None);
}

void inWriteTransaction(ado::_Connection *connection, const std::function<void()> &work)
{
    runTransaction(connection, work, Lock::Write);
}

QVariant firstValue(ado::_Connection *connection, const QString &query, const QVariantList &parameters)
{
    const ado::Rows rows = connection->prepared(query)->run(parameters, ado::Use::Read);
    return rows.count > 0 && !rows.columns.empty() ? rows.value(0, 0) : QVariant();
}

} // namespace demodb
