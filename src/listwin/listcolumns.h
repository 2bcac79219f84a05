#pragma once

// The columns of the fee list's grid: which fact of an item each one shows, how
// it is headed and how wide it is. The list query gives its fields in this order,
// so a column's index is also the index of its field.

#include <QString>
#include <QStringList>
#include <iterator>

namespace listcolumns {

enum Index : int { Id, Code, Name, Unit, Price, Standard, Mark, Description };

struct Layout {
    Index column;
    const char16_t *formatText; // the header text, after "<" where the column is left-aligned
    int widthTwips;
};

// In column order; the identifier column is there for the actions, never seen.
inline constexpr Layout Layouts[] = {
    {Id, u"FYID", 0},
    {Code, u"<代码", 1200},
    {Name, u"<费用名称", 2100},
    {Unit, u"<费用单位", 800},
    {Price, u"<费用价格", 1200},
    {Standard, u"<标准价格", 1200},
    {Mark, u"查看", 800},
    {Description, u"<费用说明", 3000},
};

inline constexpr int Count = static_cast<int>(std::size(Layouts));

constexpr bool inColumnOrder()
{
    for (int index = 0; index < Count; ++index) {
        if (Layouts[index].column != index)
            return false;
    }
    return true;
}
static_assert(inColumnOrder(), "each column's layout stands at the column's index");

// The grid's format string: the format texts of every column, joined by "|".
inline QString formatString()
{
    QStringList texts;
    for (const Layout &layout : Layouts)
        texts << QString::fromUtf16(layout.formatText);
    return texts.join(QLatin1Char('|'));
}

} // namespace listcolumns
