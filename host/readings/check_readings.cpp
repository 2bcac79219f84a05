// check_readings [RIME_DICTIONARY [UNIHAN_READINGS_BZ2]]: how often the first reading
// of the character table (as the demo host inserts it) has the same initial as the
// most customary reading of two references made apart from it, by GBK range:
// - Debian's rime-data-pinyin-simp, weights from the usage frequencies of an input
//   method ("hanzi<TAB>reading<TAB>weight" lines below its header);
// - Unihan's kMandarin, first value (the mainland's reading), from Debian's
//   unicode-data, compressed with bzip2.
// Where a reference weights several readings alike it does not tell which comes
// first: a tie agrees with any of them. The two references against each other on
// level 1 show how far any one table can agree with both.

#include "chartable.h"
#include "readings.h"
#include "references.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringConverter>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

const char *const DefaultRime = "/usr/share/rime-data/pinyin_simp.dict.yaml";
const char *const DefaultUnihan = "/usr/share/unicode/Unihan_Readings.txt.bz2";

using demodb::ReferenceReadings;

// One reference to compare with; name, reading and path only label the report, while readings
// holds what is compared.
struct Reference {
    QString name, reading, path;
    ReferenceReadings readings;
};

// Opens the device itself, so the caller passes it closed. No value means that it could not be
// opened; a text in which the parser finds nothing is a separate case, which main has to test for.
std::optional<ReferenceReadings> parsed(QIODevice &device, ReferenceReadings (*parse)(QTextStream &))
{
    if (!device.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QTextStream lines(&device);
    lines.setEncoding(QStringConverter::Utf8);
    return parse(lines);
}

std::optional<ReferenceReadings> readRime(const QString &path)
{
    QFile file(path);
    return parsed(file, demodb::readTopWeightedReadings);
}

// Decompressed by the bzip2 program, the path passed as an argument; its complaints
// go to our standard error.
std::optional<ReferenceReadings> readUnihan(const QString &path)
{
    QProcess bzip2;
    bzip2.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The "--" ends bzip2's options, so a path that begins with a dash is still taken as a file
    // name.
    bzip2.start(QStringLiteral("bzip2"), {QStringLiteral("-dc"), QStringLiteral("--"), path});
    // Waits without a time limit. The wait also fails when bzip2 cannot be started, and a non-zero
    // exit code discards the partial output that a damaged archive may have produced.
    if (!bzip2.waitForFinished(-1) || bzip2.exitStatus() != QProcess::NormalExit || bzip2.exitCode() != 0)
        return std::nullopt;
    QByteArray text = bzip2.readAllStandardOutput();
    // The buffer reads from text without owning it, so text has to outlive the parsing.
    QBuffer buffer(&text);
    return parsed(buffer, demodb::readUnihanMandarin);
}

ReferenceReadings tableFirstReadings()
{
    ReferenceReadings first;
    // The first row of a hanzi wins and its later rows are skipped, which is right only while
    // embeddedCharacterRows puts the customary reading first. Each value is a list of one, the
    // form that the references' readings have too.
    for (const demodb::CharacterRow &row : demodb::embeddedCharacterRows())
        if (!first.contains(row.hz))
            first.insert(row.hz, {row.py});
    return first;
}

// The values index both RangeNames and the tallies, so a new range goes before RangeCount and
// needs its name at the same position.
enum Range { Level1, Level2, Extension, RangeCount };

const char *const RangeNames[RangeCount] = {"GB2312 level 1 (0xB0A1-0xD7F9)", "GB2312 level 2 (0xD8A1-0xF7FE)",
                                            "GBK extension from 0xB0A1 up"};

Range rangeOf(uint16_t code)
{
    // The low byte has to be tested first: 0xB140 is below 0xD8A1 but belongs to the extension,
    // because its low byte 0x40 is under 0xA1. 0xB0A1 passes this test and falls into level 1.
    if ((code & 0xFF) < 0xA1)
        return Extension;
    return code < 0xD8A1 ? Level1 : Level2;
}

// Each hanzi tallied ends up in exactly one of notInFirst, notInSecond, agreeing and differing, so
// compared() equals agreeing plus the length of differing.
struct Tally {
    int hanzi = 0, notInFirst = 0, notInSecond = 0, agreeing = 0;
    QStringList differing;

    int compared() const { return hanzi - notInFirst - notInSecond; }
};

void tally(Tally &tally, QChar hanzi, const QStringList &first, const QStringList &second)
{
    ++tally.hanzi;
    // A hanzi that both sides lack counts as notInFirst alone; counting it twice would make
    // compared() too small.
    if (first.isEmpty())
        ++tally.notInFirst;
    else if (second.isEmpty())
        ++tally.notInSecond;
    else if (demodb::shareAnInitial(first, second))
        ++tally.agreeing;
    else
        tally.differing << QString(hanzi) + first.join(u'|') + u'/' + second.join(u'|');
}

void print(const char *range, const Tally &tally, const char *missingFirst, const char *missingSecond)
{
    // With 200 hanzi, 10 missing from the first side and 5 from the second, 185 are compared, and
    // 148 agreeing give 80.00%. When nothing can be compared, the percentage is printed as 0.00
    // instead of dividing by zero.
    const int compared = tally.compared();
    std::printf("  %-31s %5d hanzi, %5d compared, %5d agree: %6.2f%%  (%s: %d, %s: %d)\n", range, tally.hanzi, compared,
                tally.agreeing, compared ? 100.0 * tally.agreeing / compared : 0.0, missingFirst, tally.notInFirst,
                missingSecond, tally.notInSecond);
}

void printDiffering(const Tally &tally, const char *sides)
{
    if (!tally.differing.isEmpty())
        std::printf("    differing (%s): %s\n", sides, qPrintable(tally.differing.join(u' ')));
}

void printAgainst(const ReferenceReadings &table, const Reference &reference)
{
    Tally tallies[RangeCount];
    // A hanzi without an entry yields an empty list from value(), which tally counts as missing on
    // that side.
    for (const auto &[code, hanzi] : demodb::gbkHanziFromB0A1())
        tally(tallies[rangeOf(code)], hanzi, table.value(hanzi), reference.readings.value(hanzi));
    std::printf("Against %s, %s (%s):\n", qPrintable(reference.name), qPrintable(reference.reading),
                qPrintable(reference.path));
    for (int range = 0; range < RangeCount; ++range) {
        print(RangeNames[range], tallies[range], "no row", "not in it");
        // Only level 1 has its differing hanzi listed; the other ranges report just their counts.
        if (range == Level1)
            printDiffering(tallies[range], "table/reference");
    }
}

// Runs the same tally with the first reference in the table's place, so both percentages for level
// 1 are reached by the same rule.
void printCeiling(const Reference &first, const Reference &second)
{
    Tally level1;
    for (const auto &[code, hanzi] : demodb::gbkHanziFromB0A1())
        if (rangeOf(code) == Level1)
            tally(level1, hanzi, first.readings.value(hanzi), second.readings.value(hanzi));
    std::printf("Ceiling, %s against %s:\n", qPrintable(first.name), qPrintable(second.name));
    print(RangeNames[Level1], level1, "not in the first", "not in the second");
    printDiffering(level1, "first/second");
}

// Index 0 is the program's name. With one argument argc is 2, so index 1 reads the given path and
// index 2 takes the fallback.
QString argument(int argc, char **argv, int index, const char *fallback)
{
    return QString::fromLocal8Bit(argc > index ? argv[index] : fallback);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString rimePath = argument(argc, argv, 1, DefaultRime);
    const QString unihanPath = argument(argc, argv, 2, DefaultUnihan);
    const std::optional<ReferenceReadings> rime = readRime(rimePath);
    // An empty result is refused as well, since it would leave nothing to compare and print 0.00%
    // for every range.
    if (!rime || rime->isEmpty()) {
        std::fprintf(stderr, "check_readings: cannot read %s (Debian package rime-data-pinyin-simp)\n",
                     qPrintable(rimePath));
        return 1;
    }
    const std::optional<ReferenceReadings> unihan = readUnihan(unihanPath);
    if (!unihan || unihan->isEmpty()) {
        std::fprintf(stderr, "check_readings: cannot read %s with bzip2 (Debian packages unicode-data, bzip2)\n",
                     qPrintable(unihanPath));
        return 1;
    }
    // The order matters to printCeiling below, which takes the first entry as its first side.
    const Reference references[] = {{QStringLiteral("rime-data-pinyin-simp"), QStringLiteral("most frequent reading"),
                                     rimePath, *rime},
                                    {QStringLiteral("Unihan kMandarin"), QStringLiteral("first value"), unihanPath,
                                     *unihan}};

    std::printf("Initial of the character table's first reading against each reference's most customary\n"
                "reading; where a reference weights several readings alike (a|b) any of them agrees.\n");
    const ReferenceReadings table = tableFirstReadings();
    for (const Reference &reference : references)
        printAgainst(table, reference);
    printCeiling(references[0], references[1]);
    // The result of the comparison does not affect the exit code, however low the agreement; 1 is
    // returned only when a reference gave no readings.
    return 0;
}
