#include "nextid.h"

#include "mainconn.h"

#include "ado/error.h"
#include "ado/recordset.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <optional>

namespace MdlTariff {

namespace {

// Table and column names cannot be bound, so only plain identifiers get into the text.
// \A and \z: "$" would also match before a final line break.
void requireIdentifier(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    if (!identifier.match(name).hasMatch())
        throw ado::Error(QStringLiteral("“%1”不是简单的 SQL 标识符").arg(name));
}

// The whole number a column's highest value stands for: an integer, a double without
// fraction, or a text of digits alone (no blanks); nothing for anything else.
std::optional<double> wholeNumber(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::trunc(number) != number)
            return std::nullopt;
        return number;
    }
    static const QRegularExpression digits(QStringLiteral("\\A-?[0-9]+\\z"));
    const QString text = value.toString();
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

} // namespace

int32_t GetNextID(const QString &field, const QString &table)
{
    requireIdentifier(field);
    requireIdentifier(table);
    ado::Recordset records;
    records.open(QStringLiteral("select max(%1) as NextID from %2").arg(field, table), MainConn(), ado::adOpenStatic,
                 ado::adLockReadOnly);
    const QVariant highest = records.value(QStringLiteral("NextID"));
    if (highest.isNull())
        return 1;
    const std::optional<double> value = wholeNumber(highest);
    if (!value)
        throw ado::Error(
            QStringLiteral("%1 的最大值“%2”不是整数，无法给出下一个标识符").arg(field, highest.toString()));
    // Every 32-bit integer and its successor are exact in a double.
    if (*value >= std::numeric_limits<int32_t>::max() || *value < std::numeric_limits<int32_t>::min() - 1.0)
        throw ado::Error(QStringLiteral("溢出：%1 之后的下一个标识符超出 32 位整数的范围").arg(highest.toString()));
    return int32_t(*value + 1);
}

} // namespace MdlTariff
