#pragma once

#include "schema.h"

#include "ado/connection.h"

#include <QList>

namespace demodb {

enum class Samples { No, WhenEmpty };

// Readies the connection's database for the fee component, in one write
// transaction, so that hosts starting at once on a new database do it once: the
// tables (the price history's too) and the unique name-and-unit index when missing, the character table when
// empty, and the sample items when asked for and the fee table is empty.
// Returns what keeps the unique index from being made (nothing when it is there).
// Throws ado::Error.
MissingIndex setUpDatabase(ado::_Connection *connection, Samples samples);

} // namespace demodb
