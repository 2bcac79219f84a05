/*
 * Chooses a font for each header section by measuring its text and shrinking the size step by
 * step, then sets it on the painter before the base class draws.
 */
#include "fittingheader.h"

#include <QPainter>

namespace flexgrid {
namespace {

// Below this a header text is no longer readable; it is cut off instead.
constexpr int SmallestPixelSize = 9;

} // namespace

FittingHeader::FittingHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

QFont FittingHeader::sectionFont(int logicalIndex) const
{
    QFont fitted = font();
    if (!model())
        return fitted;
    const QString text = model()->headerData(logicalIndex, orientation()).toString();
    const int room = sectionSize(logicalIndex) - 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    // If the room is 50 and the text measures 56, 52 and 49 at 13, 12 and 11 pixels, 11 is taken.
    for (int pixelSize = QFontInfo(fitted).pixelSize();
         pixelSize > SmallestPixelSize && QFontMetrics(fitted).size(Qt::TextShowMnemonic, text).width() > room;)
        fitted.setPixelSize(--pixelSize);
    return fitted;
}

void FittingHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->setFont(sectionFont(logicalIndex));
    QHeaderView::paintSection(painter, rect, logicalIndex);
}

} // namespace flexgrid
