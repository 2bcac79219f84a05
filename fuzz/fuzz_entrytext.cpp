// The entry-text helpers: trimming, upper-casing and the price check, whose value is
// what the editor stores.
#include "fuzzsupport.h"

#include "data/entrytext.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

using fuzzsupport::require;
using fuzzsupport::units;

namespace {

void checkTrimming(const QString &text)
{
    const QString trimmed = entrytext::trimSpaces(text);
    const QString shown = units(text);
    require(!trimmed.startsWith(u' ') && !trimmed.endsWith(u' '), "no space at either end", shown);
    const qsizetype start = text.indexOf(trimmed);
    require(start >= 0, "the trimmed text lies inside the text", shown);
    const QString before = text.left(start), after = text.mid(start + trimmed.size());
    require(before.count(u' ') == before.size() && after.count(u' ') == after.size(), "only spaces are removed", shown);
    require(entrytext::trimSpaces(trimmed) == trimmed, "trimming twice changes nothing", shown);
}

void checkUpperCasing(const QString &text)
{
    const QString upper = entrytext::upperCased(text);
    const QString shown = units(text);
    require(upper.size() == text.size(), "one unit for one", shown);
    require(entrytext::upperCased(upper) == upper, "upper-casing twice changes nothing", shown);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode(), result = upper.at(i).unicode();
        if (unit < 0x80)
            require(result == (unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit), "ASCII: only a to z change",
                    shown);
        require(text.at(i).isHighSurrogate() == upper.at(i).isHighSurrogate()
                    && text.at(i).isLowSurrogate() == upper.at(i).isLowSurrogate(),
                "surrogates stay where they were", shown);
    }
}

// The number a price text holds, by the rule written out by hand: blanks (space,
// tab), an optional sign, digits with an optional point (at least one digit), an
// optional exponent with digits, blanks. Empty when the text is anything else.
std::string priceNumber(const QString &text)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - start;
    };
    const auto blanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    blanks();
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return {};
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digits() == 0)
            return {};
    }
    const size_t end = i;
    blanks();
    return i == s.size() ? s.substr(start, end - start) : std::string();
}

// What strtod reads, in the C locale whatever the process's locale is.
double cValue(const std::string &number)
{
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return strtod_l(number.c_str(), nullptr, c);
}

// Accepted exactly when the whole text is one number within double range; the value
// is that whole number, never a leading part of it, and a stored value reads back as itself.
void checkPrice(const QString &text)
{
    const std::optional<double> value = entrytext::priceValue(text);
    const std::string number = priceNumber(text);
    const QString shown = units(text);
    if (number.empty()) {
        require(!value, "a text that is no number has no value", shown);
        return;
    }
    const double expected = cValue(number);
    if (!std::isfinite(expected)) {
        require(!value, "a number too large has no value", shown);
        return;
    }
    if (!value) {
        // Only underflow may be refused: a number not zero that a double holds as 0
        // or as a subnormal value. Storing its nearest double is just as fine.
        const std::string mantissa = number.substr(0, number.find_first_of("eE"));
        require(mantissa.find_first_of("123456789") != std::string::npos && std::fpclassify(expected) != FP_NORMAL,
                "every number within double range has a value", shown);
        return;
    }
    require(*value == expected, "the value is the whole number", shown);
    const QString stored = QString::number(*value, 'g', 17);
    require(entrytext::priceValue(stored) == value, "a stored value reads back as itself", stored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Prices are mostly ASCII: half the inputs are read byte for byte.
    const QString text = input.ConsumeBool() ? QString::fromLatin1(input.ConsumeRemainingBytesAsString())
                                             : fuzzsupport::utf16Text(input);
    checkTrimming(text);
    checkUpperCasing(text);
    checkPrice(text);
    return 0;
}
