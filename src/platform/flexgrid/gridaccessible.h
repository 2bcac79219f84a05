#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace flexgrid {

class FlexGrid;

// What screen readers and UI automation see of the grid: a table of its visible
// columns only, accessible column i being the grid's i-th column of non-zero
// width, with the header row's texts as the column headers and a row per data
// row. Children: the header cells, then the data cells row by row.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(FlexGrid *grid);
    ~GridAccessible() override;

    // For the grid's own accessibility events: the child that shows a grid cell
    // (row 0 the header), -1 for a cell of a hidden column.
    static int childIndex(const FlexGrid *grid, int row, int col);
    // Makes the grid use this interface; once per process.
    static void install();

    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface *caption() const override;
    QAccessibleInterface *summary() const override;
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int columnCount() const override;
    int rowCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    // The interface of the cell at grid row `row` (0 the header) and accessible column `column`.
    QAccessibleInterface *cell(int row, int column) const;

private:
    FlexGrid *grid() const;
    void forgetCells();

    mutable QHash<qint64, QAccessible::Id> m_cells;
};

} // namespace flexgrid
