#pragma once

#include <QStyledItemDelegate>

namespace flexgrid {

// The first line of `text`, and of that at most `maxLength` characters (never half
// of one); where anything is left out, "…" follows.
QString firstLinePart(const QString &text, qsizetype maxLength);

// Draws each cell's text cut to what the cell can show, its first line with no
// more characters than the cell has pixels (no character of a text font is
// narrower than one), elided where it is still too wide. Painting a cell so lays
// out no more text than the cell can show, however long the text it holds.
class FirstLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FirstLineDelegate(QObject *parent);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace flexgrid
