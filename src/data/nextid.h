#pragma once

#include <QString>
#include <cstdint>

namespace MdlTariff {

// The next identifier of `table`: its highest `field` + 1, or 1 when the table is empty.
// Both names come from the program; anything but a plain SQL identifier is refused
// with ado::Error. Throws ado::Error (overflow included) on failure.
int32_t GetNextID(const QString &field, const QString &table);

} // namespace MdlTariff
