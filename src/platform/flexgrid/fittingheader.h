#pragma once

#include <QHeaderView>

namespace flexgrid {

// The grid's header row. Sections have fixed widths; a text wider than its section
// is drawn in a smaller size of the header's font, the largest in which it fits,
// so that no header text is cut off. Other sections keep the header's font.
class FittingHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit FittingHeader(QWidget *parent);

    // The font the section's text is drawn in.
    QFont sectionFont(int logicalIndex) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

} // namespace flexgrid
