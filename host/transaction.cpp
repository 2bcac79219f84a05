#include "transaction.h"

#include <QSqlDatabase>

namespace demodb {

void throwSqlError(const QSqlError &error)
{
    throw ado::Error(error.text());
}

void inTransaction(ado::_Connection *connection, const std::function<void()> &work)
{
    QSqlDatabase database = connection->database();
    if (!database.transaction())
        throwSqlError(database.lastError());
    try {
        work();
    } catch (...) {
        database.rollback();
        throw;
    }
    if (!database.commit())
        throwSqlError(database.lastError());
}

} // namespace demodb
