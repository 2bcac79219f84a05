#pragma once

#include "ado/connection.h"

namespace demodb {

enum class CkbzDefault { Zero, Null };

// Creates ZK_FYXX (FYID primary key, an index on FYDM, CKBZ defaulting to 0 or
// to NULL) and GY_HZBM (an index on hz) when they are missing. Throws ado::Error.
void createTablesIfMissing(ado::_Connection *connection, CkbzDefault ckbzDefault = CkbzDefault::Zero);

} // namespace demodb
