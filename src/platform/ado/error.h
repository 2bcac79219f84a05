#pragma once

#include <QString>
#include <stdexcept>

namespace ado {

// What a failed statement means for the data it was to change.
enum class Failure {
    Refused,         // the database refused it: nothing was written
    UniqueViolation, // refused by a unique key or index: nothing was written
    ConnectionLost,  // the connection is gone and the statement was not run
    OutcomeUnknown,  // the connection went while the statement ran: it may have taken effect
};

// A failure of the database layer, carrying the driver's message.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message, Failure failure = Failure::Refused, const QString &code = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_failure(failure), m_code(code)
    {
    }
    const QString &message() const { return m_message; }
    Failure failure() const { return m_failure; }
    // The database's own code of a refusal: PostgreSQL's SQLSTATE, the driver's native
    // code otherwise; empty when the database gave none.
    const QString &code() const { return m_code; }

private:
    QString m_message;
    Failure m_failure;
    QString m_code;
};

} // namespace ado
