#pragma once

#include "columnsource.h"
#include "forms/window.h"

#include <QAccessible>
#include <QTableView>
#include <QVariant>

#include <functional>
#include <memory>

namespace flexgrid {

class GridModel;

// The grid control: text cells addressed by row and column from 0, row 0 the one
// fixed header row (shown as the header), data rows 1 to rows() - 1, no fixed
// column. Cells live in a plain model; there is no widget per cell. Nothing is
// edited in place and typed characters go to keyPress, not to a keyboard search.
// The user can drag a header border to change a column's width, and double-click
// it to fit the column to its contents; hidden columns stay hidden. A cell drawn
// cut shows its whole text in a tooltip.
// Operations on a row or column that does not exist throw std::out_of_range.
class FlexGrid : public QTableView {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget *parent); // 2 rows, 2 columns, row 1 current

    void clear(); // every cell's text empty; counts stay
    int rows() const;
    void setRows(int rows); // including row 0, so at least 1; cuts or adds rows
    int cols() const;
    void setCols(int cols);
    // "|"-separated sections, one per column: sets cols, row 0 texts; a leading "<"
    // left-aligns its column and is not shown. A column without it keeps its
    // alignment; the initial one shows numbers right-aligned and other text left.
    void setFormatString(const QString &format);
    void setColWidth(int col, int twips); // 0 hides the column; its cells keep their text
    int colWidth(int col) const;          // in twips; 0 for a hidden column
    int row() const;                      // the current row; 0 when there is no data row
    void setRow(int row);                 // and brings it into view
    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString &text);
    // A data cell holds `value` and shows it, when asked, as a text as it is, null
    // as the empty text and anything else as setCellFormat's function makes it.
    void setValue(int row, int col, const QVariant &value);
    void setCellFormat(std::function<QString(const QVariant &)> format);
    // Data column `col` shows `source` from row 1 on, as if each value were set
    // with setValue; rows past its end are empty. The grid shares the source
    // instead of copying it.
    void shareColumn(int col, std::shared_ptr<const ColumnSource> source);
    void setMousePointer(forms::MousePointer pointer);
    double leftTwips() const; // position inside the window
    double topTwips() const;

signals:
    // A left double click on the cells, the empty area beside them or the header
    // row away from its borders; the scroll bars are not part of it.
    void dblClick();
    // The character code of a key press, as a window's KeyPress would see it:
    // printable characters and control characters such as Backspace (8) and
    // Enter (13), and each character an input method commits. Esc and Tab are
    // left to the window.
    void keyPress(quint16 &keyAscii);
    // button: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt;
    // x, y in twips from the grid's top left. A right press on a cell has made
    // its row current by then; elsewhere the current row stays.
    void mouseDown(qint16 button, qint16 shift, float x, float y);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override; // the mouse on the header row
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Tell assistive tools of the current and the selected cells by the children
    // of the grid's own accessible table, which leaves hidden columns out.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void acceptInputMethods();
    void emitKeyPresses(const QString &text);
    void emitMouseDown(const QWidget *source, const QMouseEvent *event);
    void emitMouseDownAt(qint16 button, qint16 shift, QPoint atGrid);
    void pressRightOnCurrentCell();
    int currentColumn() const;
    int shownColumn(int col) const;
    bool isAloneHighlighted(const QModelIndex &current) const;
    void showCurrentRow();
    void keepRowCurrent();
    void tellAssistiveTools(QAccessible::Event type, const QModelIndex &index);

    GridModel *m_model;
};

} // namespace flexgrid
