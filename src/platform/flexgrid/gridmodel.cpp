/*
 * Stores a grid column by column and answers a Qt view from it. A write passes the range check in
 * GridModel and reaches a GridColumn, which picks or changes its storage to fit the value's type;
 * markChanged then widens one pending rectangle, which publishChanges later turns into signals. A
 * read runs the other way: multiData asks shownText, which shortens the text the column makes from
 * its stored value. Size changes are announced at once, so a pending rectangle can outlive its
 * cells. GridColumn leaves checking the row to its caller.
 */
#include "gridmodel.h"

#include "firstlinedelegate.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace flexgrid {

void PackedTexts::cut(int rows)
{
    // set() puts a row into m_rewritten only when it lies below m_ends.size(), so a cut at or past
    // that size has nothing to drop there either.
    if (std::size_t(rows) >= m_ends.size())
        return;
    m_ends.resize(std::size_t(rows));
    // The last end left is the new length of the buffer: ends {2, 2, 5} cut to 2 rows keep 2
    // characters.
    m_chars.resize(m_ends.empty() ? 0 : m_ends.back());
    m_rewritten.erase(m_rewritten.lower_bound(rows), m_rewritten.end());
}

QString PackedTexts::text(int row) const
{
    // A rewritten row still has its old characters in the buffer, so this lookup has to come
    // first.
    if (!m_rewritten.empty())
        if (const auto kept = m_rewritten.find(row); kept != m_rewritten.end())
            return kept->second;
    if (std::size_t(row) >= m_ends.size())
        return QString();
    const quint32 begin = row == 0 ? 0 : m_ends[std::size_t(row) - 1];
    const quint32 end = m_ends[std::size_t(row)];
    return begin == end ? QString()
                        : QString(reinterpret_cast<const QChar *>(m_chars.data() + begin), qsizetype(end - begin));
}

void PackedTexts::set(int row, const QString &text)
{
    if (std::size_t(row) < m_ends.size()) {
        m_rewritten[row] = text;
        return;
    }
    // Rows skipped on the way get the current end and so are empty: with "ab" in row 0, setting
    // row 3 to "c" gives the ends {2, 2, 2, 3}. Row 1 then counts as packed, and a later text for
    // it goes to m_rewritten.
    m_ends.resize(std::size_t(row), quint32(m_chars.size()));
    m_chars.insert(m_chars.end(), text.utf16(), text.utf16() + text.size());
    m_ends.push_back(quint32(m_chars.size()));
}

void GridColumn::resize(int rows)
{
    m_rows = rows;
    switch (m_kind) {
    case Kind::Texts:
        m_texts.cut(rows);
        break;
    case Kind::Doubles:
        m_doubles.resize(rows);
        // An added number is 0, so it is this mark that makes an unwritten row read as null.
        m_nulls.resize(rows, true);
        break;
    case Kind::Integers:
        m_integers.resize(rows);
        m_nulls.resize(rows, true);
        break;
    case Kind::Variants:
        m_variants.resize(rows);
        break;
    case Kind::Shared:
        // Lowered and not raised again by growing: source rows cut off here read as null when the
        // column gets longer once more.
        m_sourceRows = std::min(m_sourceRows, rows);
        m_written.erase(m_written.lower_bound(rows), m_written.end());
        break;
    }
}

void GridColumn::share(std::shared_ptr<const ColumnSource> source)
{
    // The reset below also zeroes m_rows, so the count is carried across it.
    const int rows = m_rows;
    *this = GridColumn();
    m_kind = Kind::Shared;
    m_typeId = QMetaType::UnknownType;
    m_blank = false;
    // Read before the move below empties the pointer. In a column of 6 rows, a source of 10 shows
    // its first 6, while a source of 4 leaves rows 4 and 5 null.
    m_sourceRows = std::min(source->size(), rows);
    m_source = std::move(source);
    m_rows = rows;
}

void GridColumn::clear()
{
    const int rows = m_rows;
    *this = GridColumn();
    resize(rows);
}

