#include "flakyconnection.h"

namespace {

// A prepared statement whose runs go through its connection's failure plan.
class FlakyStatement final : public ado::PreparedStatement {
public:
    FlakyStatement(FlakyConnection *connection, QString text, std::shared_ptr<ado::PreparedStatement> real)
        : m_connection(connection), m_text(std::move(text)), m_real(std::move(real))
    {
    }

    ado::Rows run(const QVariantList &parameters, ado::Use use) override
    {
        m_connection->failIfDue(m_text, FlakyConnection::When::Before);
        ado::Rows rows = m_real->run(parameters, use);
        m_connection->failIfDue(m_text, FlakyConnection::When::After);
        return rows;
    }

private:
    // Not owned: a statement must not run once its connection is gone.
    FlakyConnection *m_connection;
    QString m_text;
    std::shared_ptr<ado::PreparedStatement> m_real;
};

} // namespace

ComPtr<FlakyConnection> FlakyConnection::over(ado::Connection *real)
{
    return ComPtr<FlakyConnection>::adopt(new FlakyConnection(real));
}

FlakyConnection::FlakyConnection(ado::Connection *real) : m_real(ComPtr<ado::Connection>::share(real)) {}

void FlakyConnection::failNext(const QString &statementStart, ado::Failure failure, When when, int times)
{
    // Replaces a plan still pending, while the count of raised failures runs on. An empty start
    // matches every statement.
    m_start = statementStart;
    m_failure = failure;
    m_when = when;
    m_left = times;
}

void FlakyConnection::failIfDue(const QString &statement, When when)
{
    if (when == When::Before)
        ++m_sent;
    if (m_left == 0 || when != m_when || !statement.startsWith(m_start, Qt::CaseInsensitive))
        return;
    --m_left;
    ++m_raised;
    throw ado::Error(QStringLiteral("armed failure of “%1”").arg(statement), m_failure);
}

int FlakyConnection::Execute(const QString &statement, const QVariantList &parameters, int options)
{
    failIfDue(statement, When::Before);
    const int affected = m_real->Execute(statement, parameters, options);
    failIfDue(statement, When::After);
    return m_rowsCounted ? affected : -1;
}

bool FlakyConnection::isOpen() const
{
    return m_real->isOpen();
}

ado::Dialect FlakyConnection::dialect() const
{
    return m_dialect.value_or(m_real->dialect());
}

int FlakyConnection::BeginTrans()
{
    return m_real->BeginTrans();
}

void FlakyConnection::CommitTrans()
{
    const QString statement = QStringLiteral("commit");
    failIfDue(statement, When::Before);
    m_real->CommitTrans();
    failIfDue(statement, When::After);
}

void FlakyConnection::RollbackTrans()
{
    m_real->RollbackTrans();
}

bool FlakyConnection::inTransaction() const
{
    return m_real->inTransaction();
}

std::shared_ptr<ado::PreparedStatement> FlakyConnection::prepared(const QString &statement)
{
    return std::make_shared<FlakyStatement>(this, statement, m_real->prepared(statement));
}
