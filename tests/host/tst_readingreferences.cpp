/*
 * Checks the functions that read pinyin from reference data: one compares the initials of two
 * lists of readings, two parse text in the layout of a weighted dictionary and of Unihan. Each
 * test takes small tables of rows, runs one function on them and compares the result. The parsers
 * read from a QTextStream over a string, so no data file is needed. Both return a map from
 * character to readings, and a character without an accepted line gives an empty list.
 */
#include "references.h"

#include <QTextStream>
#include <QtTest>

class TestReadingReferences : public QObject {
    Q_OBJECT

private slots:
    void shareAnInitial_data();
    void shareAnInitial();
    void topWeightedReadings_data();
    void topWeightedReadings();
    void unihanMandarin_data();
    void unihanMandarin();
};

void TestReadingReferences::shareAnInitial_data()
{
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("expected");
    QTest::newRow("same reading") << QStringList{"chang"} << QStringList{"chang"} << true;
    // The initial is the first letter alone: "zhang" and "zao" agree on z, although zh and z are
    // different initials in pinyin.
    QTest::newRow("same initial only") << QStringList{"zhang"} << QStringList{"zao"} << true;
    QTest::newRow("other initial") << QStringList{"chang"} << QStringList{"zhang"} << false;
    // With several readings on a side, one agreeing pair is enough, wherever it stands in the
    // list.
    QTest::newRow("tie, first agrees") << QStringList{"pi"} << QStringList{"pi", "bi"} << true;
    QTest::newRow("tie, second agrees") << QStringList{"pi"} << QStringList{"bi", "pi"} << true;
    QTest::newRow("tie, none agrees") << QStringList{"wei"} << QStringList{"yi", "ji"} << false;
    QTest::newRow("tie on the left") << QStringList{"bi", "pi"} << QStringList{"pi"} << true;
    QTest::newRow("no reading") << QStringList{} << QStringList{"a"} << false;
    // The two texts are equal, yet an empty reading has no first letter and so agrees with
    // nothing.
    QTest::newRow("empty reading") << QStringList{""} << QStringList{""} << false;
}

void TestReadingReferences::shareAnInitial()
{
    QFETCH(QStringList, readings);
    QFETCH(QStringList, others);
    QFETCH(bool, expected);
    QCOMPARE(demodb::shareAnInitial(readings, others), expected);
}

void TestReadingReferences::topWeightedReadings_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QChar>("hanzi");
    QTest::addColumn<QStringList>("expected");
    // The header holds a line that looks like data, with a weight above all those used below. If
    // it were read, the first row would find "pi" instead of nothing.
    const QString header = QStringLiteral("---\nname: test\n辟\tpi\t999\n...\n");
    QTest::newRow("header skipped") << header << QChar(u'辟') << QStringList{};
    QTest::newRow("heavier later") << header + "长\tzhang\t10\n长\tchang\t20\n" << QChar(u'长') << QStringList{"chang"};
    QTest::newRow("lighter later") << header + "长\tchang\t20\n长\tzhang\t10\n" << QChar(u'长') << QStringList{"chang"};
    // Equal weights are all kept, in file order; this is where lists with several readings come
    // from.
    QTest::newRow("tie kept in order") << header + "辟\tbi\t180\n辟\tpi\t180\n"
                                       << QChar(u'辟') << QStringList{"bi", "pi"};
    // A heavier line replaces the whole tie: yi and wei at 5 are both dropped once ji comes with
    // 9.
    QTest::newRow("tie then heavier") << header + "尾\tyi\t5\n尾\twei\t5\n尾\tji\t9\n"
                                      << QChar(u'尾') << QStringList{"ji"};
    QTest::newRow("reading listed twice") << header + "俞\tyu\t5\n俞\tyu\t5\n" << QChar(u'俞') << QStringList{"yu"};
    QTest::newRow("no weight") << header + "啊\ta\n" << QChar(u'啊') << QStringList{"a"};
    // The key has two characters, so its weight says nothing about 长 alone.
    QTest::newRow("words skipped") << header + "长城\tchang cheng\t50\n" << QChar(u'长') << QStringList{};
}

void TestReadingReferences::topWeightedReadings()
{
    QFETCH(QString, lines);
    QFETCH(QChar, hanzi);
    QFETCH(QStringList, expected);
    // The stream reads from the string through a pointer, so the string must outlive it.
    QTextStream stream(&lines);
    QCOMPARE(demodb::readTopWeightedReadings(stream).value(hanzi), expected);
}

void TestReadingReferences::unihanMandarin_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QChar>("hanzi");
    QTest::addColumn<QStringList>("expected");
    // The character is given by its code point: U+957F is 长.
    QTest::newRow("tone mark dropped") << QStringLiteral("U+957F\tkMandarin\tcháng\n") << QChar(u'长')
                                       << QStringList{"chang"};
    QTest::newRow("first value only") << QStringLiteral("U+5730\tkMandarin\tde dì\n") << QChar(u'地')
                                      << QStringList{"de"};
    // Both marks on the vowel go, the tone and the two dots, so the result is plain "lu" and not
    // "lü" or "lv".
    QTest::newRow("diaeresis dropped") << QStringLiteral("U+7EFF\tkMandarin\tlǜ\n") << QChar(u'绿')
                                       << QStringList{"lu"};
    // The line is for the same character but under another field name, so it adds no reading.
    QTest::newRow("other fields skipped")
        << QStringLiteral("U+957F\tkHanyuPinyin\t10.1:zhǎng\n") << QChar(u'长') << QStringList{};
    QTest::newRow("comment skipped") << QStringLiteral("# U+957F\tkMandarin\tzhǎng\n") << QChar(u'长') << QStringList{};
}

void TestReadingReferences::unihanMandarin()
{
    QFETCH(QString, lines);
    QFETCH(QChar, hanzi);
    QFETCH(QStringList, expected);
    QTextStream stream(&lines);
    QCOMPARE(demodb::readUnihanMandarin(stream).value(hanzi), expected);
}

QTEST_GUILESS_MAIN(TestReadingReferences)
#include "tst_readingreferences.moc"
