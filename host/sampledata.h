#pragma once

#include "ado/connection.h"

namespace demodb {

// Writes about twenty typical clinic fee items, with identifiers from 1 and input
// codes as the component would generate them from the names, into an empty
// ZK_FYXX, in one transaction. Throws ado::Error.
void insertSampleFees(ado::_Connection *connection);

} // namespace demodb
