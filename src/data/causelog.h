#pragma once

#include "ado/error.h"

// What the administrator learns of a failed statement, while the clerk reads the
// notice the window gives.
namespace causelog {

// Writes the cause of `error` to the host's log through Qt's message handler (a
// warning): the database's code (SQLSTATE on PostgreSQL, the driver's native code
// otherwise) and its text, which the connection layer keeps free of passwords.
void logFailure(const ado::Error &error);

} // namespace causelog
