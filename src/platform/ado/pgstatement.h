#pragma once

#include "query.h"

namespace ado {

// A statement on a Qt PostgreSQL connection, prepared through the driver's libpq
// connection and run with its values as protocol parameters: no value is ever
// quoted into a statement text, whatever the session's settings. Texts go and come
// as UTF-8, so a session whose client_encoding is no longer UTF8 fails each
// statement. Throws ado::Error.
std::shared_ptr<PreparedStatement> prepareOnPostgres(const QSqlDatabase &database, const QString &statement);

} // namespace ado
