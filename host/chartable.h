#pragma once

#include "ado/connection.h"

#include <QString>

namespace demodb {

// The reading of one hanzi from ICU's "Han-Latin; Latin-ASCII", lower-case ASCII ("" if none).
QString pinyinOf(QChar hanzi);
// Fills an empty GY_HZBM with one row per GBK double-byte hanzi from 0xB0A1 up.
void fillCharacterTable(ado::_Connection *connection);

} // namespace demodb
