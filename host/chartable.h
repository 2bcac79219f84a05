#pragma once

#include "ado/connection.h"
#include "characterrow.h"

#include <vector>

namespace demodb {

// The rows made at build time (host/readings/): for every GBK double-byte hanzi
// from 0xB0A1 up, its customary reading, then ICU's when it differs. Only those
// codes are ever looked up.
std::vector<CharacterRow> embeddedCharacterRows();
// Fills an empty GY_HZBM with embeddedCharacterRows() in their order, in one
// transaction: a hanzi's customary reading is its first row. Throws ado::Error.
void fillCharacterTable(ado::_Connection *connection);

} // namespace demodb
