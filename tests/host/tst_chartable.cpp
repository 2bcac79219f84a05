/*
 * Checks how hanzi get their pinyin, first in the conversion functions alone and then in the
 * GY_HZBM table filled from them. The table tests run once per database backend, and each run
 * starts from a fresh database, so row counts and row order depend on that one fill. They query
 * the rows directly first, then make the connection the main one and check the input codes that
 * GetPyCode builds. The stored readings are lower case, while the codes are upper-case initials.
 */
#include "chartable.h"
#include "data/mainconn.h"
#include "data/pycode.h"
#include "readings.h"
#include "sharedstate.h"
#include "testdb.h"

#include <QtTest>

class TestCharTable : public SharedStateFixture {
    Q_OBJECT

private slots:
    void pinyinOf_data();
    void pinyinOf();
    void asciiReading_data();
    void asciiReading();
    void filledTableGivesReadings_data();
    void filledTableGivesReadings();
    void customaryReadingComesFirst_data();
    void customaryReadingComesFirst();
};

void TestCharTable::pinyinOf_data()
{
    QTest::addColumn<QChar>("hanzi");
    QTest::addColumn<QString>("expected");
    QTest::newRow("挂") << QChar(u'挂') << QStringLiteral("gua");
    QTest::newRow("first GB2312 hanzi") << QChar(u'啊') << QStringLiteral("a");
    QTest::newRow("tone mark dropped") << QChar(u'费') << QStringLiteral("fei");
    QTest::newRow("GBK extension hanzi") << QChar(u'丂') << QStringLiteral("kao");
    // For a character without a reading the result is empty, not the character itself.
    QTest::newRow("not a hanzi") << QChar(u'A') << QString();
    QTest::newRow("full-width letter") << QChar(u'Ａ') << QString();
}

void TestCharTable::pinyinOf()
{
    QFETCH(QChar, hanzi);
    QFETCH(QString, expected);
    QCOMPARE(demodb::pinyinOf(hanzi), expected);
}

void TestCharTable::asciiReading_data()
{
    QTest::addColumn<QString>("latin");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tone mark") << QStringLiteral("cháng") << QStringLiteral("chang");
    // Both marks go, so ǜ becomes a plain u, not v.
    QTest::newRow("diaeresis and tone") << QStringLiteral("lǜ") << QStringLiteral("lu");
    QTest::newRow("syllabic n") << QStringLiteral("ǹg") << QStringLiteral("ng");
    // The reading is lower-cased and ends at the space: "Shí wǎ" gives "shi".
    QTest::newRow("first syllable only") << QStringLiteral("Shí wǎ") << QStringLiteral("shi");
    // Reading stops at the first character that is not a letter, so a leading hyphen leaves
    // nothing.
    QTest::newRow("no letter first") << QStringLiteral("-a") << QString();
}

void TestCharTable::asciiReading()
{
    QFETCH(QString, latin);
    QFETCH(QString, expected);
    QCOMPARE(demodb::asciiReading(latin), expected);
}

void TestCharTable::filledTableGivesReadings_data()
{
    testdb::addBackendColumn();
}

void TestCharTable::filledTableGivesReadings()
{
    const ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::currentBackend());
    demodb::fillCharacterTable(connection.get());

    // GB2312's 6,763 hanzi and the GBK extension from 0xB0A1 up: about 14,000.
    QVERIFY2(testdb::countRows(connection.get(), QStringLiteral("GY_HZBM")) > 14000,
             "a row for every GBK hanzi from 0xB0A1 up");
    const QString lowerCase = QStringLiteral("select count(*) from GY_HZBM where py <> lower(py)");
    QCOMPARE(testdb::scalar(connection.get(), lowerCase).toInt(), 0);
    const QString rowsOf = QStringLiteral("select count(*) from GY_HZBM where hz = ?");
    QCOMPARE(testdb::scalar(connection.get(), rowsOf, {QStringLiteral("啊")}).toInt(), 1);
    QCOMPARE(testdb::scalar(connection.get(), rowsOf, {QStringLiteral("齄")}).toInt(),
             1); // 0xF7FE, the last GB2312 hanzi
    // pinyinOf does know this hanzi ("kao"), so its absence shows that the fill leaves out codes
    // below 0xB0A1.
    QCOMPARE(testdb::scalar(connection.get(), rowsOf, {QStringLiteral("丂")}).toInt(), 0); // 0x8140

    // GetPyCode is given no connection, so the filled database has to become the main connection
    // before the first call.
    testdb::makeMainConn(connection.get());
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("挂号费 检查血")), QStringLiteral("GHFJCX"));
    // Below 0xB0A1 a hanzi is dropped without a lookup.
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("丂挂")), QStringLiteral("G"));
}

void TestCharTable::customaryReadingComesFirst_data()
{
    QTest::addColumn<testdb::Backend>("backend");
    QTest::addColumn<QString>("hanzi");
    QTest::addColumn<QString>("customary");
    QTest::addColumn<QString>("icu");
    const struct {
        const char16_t *hanzi, *customary, *icu;
    } readings[] = {{u"长", u"chang", u"zhang"},
                    {u"调", u"tiao", u"diao"},
                    {u"弹", u"tan", u"dan"},
                    {u"茄", u"qie", u"jia"},
                    {u"粘", u"nian", u"zhan"}};
    // Each backend is crossed with the five readings. The row call supplies the backend column,
    // and the three streamed values must follow the order of the remaining columns.
    for (const testdb::BackendRow &row : testdb::backendRows())
        for (const auto &reading : readings)
            row(QString::fromUtf16(reading.hanzi))
                << QString::fromUtf16(reading.hanzi) << QString::fromUtf16(reading.customary)
                << QString::fromUtf16(reading.icu);
}

// The lookup asks for no order: on a freshly filled table both databases deliver
// a hanzi's rows in the order they were inserted, the customary reading first.
void TestCharTable::customaryReadingComesFirst()
{
    QFETCH(testdb::Backend, backend);
    QFETCH(QString, hanzi);
    QFETCH(QString, customary);
    QFETCH(QString, icu);
    // Makes sure that pinyinOf alone gives the other reading; otherwise finding the customary one
    // first would prove nothing about the fill.
    QCOMPARE(demodb::pinyinOf(hanzi.at(0)), icu);
    const ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    demodb::fillCharacterTable(connection.get());

    const QString rowsOf = QStringLiteral("select count(*) from GY_HZBM where hz = ?");
    // The customary reading is added beside another one and does not replace it, hence two rows.
    QCOMPARE(testdb::scalar(connection.get(), rowsOf, {hanzi}).toInt(), 2);
    const QString firstReading = QStringLiteral("select py from GY_HZBM where hz=?");
    QCOMPARE(testdb::scalar(connection.get(), firstReading, {hanzi}).toString(), customary);
    testdb::makeMainConn(connection.get());
    // The two readings of every sample differ in their first letter, so the code shows which row
    // was used: 长 gives C from "chang", where "zhang" would give Z.
    QCOMPARE(MdlTariff::GetPyCode(hanzi), customary.left(1).toUpper());
}

QTEST_GUILESS_MAIN(TestCharTable)
#include "tst_chartable.moc"
