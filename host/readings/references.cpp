/*
 * Reads two dictionary formats into the same hash from hanzi to readings, and compares such
 * readings by their first letter. Both readers skip lines that do not fit their format instead of
 * throwing. The weighted reader stores readings as written, while the Unihan reader reduces them
 * with asciiReading.
 */
#include "references.h"

#include "readings.h"

#include <QTextStream>

namespace demodb {

ReferenceReadings readTopWeightedReadings(QTextStream &lines)
{
    ReferenceReadings readings;
    QHash<QChar, qlonglong> topWeights;
    bool inHeader = true;
    for (QString line; lines.readLineInto(&line);) {
        if (inHeader) {
            inHeader = line != QLatin1String("...");
            continue;
        }
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 2 || fields[0].size() != 1)
            continue;
        const QChar hanzi = fields[0].at(0);
        const qlonglong weight = fields.size() > 2 ? fields[2].toLongLong() : 0;
        // operator[] adds an empty entry for a new hanzi. The two references point into different
        // hashes, so the second insertion cannot invalidate the first.
        QStringList &top = readings[hanzi];
        qlonglong &topWeight = topWeights[hanzi];
        // The isEmpty test admits a first reading of weight 0. Weights 5, 9, 9, 3 keep the second
        // and third readings.
        if (top.isEmpty() || weight > topWeight) {
            top = QStringList{fields[1]};
            topWeight = weight;
        } else if (weight == topWeight && !top.contains(fields[1])) {
            top << fields[1];
        }
    }
    return readings;
}

ReferenceReadings readUnihanMandarin(QTextStream &lines)
{
    ReferenceReadings readings;
    for (QString line; lines.readLineInto(&line);) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() != 3 || fields[1] != QLatin1String("kMandarin") || !fields[0].startsWith(u"U+"))
            continue;
        bool isNumber = false;
        const uint codePoint = fields[0].mid(2).toUInt(&isNumber, 16);
        const QString reading = asciiReading(fields[2].section(u' ', 0, 0));
        // A QChar holds one UTF-16 unit, so U+4E00 is kept and U+20000 is dropped.
        if (isNumber && codePoint <= 0xFFFF && !reading.isEmpty())
            readings.insert(QChar(char16_t(codePoint)), {reading});
    }
    return readings;
}

bool shareAnInitial(const QStringList &readings, const QStringList &others)
{
    for (const QString &reading : readings)
        for (const QString &other : others)
            if (!reading.isEmpty() && !other.isEmpty() && reading.at(0) == other.at(0))
                return true;
    return false;
}

} // namespace demodb
