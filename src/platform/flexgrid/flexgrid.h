#pragma once

#include "forms/window.h"

#include <QTableView>

namespace flexgrid {

class GridModel;

// The grid control: text cells addressed by row and column from 0, row 0 the one
// fixed header row (shown as the header), data rows 1 to rows() - 1, no fixed
// column. Cells live in a plain model; there is no widget per cell.
class FlexGrid : public QTableView {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget *parent);

    void clear();                 // every cell's text empty; counts stay
    int rows() const;
    void setRows(int rows);       // including row 0; cuts or adds rows
    int cols() const;
    void setCols(int cols);
    // "|"-separated sections, one per column: sets cols, row 0 texts; a leading "<"
    // left-aligns its column and is not shown.
    void setFormatString(const QString &format);
    void setColWidth(int col, int twips); // 0 hides the column
    int row() const;              // the current row
    void setRow(int row);
    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString &text);
    void setMousePointer(forms::MousePointer pointer);
    double leftTwips() const;     // position inside the window
    double topTwips() const;

signals:
    void dblClick();
    // The character code of a key press, as a window's KeyPress would see it.
    void keyPress(quint16 &keyAscii);
    // button: 1 left, 2 right, 4 middle; shift state; x, y in twips from the grid's top left.
    void mouseDown(qint16 button, qint16 shift, float x, float y);

private:
    GridModel *m_model;
};

} // namespace flexgrid
