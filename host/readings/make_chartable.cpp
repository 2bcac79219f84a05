// make_chartable READINGS.tsv OUTPUT.h: writes the character table's rows as
// arrays for host/chartable.cpp, so that the demo host only inserts them.

#include "readings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <cstdio>
#include <exception>
#include <vector>

namespace {

// The distinct readings in order of first use, and each row's index into them.
struct Encoded {
    std::vector<QString> syllables;
    std::vector<std::pair<char16_t, int>> rows;
};

Encoded encode(const std::vector<demodb::CharacterRow> &rows)
{
    Encoded encoded;
    QHash<QString, int> indexOf;
    for (const demodb::CharacterRow &row : rows) {
        auto found = indexOf.constFind(row.py);
        if (found == indexOf.cend()) {
            found = indexOf.insert(row.py, int(encoded.syllables.size()));
            encoded.syllables.push_back(row.py);
        }
        encoded.rows.emplace_back(row.hz.unicode(), *found);
    }
    return encoded;
}

QByteArray header(const Encoded &encoded)
{
    QByteArray text = "// Made by make_chartable from tools/pinyin/readings.tsv and ICU; do not edit.\n"
                      "constexpr const char *EmbeddedSyllables[] = {\n";
    for (const QString &syllable : encoded.syllables)
        text += "    \"" + syllable.toLatin1() + "\",\n";
    text += "};\nconstexpr EmbeddedRow EmbeddedRows[] = {\n";
    for (const auto &[hanzi, syllable] : encoded.rows)
        text += "    {0x" + QByteArray::number(hanzi, 16) + ", " + QByteArray::number(syllable) + "},\n";
    return text + "};\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_chartable READINGS.tsv OUTPUT.h\n");
        return 2;
    }
    try {
        const auto rows = demodb::characterRows(demodb::readCustomaryReadings(QString::fromLocal8Bit(argv[1])));
        QSaveFile output(QString::fromLocal8Bit(argv[2]));
        if (!output.open(QIODevice::WriteOnly) || output.write(header(encode(rows))) < 0 || !output.commit()) {
            std::fprintf(stderr, "make_chartable: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_chartable: %s\n", error.what());
        return 1;
    }
    return 0;
}
