#pragma once

#include <QChar>
#include <QString>
#include <cstdint>

// Code page 936 (GBK), the Chinese ANSI code page the component counts and
// classifies text in, as Windows maps it: its user-defined area (AAA1-AFFE,
// F8A1-FEFE, A140-A7A0) holds U+E000 to U+E765.
namespace codepage {

// What a character that code page 936 cannot represent counts as: the "?" the
// ANSI conversion substitutes, a single-byte character that is no letter or digit.
constexpr int16_t UnrepresentableCode = '?';

// The code of one UTF-16 code unit in code page 936: a single-byte character
// gives its byte value (0..255); a double-byte character gives lead * 256 + trail
// held as a signed 16-bit number, which is always negative. A surrogate (paired
// or not) and a character outside the code page give UnrepresentableCode.
int16_t gbkCode(QChar character);

// The character of a double-byte code (lead * 256 + trail); a null QChar when the
// code page has none there or it lies outside the Basic Multilingual Plane.
QChar characterOfGbkCode(uint16_t code);

// Bytes `text` takes in code page 936: 2 for a double-byte character, 1 for any
// other, a surrogate pair or an unrepresentable character counting as one "?".
int gbkByteLength(const QString &text);

// How many leading UTF-16 code units of `text` fit in `maxBytes` bytes of code
// page 936, never splitting a double-byte character or a surrogate pair.
int gbkPrefixLength(const QString &text, int maxBytes);

} // namespace codepage
