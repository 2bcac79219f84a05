// check_readings [DICTIONARY]: how often the first reading of the character table
// (as the demo host inserts it) has the same initial as the most frequent reading
// of a second dictionary, by GBK range. The default dictionary is the one of
// Debian's rime-data-pinyin-simp, made from the usage frequencies of an input
// method: "hanzi<TAB>reading<TAB>weight" lines below its header.

#include "chartable.h"
#include "readings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QStringConverter>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {

const char *const DefaultDictionary = "/usr/share/rime-data/pinyin_simp.dict.yaml";

// The most frequent reading of every single hanzi the dictionary lists; the first
// one listed on a tie.
QHash<QChar, QString> mostFrequentReadings(QFile &file)
{
    QTextStream lines(&file);
    lines.setEncoding(QStringConverter::Utf8);
    QHash<QChar, QString> readings;
    QHash<QChar, qlonglong> weights;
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
        if (!readings.contains(hanzi) || weight > weights.value(hanzi)) {
            readings.insert(hanzi, fields[1]);
            weights.insert(hanzi, weight);
        }
    }
    return readings;
}

QHash<QChar, QString> firstReadings()
{
    QHash<QChar, QString> first;
    for (const demodb::CharacterRow &row : demodb::embeddedCharacterRows())
        if (!first.contains(row.hz))
            first.insert(row.hz, row.py);
    return first;
}

struct Tally {
    int hanzi = 0, withoutRow = 0, notInReference = 0, agreeing = 0;
    QStringList differing;
};

enum Range { Level1, Level2, Extension };

Range rangeOf(uint16_t code)
{
    if ((code & 0xFF) < 0xA1)
        return Extension;
    return code < 0xD8A1 ? Level1 : Level2;
}

void print(const char *name, const Tally &tally, bool listDiffering)
{
    const int compared = tally.hanzi - tally.withoutRow - tally.notInReference;
    std::printf("%-32s %5d hanzi, %5d compared, %5d agree: %6.2f%%  (no row: %d, not in the dictionary: %d)\n", name,
                tally.hanzi, compared, tally.agreeing, compared ? 100.0 * tally.agreeing / compared : 0.0,
                tally.withoutRow, tally.notInReference);
    if (listDiffering && !tally.differing.isEmpty())
        std::printf("  differing (table/dictionary): %s\n", qPrintable(tally.differing.join(u' ')));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString path = QString::fromLocal8Bit(argc > 1 ? argv[1] : DefaultDictionary);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "check_readings: cannot read %s (Debian package rime-data-pinyin-simp)\n",
                     qPrintable(path));
        return 1;
    }
    const QHash<QChar, QString> reference = mostFrequentReadings(file);
    const QHash<QChar, QString> table = firstReadings();

    Tally tallies[3];
    for (const auto &[code, hanzi] : demodb::gbkHanziFromB0A1()) {
        Tally &tally = tallies[rangeOf(code)];
        ++tally.hanzi;
        const QString ours = table.value(hanzi), theirs = reference.value(hanzi);
        if (ours.isEmpty())
            ++tally.withoutRow;
        else if (theirs.isEmpty())
            ++tally.notInReference;
        else if (ours.at(0) == theirs.at(0))
            ++tally.agreeing;
        else
            tally.differing << QString(hanzi) + ours + u'/' + theirs;
    }
    std::printf("Initial of the character table's first reading against %s\n", qPrintable(path));
    print("GB2312 level 1 (0xB0A1-0xD7F9)", tallies[Level1], true);
    print("GB2312 level 2 (0xD8A1-0xF7FE)", tallies[Level2], false);
    print("GBK extension from 0xB0A1 up", tallies[Extension], false);
    return 0;
}
