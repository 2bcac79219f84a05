#pragma once

#include <QString>

namespace MdlTariff {

// The input code of a fee name: the first pinyin letter of every Chinese character
// (looked up in GY_HZBM on MainConn, which is read once for the connection and kept
// until ForgetCharacterTable or another MainConn), Latin letters and digits kept, full-width
// letters made ASCII, everything else dropped, a to z made A to Z. Never fails.
// Only the first 32,767 UTF-16 code units are read: the length is a signed
// 16-bit count, and the one caller passes names of at most 40 bytes.
QString GetPyCode(const QString &text);

// Drops the kept character table: the next GetPyCode reads GY_HZBM again.
void ForgetCharacterTable();

} // namespace MdlTariff
