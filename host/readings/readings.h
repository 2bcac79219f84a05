#pragma once

// How the character table's rows are made at build time (by make_chartable): the
// customary reading from the dictionary extract in tools/pinyin/, then ICU's
// reading when it differs.

#include "characterrow.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace demodb {

struct GbkHanzi {
    uint16_t code;
    QChar hanzi;
};

// Every GBK double-byte code from the first GB2312 hanzi (0xB0A1) up (trail
// 0x40..0xFE but 0x7F) that decodes to a Han ideograph, in code order. Lower
// codes are never looked up: the input code drops them before any lookup.
std::vector<GbkHanzi> gbkHanziFromB0A1();

// The reading of one hanzi from ICU's "Han-Latin; Latin-ASCII", lower-case ASCII
// ("" for anything but a Han ideograph, or when ICU has none).
QString pinyinOf(QChar hanzi);
// The leading letters of a romanised reading, tone marks and diaeresis dropped as
// ICU's "Latin-ASCII" drops them, lower case ("lǜ" gives "lu").
QString asciiReading(const QString &latin);
// The dictionary extract: one "hanzi<TAB>reading" line each. Throws std::runtime_error.
QHash<QChar, QString> readCustomaryReadings(const QString &path);
// The rows of every GBK double-byte hanzi from 0xB0A1 up, in code order: the
// customary reading first, ICU's as a further row when it differs; ICU's alone
// for a hanzi the dictionary lacks.
std::vector<CharacterRow> characterRows(const QHash<QChar, QString> &customary);

} // namespace demodb
