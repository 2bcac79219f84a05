#pragma once

#include "query.h"

namespace ado {

class PgSession;

// A statement on a PostgreSQL connection, sent unnamed through libpq's extended
// protocol each time it runs, its values as protocol parameters: no value is ever
// quoted into a statement text, whatever the session's settings, and nothing of it
// stays on the server's session for the next statement (a transaction pooler may run
// that on another one). Texts go and come as UTF-8, so a session whose client_encoding is no
// longer UTF8 fails each statement. Running throws ado::Error.
std::shared_ptr<PreparedStatement> prepareOnPostgres(std::shared_ptr<PgSession> session, const QString &statement);

// Runs a statement without values as it is (a table definition, a session setting),
// as a write; returns the count of rows it affected (-1 when it tells none). Throws ado::Error.
int executeOnPostgres(PgSession &session, const QString &statement);

} // namespace ado
