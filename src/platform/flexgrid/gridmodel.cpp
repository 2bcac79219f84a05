#include "gridmodel.h"

#include <algorithm>
#include <stdexcept>

namespace flexgrid {

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::resize(int rows, int cols)
{
    if (rows < 1)
        throw std::out_of_range("表格至少要有标题行");
    if (cols < 0)
        throw std::out_of_range("表格的列数不能为负数");
    if (cols != m_cols)
        resizeCols(cols);
    if (rows != m_rows)
        resizeRows(rows);
}

// The view's rows are the data rows: grid row r is view row r - 1.
void GridModel::resizeRows(int rows)
{
    if (rows > m_rows)
        beginInsertRows(QModelIndex(), m_rows - 1, rows - 2);
    else
        beginRemoveRows(QModelIndex(), rows - 1, m_rows - 2);
    const bool growing = rows > m_rows;
    m_cells.resize(qsizetype(rows) * m_cols);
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
    QVector<QString> cells(qsizetype(m_rows) * cols);
    const int kept = std::min(cols, m_cols);
    for (int row = 0; row < m_rows; ++row)
        for (int col = 0; col < kept; ++col)
            cells[qsizetype(row) * cols + col] = std::move(m_cells[qsizetype(row) * m_cols + col]);
    m_cells = std::move(cells);
    m_leftAligned.resize(cols);
    m_cols = cols;
    if (growing)
        endInsertColumns();
    else
        endRemoveColumns();
}

void GridModel::clearTexts()
{
    std::fill(m_cells.begin(), m_cells.end(), QString());
    if (m_cols > 0)
        markChanged(0, m_rows - 1, 0, m_cols - 1);
}

void GridModel::requireCell(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        throw std::out_of_range("表格在这一行这一列没有单元格");
}

const QString &GridModel::text(int row, int col) const
{
    requireCell(row, col);
    return m_cells[qsizetype(row) * m_cols + col];
}

void GridModel::setText(int row, int col, const QString &text)
{
    requireCell(row, col);
    m_cells[qsizetype(row) * m_cols + col] = text;
    markChanged(row, row, col, col);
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

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const QString &cell = text(index.row() + 1, index.column());
    if (role == Qt::DisplayRole)
        return cell;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment(index.column(), cell));
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_cols)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QString &cell = text(0, section);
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

void GridModel::markChanged(int firstRow, int lastRow, int firstCol, int lastCol)
{
    if (!m_changePending) {
        m_changePending = true;
        m_changedRows[0] = firstRow;
        m_changedRows[1] = lastRow;
        m_changedCols[0] = firstCol;
        m_changedCols[1] = lastCol;
        QMetaObject::invokeMethod(this, &GridModel::publishChanges, Qt::QueuedConnection);
        return;
    }
    m_changedRows[0] = std::min(m_changedRows[0], firstRow);
    m_changedRows[1] = std::max(m_changedRows[1], lastRow);
    m_changedCols[0] = std::min(m_changedCols[0], firstCol);
    m_changedCols[1] = std::max(m_changedCols[1], lastCol);
}

// Rows or columns may have gone since the change: only what still exists is published.
void GridModel::publishChanges()
{
    m_changePending = false;
    const int lastCol = std::min(m_changedCols[1], m_cols - 1);
    const int lastRow = std::min(m_changedRows[1], m_rows - 1);
    if (m_changedCols[0] > lastCol)
        return;
    if (m_changedRows[0] == 0)
        emit headerDataChanged(Qt::Horizontal, m_changedCols[0], lastCol);
    const int firstDataRow = std::max(m_changedRows[0], 1);
    if (firstDataRow <= lastRow)
        emit dataChanged(index(firstDataRow - 1, m_changedCols[0]), index(lastRow - 1, lastCol),
                         {Qt::DisplayRole, Qt::TextAlignmentRole});
}

} // namespace flexgrid