GridColumn::Kind GridColumn::kindOf(int typeId)
{
    switch (typeId) {
    case QMetaType::QString:
        return Kind::Texts;
    case QMetaType::Double:
        return Kind::Doubles;
    case QMetaType::Int:
    case QMetaType::LongLong:
        return Kind::Integers;
    default:
        return Kind::Variants;
    }
}

// The first value of a blank column gives it its type.
void GridColumn::becomeKindOf(const QVariant &value)
{
    const int rows = m_rows;
    *this = GridColumn();
    m_kind = kindOf(value.typeId());
    m_typeId = value.typeId();
    // Needs m_kind set already, because resize() allocates the storage of the current kind only.
    resize(rows);
}

void GridColumn::becomeVariants()
{
    std::vector<QVariant> variants;
    variants.reserve(std::size_t(m_rows));
    // value() reads the old storage by the old kind, so every row is copied out before the reset.
    for (int row = 0; row < m_rows; ++row)
        variants.push_back(value(row));
    const int rows = m_rows;
    *this = GridColumn();
    m_kind = Kind::Variants;
    m_typeId = QMetaType::UnknownType;
    m_blank = false;
    m_variants = std::move(variants);
    m_rows = rows;
}

QVariant GridColumn::value(int row) const
{
    switch (m_kind) {
    case Kind::Texts:
        return m_texts.text(row);
    case Kind::Doubles:
        return m_nulls[std::size_t(row)] ? QVariant(QMetaType(m_typeId)) : QVariant(m_doubles[std::size_t(row)]);
    case Kind::Integers:
        if (m_nulls[std::size_t(row)])
            return QVariant(QMetaType(m_typeId));
        // Both integer types share one storage; m_typeId restores the one that was written.
        return m_typeId == QMetaType::Int ? QVariant(int(m_integers[std::size_t(row)]))
                                          : QVariant(qlonglong(m_integers[std::size_t(row)]));
    case Kind::Variants:
        break;
    case Kind::Shared:
        if (!m_written.empty())
            if (const auto written = m_written.find(row); written != m_written.end())
                return written->second;
        return row < m_sourceRows ? m_source->value(row) : QVariant();
    }
    return m_variants[std::size_t(row)];
}

