#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// How typed entries are read and normalised: the search box, the editor's boxes,
// the input code.
namespace entrytext {

// Leading and trailing spaces (U+0020) removed; tabs, line breaks and the
// full-width space stay.
QString trimSpaces(const QString &text);

// Lower-case letters turned into capitals one for one; every other character stays.
QString upperCased(const QString &text);

// The ASCII letter of a full-width letter (Ａ to Ｚ, ａ to ｚ) given by its signed
// code-page-936 code; none for any other code.
std::optional<QChar> fullWidthLetterAscii(int16_t gbkCode);

// `text` with each full-width letter turned into its ASCII letter, as the input
// code generator turns them; every other character stays.
QString fullWidthLettersFolded(const QString &text);

// The value of a price text: one number (optional sign, digits, an optional "."
// with digits, an optional exponent E with optional sign and digits) with nothing
// but blanks around it, read with "." as the decimal point whatever the locale.
// Anything else, an empty or all-blank text and a value too large for a double
// included, has no value.
std::optional<double> priceValue(const QString &text);

// An item's identifier from its text, as the list grid's column 0 and the name
// box's tag hold it. Throws std::invalid_argument for a text that is no 32-bit integer.
int32_t identifierValue(const QString &text);

} // namespace entrytext
