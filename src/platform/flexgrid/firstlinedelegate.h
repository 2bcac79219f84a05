#pragma once

#include <QStyledItemDelegate>

namespace flexgrid {

// The first line of `text`, and of that at most `maxLength` characters (never half
// of one); where anything is left out, "…" follows.
QString firstLinePart(const QString &text, qsizetype maxLength);
// The first `maxLines` lines of `text`, at most `maxLength` characters in all (never
// half of one), each line break as "\n"; where anything is left out, "…" follows.
QString leadingLines(const QString &text, int maxLines, qsizetype maxLength);

// Draws each cell's text cut to what the cell can show, its first line with no
// more characters than the cell has pixels (no character of a text font is
// narrower than one), elided where it is still too wide. Painting a cell so lays
// out no more text than the cell can show, however long the text it holds.
// A cell drawn cut shows its whole text, its first lines, in a tooltip; a column
// fitted to its contents is as wide as its cells' first lines (to a screen's width).
class FirstLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FirstLineDelegate(QObject *parent);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    bool isDrawnCut(const QStyleOptionViewItem &option, const QModelIndex &index, const QString &whole) const;
};

} // namespace flexgrid