QString GridColumn::text(int row, const CellFormat &format) const
{
    if (m_kind == Kind::Texts)
        return m_texts.text(row);
    const QVariant shown = value(row);
    if (shown.isNull())
        return QString();
    // A text found among variants or in a source bypasses the format.
    if (shown.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(shown.constData());
    return format ? format(shown) : shown.toString();
}

void GridColumn::setValue(int row, const QVariant &value)
{
    const std::size_t at = std::size_t(row);
    const bool null = value.isNull();
    const bool typed = m_kind != Kind::Variants && m_kind != Kind::Shared;
    // A null converts nothing. In a blank column, a null followed by 3.5 gives Doubles with the
    // first row null, and a text after that turns the column into Variants. Type ids are compared,
    // not kinds, so an int column given a qlonglong turns into Variants too.
    if (!null && typed && value.typeId() != m_typeId) {
        if (m_blank)
            becomeKindOf(value);
        else
            becomeVariants();
    }
    // The kind is read after any conversion, so a value that is not null has exactly the type the
    // casts below expect.
    switch (m_kind) {
    case Kind::Texts:
        m_texts.set(row, null ? QString() : *static_cast<const QString *>(value.constData()));
        break;
    case Kind::Doubles:
        m_nulls[at] = null;
        m_doubles[at] = null ? 0.0 : *static_cast<const double *>(value.constData());
        break;
    case Kind::Integers:
        m_nulls[at] = null;
        m_integers[at] = null ? 0 : value.toLongLong();
        break;
    case Kind::Variants:
        m_variants[at] = value;
        break;
    case Kind::Shared:
        m_written[row] = value;
        break;
    }
    // Nulls alone leave the column blank, still open to a value of another type.
    m_blank = m_blank && null;
}

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::resize(int rows, int cols)
{
    if (rows < 1)
        throw std::out_of_range("表格至少要有标题行");
    if (cols < 0)
        throw std::out_of_range("表格的列数不能为负数");
    // Kept parts are keyed by row * m_cols + col. Row 2, column 1 is key 9 in a grid of 4 columns
    // but 11 in one of 5, so old keys would name other cells after a change of width.
    forgetShownParts();
    // Columns go first: added ones are sized for the old m_rows, and resizeRows then brings all of
    // them to the new count.
    if (cols != m_cols)
        resizeCols(cols);
    if (rows != m_rows)
        resizeRows(rows);
}

// The view's rows are the data rows: grid row r is view row r - 1.
void GridModel::resizeRows(int rows)
{
    // Growing from 1 to 5 grid rows inserts view rows 0 to 3; shrinking from 5 to 3 removes view
    // rows 2 and 3.
    if (rows > m_rows)
        beginInsertRows(QModelIndex(), m_rows - 1, rows - 2);
    else
        beginRemoveRows(QModelIndex(), rows - 1, m_rows - 2);
    const bool growing = rows > m_rows;
    for (GridColumn &column : m_columns)
        column.resize(rows - 1);
    // Set before the end call, whose signal makes views read rowCount() again.
    m_rows = rows;
    if (growing)
        endInsertRows();
    else
        endRemoveRows();
}

void GridModel::resizeCols(int cols)
{
    const bool growing = cols > m_cols;
    if (growing)
        beginInsertColumns(QModelIndex(), m_cols, cols - 1);
    else
        beginRemoveColumns(QModelIndex(), cols, m_cols - 1);
    m_columns.resize(std::size_t(cols));
    for (int col = m_cols; col < cols; ++col)
        m_columns[std::size_t(col)].resize(m_rows - 1);
    m_header.resize(cols);
    m_leftAligned.resize(cols);
    m_cols = cols;
    if (growing)
        endInsertColumns();
    else
        endRemoveColumns();
}

void GridModel::clearTexts()
{
    std::fill(m_header.begin(), m_header.end(), QString());
    for (GridColumn &column : m_columns)
        column.clear();
    if (m_cols > 0)
        markChanged(0, m_rows - 1, 0, m_cols - 1);
}

void GridModel::setCellFormat(CellFormat format)
{
    m_format = std::move(format);
    // The stored values stay as they are and only their texts differ. Row 0 is left out because
    // the header holds plain texts, which no format touches.
    if (m_cols > 0 && m_rows > 1)
        markChanged(1, m_rows - 1, 0, m_cols - 1);
}

void GridModel::requireCell(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        throw std::out_of_range("表格在这一行这一列没有单元格");
}

QString GridModel::text(int row, int col) const
{
    requireCell(row, col);
    if (row == 0)
        return m_header[col];
    return m_columns[std::size_t(col)].text(row - 1, m_format);
}

QString GridModel::shownText(int row, int col) const
{
    requireCell(row, col);
    const qint64 cell = qint64(row) * m_cols + col;
    if (const auto kept = m_shownParts.find(cell); kept != m_shownParts.end())
        return kept->second;
    const QString whole = text(row, col);
    QString shown = firstLinePart(whole, MaxShownLength);
    // Only shortened texts are kept, so ordinary cells take none of the limited places.
    if (shown == whole)
        return shown;
    constexpr std::size_t MostKept = 256; // more long cells than a screen shows
    if (m_shownParts.size() >= MostKept)
        m_shownParts.clear();
    m_shownParts.emplace(cell, shown);
    return shown;
}

void GridModel::setText(int row, int col, const QString &text)
{
    requireCell(row, col);
    if (row == 0)
        m_header[col] = text;
    else
        m_columns[std::size_t(col)].setValue(row - 1, text);
    markChanged(row, row, col, col);
}

void GridModel::setValue(int row, int col, const QVariant &value)
{
    requireCell(row, col);
    if (row == 0)
        throw std::out_of_range("标题行只有文字");
    m_columns[std::size_t(col)].setValue(row - 1, value);
    markChanged(row, row, col, col);
}

void GridModel::shareColumn(int col, std::shared_ptr<const ColumnSource> source)
{
    // Row 0 exists at every size, so this checks the column alone.
    requireCell(0, col);
    m_columns[std::size_t(col)].share(std::move(source));
    // With the header row alone this is the range 1 to 0, for which publishChanges emits no
    // dataChanged.
    markChanged(1, m_rows - 1, col, col);
}

void GridModel::setLeftAligned(int col)
{
    requireCell(0, col);
    m_leftAligned[col] = true;
    markChanged(0, m_rows - 1, col, col);
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows - 1;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

// A left-aligned column shows everything on the left; otherwise numbers go to
// the right and other text to the left.
Qt::Alignment GridModel::alignment(int col, const QString &text) const
{
    bool number = false;
    if (!m_leftAligned[col])
        text.toDouble(&number);
    return (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// Only the roles a cell shows make its text, once for all of them.
QVariant GridModel::data(const QModelIndex &index, int role) const
{
    QModelRoleData roleData(role);
    multiData(index, roleData);
    return roleData.data();
}

void GridModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    QString cell;
    bool made = false;
    for (QModelRoleData &roleData : roleDataSpan) {
        const int role = roleData.role();
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::TextAlignmentRole)) {
            roleData.clearData();
            continue;
        }
        // The first role that needs the text makes it, and later ones reuse it. The index counts
        // view rows, hence the + 1.
        if (!std::exchange(made, true))
            cell = shownText(index.row() + 1, index.column());
        if (role == Qt::DisplayRole)
            roleData.setData(cell);
        else
            roleData.setData(QVariant::fromValue(alignment(index.column(), cell)));
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_cols)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString &cell = m_header[section];
    if (role == Qt::DisplayRole)
        return cell;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment(section, cell));
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::forgetShownParts()
{
    m_shownParts.clear();
}

void GridModel::markChanged(int firstRow, int lastRow, int firstCol, int lastCol)
{
    // Done at once although the signals come later, since a read in between must already get the
    // new text.
    forgetShownParts();
    if (!m_changePending) {
        m_changePending = true;
        m_changedRows[0] = firstRow;
        m_changedRows[1] = lastRow;
        m_changedCols[0] = firstCol;
        m_changedCols[1] = lastCol;
        QMetaObject::invokeMethod(this, &GridModel::publishChanges, Qt::QueuedConnection);
        return;
    }
    // The queued call reads the rectangle when it runs, so widening it is enough. Changes at (2,
    // 1) and (5, 3) become rows 2 to 5 and columns 1 to 3, with the unchanged cells between them
    // included.
    m_changedRows[0] = std::min(m_changedRows[0], firstRow);
    m_changedRows[1] = std::max(m_changedRows[1], lastRow);
    m_changedCols[0] = std::min(m_changedCols[0], firstCol);
    m_changedCols[1] = std::max(m_changedCols[1], lastCol);
}

// Rows or columns may have gone since the change: only what still exists is published.
void GridModel::publishChanges()
{
    // Cleared before the signals, so that a change made by a slot queues a call of its own.
    m_changePending = false;
    // If columns 3 to 5 changed and the grid was then cut to 4 columns, column 3 is published; cut
    // to 3, nothing is.
    const int lastCol = std::min(m_changedCols[1], m_cols - 1);
    const int lastRow = std::min(m_changedRows[1], m_rows - 1);
    if (m_changedCols[0] > lastCol)
        return;
    if (m_changedRows[0] == 0)
        emit headerDataChanged(Qt::Horizontal, m_changedCols[0], lastCol);
    // Changed grid rows 0 to 3 give the header signal above and dataChanged for view rows 0 to 2.
    const int firstDataRow = std::max(m_changedRows[0], 1);
    if (firstDataRow <= lastRow)
        emit dataChanged(index(firstDataRow - 1, m_changedCols[0]), index(lastRow - 1, lastCol),
                         {Qt::DisplayRole, Qt::TextAlignmentRole});
}

} // namespace flexgrid
