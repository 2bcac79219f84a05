/*
 * Presents the grid to assistive tools as a table whose children are its cells, header row first
 * and hidden columns left out. The factory gives a FlexGrid its GridAccessible, whose cell() makes
 * a CellAccessible on first request, registers it and keeps its id in m_cells; child, childAt and
 * cellAt all end there. Three numberings meet: grid rows count the header as 0, model and table
 * rows start at the first data row, and accessible columns count visible ones only. Cells store
 * grid coordinates and read the grid when asked.
 */
#include "gridaccessible.h"

#include "flexgrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QWindow>

#include <algorithm>

namespace flexgrid {
namespace {

// The grid columns a user sees, in order: accessible column i is the i-th.
QList<int> visibleColumns(const FlexGrid *grid)
{
    QList<int> columns;
    for (int col = 0; col < grid->cols(); ++col)
        if (!grid->isColumnHidden(col))
            columns.append(col);
    return columns;
}

// One cell of the grid as the table's child: a column header in row 0, a data
// cell below.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(FlexGrid *grid, int row, int col) : m_grid(grid), m_row(row), m_col(col) {}

    // A cell is kept after it is made, so its grid may since be gone, its row or column cut, or
    // its column hidden. The text, rect, state and isSelected methods test this before they use
    // the grid.
    bool isValid() const override
    {
        return m_grid && m_row < m_grid->rows() && m_col < m_grid->cols() && !m_grid->isColumnHidden(m_col);
    }
    // No QObject stands behind a cell; the grid's events name it by its child index instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return isHeader() ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QString text(QAccessible::Text type) const override
    {
        if (!isValid() || type != QAccessible::Name)
            return QString();
        if (isHeader())
            return m_grid->textMatrix(0, m_col);
        // Grid row 1 is model row 0. This is the model's text, without the cut that the delegate
        // makes for painting.
        return m_grid->model()->index(m_row - 1, m_col).data(Qt::DisplayRole).toString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (isHeader()) {
            const QHeaderView *header = m_grid->horizontalHeader();
            const QRect section(header->sectionViewportPosition(m_col), 0, header->sectionSize(m_col),
                                header->height());
            return {header->viewport()->mapToGlobal(section.topLeft()), section.size()};
        }
        const QRect cell = m_grid->visualRect(modelIndex());
        return {m_grid->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect shown = isHeader() ? QRect() : m_grid->visualRect(modelIndex());
        // A data cell scrolled out of view remains a child and is only marked invisible.
        state.invisible = !isHeader() && !m_grid->viewport()->rect().intersects(shown);
        if (!isHeader()) {
            state.selectable = true;
            state.selected = isSelected();
            state.focusable = true;
            state.focused = m_grid->hasFocus() && m_grid->currentIndex() == modelIndex();
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed: the class has two bases, so the cell interface lies at another
        // address than the object, and a void pointer cannot adjust for that later.
        return type == QAccessible::TableCellInterface && !isHeader()
                   ? static_cast<QAccessibleTableCellInterface *>(this)
                   : nullptr;
    }

    bool isSelected() const override
    {
        return isValid() && !isHeader() && m_grid->selectionModel()->isSelected(modelIndex());
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        // cell() expects an accessible column, so m_col cannot be passed as it is.
        return {static_cast<GridAccessible *>(parent())->cell(0, columnIndex())};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_grid ? int(visibleColumns(m_grid).indexOf(m_col)) : -1; }
    // Counted as the table interface counts: grid row 1 gives 0, and the header gives -1.
    int rowIndex() const override { return m_row - 1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

    const FlexGrid *grid() const { return m_grid; }
    int gridRow() const { return m_row; }
    int gridColumn() const { return m_col; }

private:
    bool isHeader() const { return m_row == 0; }
    QModelIndex modelIndex() const { return m_grid->model()->index(m_row - 1, m_col); }

    // Turns null when the grid is destroyed, which isValid() relies on.
    QPointer<FlexGrid> m_grid;
    int m_row; // of the grid, 0 the header
    int m_col; // of the grid; its accessible column follows from the columns shown
};

QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    // Returning nullptr for other classes leaves them to the remaining factories.
    if (className == QLatin1String(FlexGrid::staticMetaObject.className()))
        if (auto *grid = qobject_cast<FlexGrid *>(object))
            return new GridAccessible(grid);
    return nullptr;
}

} // namespace

GridAccessible::GridAccessible(FlexGrid *grid) : QAccessibleWidget(grid, QAccessible::Table) {}

GridAccessible::~GridAccessible()
{
    forgetCells();
}

void GridAccessible::install()
{
    // The static's initialiser runs once, however many grids are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

int GridAccessible::childIndex(const FlexGrid *grid, int row, int col)
{
    const QList<int> columns = visibleColumns(grid);
    const int column = int(columns.indexOf(col));
    // With columns 0, 2 and 3 visible, grid row 2 and column 3 give 2 * 3 + 2 = 8. child()
    // reverses this: 8 / 3 is row 2 and 8 % 3 is accessible column 2.
    return column < 0 ? -1 : row * int(columns.size()) + column;
}

FlexGrid *GridAccessible::grid() const
{
    // The constructor accepts nothing but a FlexGrid, so the cast needs no check.
    return static_cast<FlexGrid *>(widget());
}

QAccessible::Role GridAccessible::role() const
{
    return QAccessible::Table;
}

int GridAccessible::childCount() const
{
    return grid()->rows() * int(visibleColumns(grid()).size());
}

QAccessibleInterface *GridAccessible::cell(int row, int column) const
{
    const QList<int> columns = visibleColumns(grid());
    if (row < 0 || row >= grid()->rows() || column < 0 || column >= columns.size())
        return nullptr;
    // The key uses the grid's own column, so hiding another column does not change it: row 2,
    // column 3 of 4 columns is 11. Under a different column count 11 would mean another cell, so
    // kept cells must be forgotten then.
    const qint64 key = qint64(row) * grid()->cols() + columns.at(column);
    if (const auto kept = m_cells.constFind(key); kept != m_cells.constEnd())
        return QAccessible::accessibleInterface(*kept);
    QAccessibleInterface *made = new CellAccessible(grid(), row, columns.at(column));
    // Registering hands ownership to Qt's accessibility cache; m_cells holds only the id through
    // which forgetCells() deletes the cell.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface *GridAccessible::child(int index) const
{
    const int columns = int(visibleColumns(grid()).size());
    // The test for no visible columns prevents a division by zero; an index past the end is
    // refused by cell().
    return columns == 0 || index < 0 ? nullptr : cell(index / columns, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cell = dynamic_cast<const CellAccessible *>(child);
    // Another kind of interface, a cell no longer valid and a cell of another grid are all
    // reported as no child.
    if (!cell || !cell->isValid() || cell->grid() != grid())
        return -1;
    return childIndex(grid(), cell->gridRow(), cell->gridColumn());
}

QAccessibleInterface *GridAccessible::childAt(int x, int y) const
{
    const QPoint atViewport = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = grid()->indexAt(atViewport);
    if (index.isValid())
        return child(childIndex(grid(), index.row() + 1, index.column()));
    const QHeaderView *header = grid()->horizontalHeader();
    const QPoint atHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
    // Beside the last section logicalIndexAt gives -1, which childIndex passes on and child()
    // turns into nullptr.
    if (header->viewport()->rect().contains(atHeader))
        return child(childIndex(grid(), 0, header->logicalIndexAt(atHeader)));
    return nullptr;
}

void *GridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *GridAccessible::caption() const
{
    return nullptr;
}

QAccessibleInterface *GridAccessible::summary() const
{
    return nullptr;
}

QAccessibleInterface *GridAccessible::cellAt(int row, int column) const
{
    // Table row 0 is the first data row, which is grid row 1.
    return cell(row + 1, column);
}

int GridAccessible::selectedCellCount() const
{
    // Selection covers whole rows, so two selected rows with three visible columns make 6,
    // matching the length of selectedCells().
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface *> GridAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const int row : selectedRows())
        for (int column = 0; column < columnCount(); ++column)
            cells.append(cellAt(row, column));
    return cells;
}

QString GridAccessible::columnDescription(int column) const
{
    const QList<int> columns = visibleColumns(grid());
    return column >= 0 && column < columns.size() ? grid()->textMatrix(0, columns.at(column)) : QString();
}

QString GridAccessible::rowDescription(int) const
{
    return QString();
}

int GridAccessible::columnCount() const
{
    return int(visibleColumns(grid()).size());
}

int GridAccessible::rowCount() const
{
    // The header is left out here but included in childCount(): 5 grid rows with 3 visible columns
    // are 4 table rows and 15 children.
    return grid()->rows() - 1;
}

// Whole rows are selected, never columns.
int GridAccessible::selectedColumnCount() const
{
    return 0;
}

int GridAccessible::selectedRowCount() const
{
    return int(selectedRows().size());
}

QList<int> GridAccessible::selectedColumns() const
{
    return {};
}

QList<int> GridAccessible::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : grid()->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorting makes selectedCells() run from top to bottom whatever order the selection model
    // reports.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool GridAccessible::isColumnSelected(int) const
{
    return false;
}

bool GridAccessible::isRowSelected(int row) const
{
    return grid()->selectionModel()->isRowSelected(row, QModelIndex());
}

// The current row is the program's: an assistive tool reads it but does not move it.
bool GridAccessible::selectRow(int)
{
    return false;
}

bool GridAccessible::selectColumn(int)
{
    return false;
}

bool GridAccessible::unselectRow(int)
{
    return false;
}

bool GridAccessible::unselectColumn(int)
{
    return false;
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    // Every cell is dropped whatever the change was, and made anew on demand. A cell pointer
    // obtained earlier must not be used afterwards.
    forgetCells();
}

void GridAccessible::forgetCells()
{
    // Deleting through the id also removes the cell from Qt's cache. The map must be emptied as
    // well, or cell() would look up ids that no longer exist.
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

} // namespace flexgrid
