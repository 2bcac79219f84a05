#include "entrytext.h"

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
