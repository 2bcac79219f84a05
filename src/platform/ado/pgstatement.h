#pragma once

#include "query.h"

namespace ado {

class PgSession;

// A statement on a PostgreSQL session, prepared through the driver's libpq
// connection (on each session it runs on) and run with its values as protocol
// parameters: no value is ever quoted into a statement text, whatever the session's
// settings. Texts go and come as UTF-8, so a session whose client_encoding is no
// longer UTF8 fails each statement. Running throws ado::Error.
std::shared_ptr<PreparedStatement> prepareOnPostgres(std::shared_ptr<PgSession> session, const QString &statement);

// Runs a statement without values as it is (a table definition, a session setting),
// as a write; returns the count of rows it affected (-1 when it tells none). Throws ado::Error.
int executeOnPostgres(PgSession &session, const QString &statement);

} // namespace ado
