#include "fillgrid.h"

#include "ado/recordset.h"
#include "flexgrid/flexgrid.h"

#include <QLocale>
#include <cmath>

namespace MdlTariff {
namespace {

// Prices read best in positional notation ("1000000", "0.0001"); only magnitudes
// no price has fall back to an exponent, which keeps the text short.
QString doubleText(double value)
{
    const double magnitude = std::fabs(value);
    const bool positional = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
    return QString::number(value, positional ? 'f' : 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString cellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QString:
        return *static_cast<const QString *>(value.constData());
    case QMetaType::Double:
    case QMetaType::Float:
        return doubleText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return QString::number(value.toULongLong());
    default:
        return value.toString();
    }
}

// The grid keeps the values and formats only the cells it shows; the columns come
// first so that the rows are allocated once, at their full width.
void FillGrid(flexgrid::FlexGrid &grid, ado::Recordset &records)
{
    grid.setCellFormat(cellText);
    grid.setCols(records.fieldCount());
    grid.setRows(records.recordCount() + 1);
    records.moveFirst();
    const int rows = grid.rows();
    const int cols = grid.cols();
    for (int row = 1; row < rows; ++row) {
        for (int col = 0; col < cols; ++col)
            grid.setValue(row, col, records.value(col));
        records.moveNext();
    }
}

} // namespace MdlTariff
