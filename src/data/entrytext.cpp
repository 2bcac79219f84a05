#include "entrytext.h"

#include "codepage/codepage.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace entrytext {

QString trimSpaces(const QString &text)
{
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text.at(first) == u' ')
        ++first;
    while (end > first && text.at(end - 1) == u' ')
        --end;
    return text.mid(first, end - first);
}

QString upperCased(const QString &text)
{
    // QString::toUpper maps fully ("ß" becomes "SS"); the simple mapping keeps one
    // character for one and leaves everything without a single capital alone.
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar unit = result.at(i);
        if (unit.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(unit, result.at(i + 1)));
            result[i] = QChar(QChar::highSurrogate(upper));
            result[++i] = QChar(QChar::lowSurrogate(upper));
        } else {
            result[i] = unit.toUpper();
        }
    }
    return result;
}

std::optional<QChar> fullWidthLetterAscii(int16_t gbkCode)
{
    // Signed code-page-936 codes: 0xA3C1 (Ａ) is -23615, 0xA3E1 (ａ) is -23583.
    constexpr int16_t CapitalFirst = -23615, CapitalLast = -23590;
    constexpr int16_t SmallFirst = -23583, SmallLast = -23558;
    // Adding this to a full-width letter's code gives its ASCII letter.
    constexpr int ToAscii = 23680;
    if ((gbkCode >= CapitalFirst && gbkCode <= CapitalLast) || (gbkCode >= SmallFirst && gbkCode <= SmallLast))
        return QChar(char16_t(gbkCode + ToAscii));
    return std::nullopt;
}

QString fullWidthLettersFolded(const QString &text)
{
    QString folded = text;
    for (QChar &unit : folded) {
        if (const std::optional<QChar> ascii = fullWidthLetterAscii(codepage::gbkCode(unit)))
            unit = *ascii;
    }
    return folded;
}

std::optional<double> priceValue(const QString &text)
{
    // ASCII digits only: the conversion reads no other digits. Hexadecimal and octal
    // forms ("&H1F") are no prices.
    static const QRegularExpression number(
        QStringLiteral("\\A[ \\t]*([+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([Ee][+-]?[0-9]+)?)[ \\t]*\\z"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(match.capturedView(1), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int32_t identifierValue(const QString &text)
{
    bool ok = false;
    const int32_t id = text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument("not an item identifier: " + text.toStdString());
    return id;
}

} // namespace entrytext
