#include "firstlinedelegate.h"

#include "flexgrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace flexgrid {
namespace {

const QChar Ellipsis(0x2026);

// Enough of a description to read in a tooltip, which never grows past the screen.
constexpr int TooltipLines = 12;
constexpr qsizetype TooltipLength = 2000;

bool isLineBreak(QChar character)
{
    return character == u'\n' || character == u'\r' || character == QChar::LineSeparator
           || character == QChar::ParagraphSeparator;
}

// The length of the line break at `at`: CR LF is one break of two characters.
qsizetype lineBreakLength(const QString &text, qsizetype at)
{
    return text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n' ? 2 : 1;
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

QString leadingLines(const QString &text, int maxLines, qsizetype maxLength)
{
    QString lines;
    int breaks = 0;
    qsizetype at = 0;
    while (at < text.size() && lines.size() < maxLength) {
        if (!isLineBreak(text.at(at))) {
            lines += text.at(at++);
            continue;
        }
        if (++breaks == maxLines)
            break;
        lines += u'\n';
        at += lineBreakLength(text, at);
    }
    if (at == text.size())
        return lines;
    if (!lines.isEmpty() && lines.back().isHighSurrogate())
        lines.chop(1);
    return lines + Ellipsis;
}

FirstLineDelegate::FirstLineDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void FirstLineDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features & QStyleOptionViewItem::HasDisplay)
        option->text = firstLinePart(option->text, option->rect.width() + 1);
}

// The cut initStyleOption makes is as wide as the cell; a column fitted to its
// contents may be as wide as the screen.
QSize FirstLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem fitting = option;
    const QScreen *screen = option.widget ? option.widget->screen() : QGuiApplication::primaryScreen();
    if (screen)
        fitting.rect.setWidth(screen->geometry().width());
    return QStyledItemDelegate::sizeHint(fitting, index);
}

bool FirstLineDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const auto *grid = qobject_cast<const FlexGrid *>(view);
    if (event->type() != QEvent::ToolTip || !grid || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString whole = grid->textMatrix(index.row() + 1, index.column());
    if (isDrawnCut(option, index, whole)) {
        // Plain text: a description that looks like markup is shown as it is.
        QToolTip::showText(event->globalPos(),
                           Qt::convertFromPlainText(leadingLines(whole, TooltipLines, TooltipLength),
                                                    Qt::WhiteSpacePre),
                           view->viewport(), option.rect);
    } else {
        QToolTip::hideText();
    }
    return true;
}

// Whether the cell shows less than `whole`: a part of it, or a text wider than
// the room the style draws it in, which the style elides.
bool FirstLineDelegate::isDrawnCut(const QStyleOptionViewItem &option, const QModelIndex &index,
                                   const QString &whole) const
{
    QStyleOptionViewItem drawn = option;
    initStyleOption(&drawn, index);
    if (drawn.text != whole)
        return true;
    const QWidget *widget = drawn.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &drawn, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return drawn.fontMetrics.horizontalAdvance(drawn.text) > room.width() - 2 * margin;
}

} // namespace flexgrid
