#include "chartable.h"
#include "data/mainconn.h"
#include "data/pycode.h"
#include "sharedstate.h"
#include "testdb.h"

#include <QtTest>

class TestCharTable : public SharedStateFixture {
    Q_OBJECT

private slots:
    void pinyinOf_data();
    void pinyinOf();
    void filledTableGivesReadings_data();
    void filledTableGivesReadings();
};

void TestCharTable::pinyinOf_data()
{
    QTest::addColumn<QChar>("hanzi");
    QTest::addColumn<QString>("expected");
    QTest::newRow("挂") << QChar(u'挂') << QStringLiteral("gua");
    QTest::newRow("first GB2312 hanzi") << QChar(u'啊') << QStringLiteral("a");
    QTest::newRow("tone mark dropped") << QChar(u'费') << QStringLiteral("fei");
    QTest::newRow("GBK extension hanzi") << QChar(u'丂') << QStringLiteral("kao");
    QTest::newRow("not a hanzi") << QChar(u'A') << QString();
    QTest::newRow("full-width letter") << QChar(u'Ａ') << QString();
}

void TestCharTable::pinyinOf()
{
    QFETCH(QChar, hanzi);
    QFETCH(QString, expected);
    QCOMPARE(demodb::pinyinOf(hanzi), expected);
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
    QCOMPARE(testdb::scalar(connection.get(), rowsOf, {QStringLiteral("齄")}).toInt(), 1); // 0xF7FE, the last GB2312 hanzi
    QCOMPARE(testdb::scalar(connection.get(), rowsOf, {QStringLiteral("丂")}).toInt(), 0); // 0x8140

    testdb::makeMainConn(connection.get());
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("挂号费 检查血")), QStringLiteral("GHFJCX"));
    // Below 0xB0A1 a hanzi is dropped without a lookup.
    QCOMPARE(MdlTariff::GetPyCode(QStringLiteral("丂挂")), QStringLiteral("G"));
}

QTEST_GUILESS_MAIN(TestCharTable)
#include "tst_chartable.moc"
