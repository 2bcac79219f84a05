#pragma once

#include <QString>
#include <QVariant>

namespace ado {
class Recordset;
}
namespace flexgrid {
class FlexGrid;
}

namespace MdlTariff {

// Copies every record of `records` (open, at least one record) into `grid`: one
// row per record from row 1, field c in column c. Leaves `records` past its last
// record.
void FillGrid(flexgrid::FlexGrid &grid, ado::Recordset &records);

// The text a grid cell shows for a field value: "" for Null; numbers without
// digit grouping, with "." as the decimal point whatever the locale, doubles in
// the fewest digits that read back as the same value.
QString cellText(const QVariant &value);

} // namespace MdlTariff
