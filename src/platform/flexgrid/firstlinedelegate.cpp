/*
 * Shortens the text of a cell before it is laid out: the delegate lets the base class fill the
 * style option, then replaces its text with what firstLinePart keeps.
 */
#include "firstlinedelegate.h"

#include <algorithm>

namespace flexgrid {
namespace {

const QChar Ellipsis(0x2026);

bool isLineBreak(QChar character)
{
    return character == u'\n' || character == u'\r' || character == QChar::LineSeparator
           || character == QChar::ParagraphSeparator;
}

} // namespace

QString firstLinePart(const QString &text, qsizetype maxLength)
{
    const qsizetype bound = std::min(text.size(), std::max<qsizetype>(maxLength, 0));
    qsizetype end = 0;
    while (end < bound && !isLineBreak(text.at(end)))
        ++end;
    // For "ab\ncd" and a limit of 10, end stops at 2 and gives "ab…"; "abc" with a limit of 3 is
    // returned whole, without the ellipsis.
    if (end == text.size())
        return text;
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end) + Ellipsis;
}

FirstLineDelegate::FirstLineDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void FirstLineDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features & QStyleOptionViewItem::HasDisplay)
        option->text = firstLinePart(option->text, option->rect.width() + 1);
}

} // namespace flexgrid
