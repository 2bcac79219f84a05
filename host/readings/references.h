#pragma once

// The reference dictionaries that scripts/check-readings.sh measures the character
// table against. Nothing here is read when the table is made.

#include <QHash>
#include <QString>
#include <QStringList>

class QTextStream;

namespace demodb {

// Each hanzi's most customary readings, lower-case ASCII letters: one, or several
// when a dictionary weights them alike and so does not tell which comes first.
using ReferenceReadings = QHash<QChar, QStringList>;

// "hanzi<TAB>reading<TAB>weight" lines below a "..." line ending the header (a
// dictionary of Debian's rime-data packages): every single hanzi's readings of the
// highest weight, in the order listed. A missing weight counts as 0.
ReferenceReadings readTopWeightedReadings(QTextStream &lines);
// Unihan's "U+XXXX<TAB>kMandarin<TAB>values" lines: the first value, the reading
// customary in the mainland, of every hanzi in the Basic Multilingual Plane.
ReferenceReadings readUnihanMandarin(QTextStream &lines);

// Whether some reading of each side has the same initial, so that a tie among a
// reference's readings agrees with any of them. False when a side has none.
bool shareAnInitial(const QStringList &readings, const QStringList &others);

} // namespace demodb
