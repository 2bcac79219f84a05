#pragma once

#include "ado/connection.h"
#include "com/object.h"

#include <QString>
#include <memory>
#include <optional>

// A connection that hands everything to a real one, except that it fails the next
// runs of a statement whose text begins with a given text, as a database that fails
// for a moment does: before running it (refused, or a connection found lost), or
// after (a write done whose answer never came).
class FlakyConnection final : public com::NoLateBinding<com::Object<ado::_Connection, IDispatch>> {
public:
    enum class When { Before, After };

    static ComPtr<FlakyConnection> over(ado::Connection *real);

    void failNext(const QString &statementStart, ado::Failure failure, When when = When::Before, int times = 1);
    // Tells `dialect` in place of the real connection's, as an ODBC source of another kind does.
    void pretendDialect(ado::Dialect dialect) { m_dialect = dialect; }
    // Gives -1 for the rows a write affected, as a driver that cannot count them does.
    void hideRowCounts() { m_rowsCounted = false; }
    // Statements sent (or failed in their place) through this connection so far.
    int statementsSent() const { return m_sent; }
    // How many times an armed failure was raised.
    int failuresRaised() const { return m_raised; }

    int Execute(const QString &statement, const QVariantList &parameters = {}, int options = -1) override;
    bool isOpen() const override;
    ado::Dialect dialect() const override;
    int BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool inTransaction() const override;
    std::shared_ptr<ado::PreparedStatement> prepared(const QString &statement) override;

    // Throws the armed failure when `statement` is due to fail at `when`.
    void failIfDue(const QString &statement, When when);

private:
    explicit FlakyConnection(ado::Connection *real);

    ComPtr<ado::Connection> m_real;
    QString m_start;
    ado::Failure m_failure = ado::Failure::Refused;
    When m_when = When::Before;
    int m_left = 0;
    int m_sent = 0;
    int m_raised = 0;
    std::optional<ado::Dialect> m_dialect;
    bool m_rowsCounted = true;
};
