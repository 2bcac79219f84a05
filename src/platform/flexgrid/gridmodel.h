#pragma once

#include "columnsource.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace flexgrid {

// How a cell shows a value that is neither a text nor null.
using CellFormat = std::function<QString(const QVariant &)>;

// The texts of a column's rows in one buffer: a fill writes row after row, so a
// row costs its characters and one offset. A row written again, or before rows
// above it, is kept aside. Rows never written are empty.
class PackedTexts {
public:
    void cut(int rows); // rows from `rows` on become empty
    QString text(int row) const;
    void set(int row, const QString &text);

private:
    std::vector<char16_t> m_chars;
    std::vector<quint32> m_ends; // of the rows packed so far, from row 0
    std::map<int, QString> m_rewritten;
};

// The data rows of one grid column as values of one type, so that a column of
// numbers costs a number a cell; a value of another type turns the column into
// variants. A text shows as it is, null as the empty text, any other value as
// the grid's CellFormat makes it, when the cell is asked for. A column may
// instead show a shared ColumnSource; cells written afterwards are kept aside.
class GridColumn {
public:
    void resize(int rows);
    void clear(); // every cell the empty text
    void share(std::shared_ptr<const ColumnSource> source);
    QString text(int row, const CellFormat &format) const;
    void setValue(int row, const QVariant &value);

private:
    enum class Kind { Texts, Doubles, Integers, Variants, Shared };
    static Kind kindOf(int typeId);
    void becomeKindOf(const QVariant &value);
    void becomeVariants();
    QVariant value(int row) const;

    int m_rows = 0;
    Kind m_kind = Kind::Texts;
    int m_typeId = QMetaType::QString;
    bool m_blank = true; // no value written since the last clear: any kind may take the column
    PackedTexts m_texts;
    std::vector<double> m_doubles;
    std::vector<qint64> m_integers;
    std::vector<QVariant> m_variants;
    std::vector<bool> m_nulls;                    // of Doubles and Integers
    std::shared_ptr<const ColumnSource> m_source; // Shared
    int m_sourceRows = 0;                         // Shared: the rows shown from m_source, the rest null
    std::map<int, QVariant> m_written;            // Shared: the cells written since sharing
};

// The cells of a FlexGrid, row 0 included: the view shows row 0 as its header and
// grid row r as its row r - 1. Data cells are kept by column as the values they
// were given and turned into texts only when asked for, so that filling many
// cells costs no more than storing their values. Cell changes reach the view in
// one batch when the event loop next runs.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject *parent);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    void resize(int rows, int cols);
    void clearTexts();
    void setCellFormat(CellFormat format);

    QString text(int row, int col) const;
    // What views show of a data cell: its first line, of at most MaxShownLength
    // characters (firstLinePart), which is the whole text of all but long cells.
    QString shownText(int row, int col) const;
    static constexpr qsizetype MaxShownLength = 8192; // more than any screen shows on a line
    void setText(int row, int col, const QString &text);
    void setValue(int row, int col, const QVariant &value); // a data row's cell
    void shareColumn(int col, std::shared_ptr<const ColumnSource> source);
    void setLeftAligned(int col);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void requireCell(int row, int col) const;
    void resizeRows(int rows);
    void resizeCols(int cols);
    Qt::Alignment alignment(int col, const QString &text) const;
    void markChanged(int firstRow, int lastRow, int firstCol, int lastCol);
    void forgetShownParts();
    void publishChanges();

    int m_rows = 1; // the header row alone until the grid sizes it
    int m_cols = 0;
    QVector<QString> m_header;
    std::vector<GridColumn> m_columns; // the data rows
    QVector<bool> m_leftAligned;
    CellFormat m_format;
    // The shown parts of the long cells shown lately, by cell: a shared column
    // decodes a text whole each time it is asked for, which a paint of a cell
    // holding a very long one would repeat. Emptied by every change of the cells.
    mutable std::unordered_map<qint64, QString> m_shownParts;
    // The changed cells not yet published, as one rectangle of grid coordinates.
    bool m_changePending = false;
    int m_changedRows[2] = {0, 0};
    int m_changedCols[2] = {0, 0};
};

} // namespace flexgrid
