#pragma once

#include "ado/connection.h"

#include <QString>

namespace demodb {

// The reading of one hanzi from ICU's "Han-Latin; Latin-ASCII", lower-case ASCII
// ("" for anything but a Han ideograph, or when ICU has none).
QString pinyinOf(QChar hanzi);
// Fills an empty GY_HZBM with one row per GBK double-byte hanzi that ICU has a
// reading for (about 20,900), in one transaction. Only those from 0xB0A1 up are
// ever looked up; the table holds them all, as a real character table does.
// Throws ado::Error.
void fillCharacterTable(ado::_Connection *connection);

} // namespace demodb
