#pragma once

#include "schema.h"

#include "ado/connection.h"

#include <QList>

namespace demodb {

enum class Samples { No, WhenEmpty };
// Whether the database keeps a price history: the set-up makes its table, or leaves it out.
enum class PriceHistory { Kept, None };

// Readies the connection's database for the fee component, in one write
// transaction, so that hosts starting at once on a new database do it once: the
// tables (the price history's too) and the unique name-and-unit index when missing, the character table when
// empty, and the sample items when asked for and the fee table is empty.
// Returns what keeps the unique index from being made (nothing when it is there).
// Throws ado::Error.
MissingIndex setUpDatabase(ado::_Connection *connection, Samples samples, PriceHistory history = PriceHistory::Kept);

} // namespace demodb
