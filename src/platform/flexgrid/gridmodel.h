#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

namespace flexgrid {

// The cells of a FlexGrid, row-major, row 0 included: the view shows row 0 as its
// header and grid row r as its row r - 1. Cell changes reach the view in one
// batch when the event loop next runs, so that filling many cells costs no more
// than storing their texts.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject *parent);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void resize(int rows, int cols);
    void clearTexts();

    const QString &text(int row, int col) const;
    void setText(int row, int col, const QString &text);
    void setLeftAligned(int col);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void requireCell(int row, int col) const;
    void resizeRows(int rows);
    void resizeCols(int cols);
    Qt::Alignment alignment(int col, const QString &text) const;
    void markChanged(int firstRow, int lastRow, int firstCol, int lastCol);
    void publishChanges();

    int m_rows = 1; // the header row alone until the grid sizes it
    int m_cols = 0;
    QVector<QString> m_cells; // m_cols per row
    QVector<bool> m_leftAligned;
    // The changed cells not yet published, as one rectangle of grid coordinates.
    bool m_changePending = false;
    int m_changedRows[2] = {0, 0};
    int m_changedCols[2] = {0, 0};
};

} // namespace flexgrid
