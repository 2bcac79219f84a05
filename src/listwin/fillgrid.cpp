#include "fillgrid.h"

#include "ado/recordset.h"
#include "flexgrid/flexgrid.h"

#include <QLocale>
#include <cmath>
#include <memory>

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

// One field of the fetched records as a grid column. It holds the records it reads
// from, so the grid keeps showing them when the record set is re-queried or closed.
class RecordColumn : public flexgrid::ColumnSource {
public:
    RecordColumn(std::shared_ptr<const ado::Rows> records, int field) : m_records(std::move(records)), m_field(field) {}
    int size() const override { return m_records->count; }
    QVariant value(int row) const override { return m_records->value(row, m_field); }

private:
    std::shared_ptr<const ado::Rows> m_records;
    int m_field;
};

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

// The grid shares the fetched values instead of copying them and formats only the
// cells it shows.
void FillGrid(flexgrid::FlexGrid &grid, ado::Recordset &records)
{
    grid.setCellFormat(cellText);
    grid.setCols(records.fieldCount());
    grid.setRows(records.recordCount() + 1);
    const std::shared_ptr<const ado::Rows> fetched = records.rows();
    for (int col = 0; col < grid.cols(); ++col)
        grid.shareColumn(col, std::make_shared<RecordColumn>(fetched, col));
    // Past the last record, as reading them one by one would leave it.
    records.moveLast();
    if (!records.eof())
        records.moveNext();
}

} // namespace MdlTariff
