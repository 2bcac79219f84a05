#include "query.h"

#include "error.h"
#include "pgstatement.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ado {

namespace {

class QtSqlStatement final : public PreparedStatement {
public:
    QtSqlStatement(const QSqlDatabase &database, const QString &statement) : m_query(database)
    {
        m_query.setForwardOnly(true); // the rows are copied out at once
        m_query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
        if (!m_query.prepare(statement))
            throw Error(m_query.lastError().text());
    }

    Rows run(const QVariantList &parameters) override
    {
        for (int i = 0; i < parameters.size(); ++i)
            m_query.bindValue(i, parameters.at(i));
        if (!m_query.exec())
            throw Error(m_query.lastError().text());
        Rows rows = readRows();
        const QSqlError error = m_query.lastError();
        m_query.finish(); // releases the database's read lock; the statement stays prepared
        if (error.isValid())
            throw Error(error.text());
        return rows;
    }

private:
    Rows readRows()
    {
        Rows rows;
        if (!m_query.isSelect())
            return rows;
        const QSqlRecord record = m_query.record();
        const int columns = record.count();
        for (int column = 0; column < columns; ++column)
            rows.fieldNames.append(record.fieldName(column));
        if (const int expected = m_query.size(); expected > 0)
            rows.values.reserve(size_t(expected) * size_t(columns));
        while (m_query.next()) {
            for (int column = 0; column < columns; ++column)
                rows.values.push_back(m_query.value(column));
            ++rows.count;
        }
        return rows;
    }

    QSqlQuery m_query;
};

} // namespace

std::shared_ptr<PreparedStatement> prepareStatement(const QSqlDatabase &database, const QString &statement)
{
    if (database.driverName() == QLatin1String("QPSQL"))
        return prepareOnPostgres(database, statement);
    return std::make_shared<QtSqlStatement>(database, statement);
}

} // namespace ado
