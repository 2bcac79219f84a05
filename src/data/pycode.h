#pragma once

#include <QString>

namespace MdlTariff {

// The input code of a fee name: the first pinyin letter of every Chinese character
// (looked up in GY_HZBM on MainConn), Latin letters and digits kept, full-width
// letters made ASCII, everything else dropped, all upper case. Never fails.
QString GetPyCode(const QString &text);

} // namespace MdlTariff
