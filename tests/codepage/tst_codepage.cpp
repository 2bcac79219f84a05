#include "codepage/codepage.h"

#include <QThread>
#include <QtTest>

using codepage::UnrepresentableCode;

class CodepageTest : public QObject {
    Q_OBJECT

private slots:
    void code_data();
    void code();
    void codeOnAnotherThread();
    void byteLength_data();
    void byteLength();
    void prefixLength_data();
    void prefixLength();
};

namespace {

QString unit(char16_t value)
{
    return QString(QChar(value));
}

int signedCode(uint16_t gbk)
{
    return int16_t(gbk);
}

} // namespace

void CodepageTest::code_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("expected");

    QTest::newRow("NUL") << unit(0) << 0;
    QTest::newRow("A") << QStringLiteral("A") << 0x41;
    QTest::newRow("z") << QStringLiteral("z") << 0x7A;
    QTest::newRow("tilde") << QStringLiteral("~") << 0x7E;
    QTest::newRow("euro sign is the single byte 0x80") << QStringLiteral("€") << 0x80;
    QTest::newRow("first GB2312 hanzi") << QStringLiteral("啊") << -20319;
    QTest::newRow("last GB2312 hanzi") << QStringLiteral("齄") << signedCode(0xF7FE);
    QTest::newRow("GBK extension below 0xB0A1") << QStringLiteral("丂") << signedCode(0x8140);
    QTest::newRow("full-width A") << QStringLiteral("Ａ") << -23615;
    QTest::newRow("full-width Z") << QStringLiteral("Ｚ") << -23590;
    QTest::newRow("full-width a") << QStringLiteral("ａ") << -23583;
    QTest::newRow("full-width z") << QStringLiteral("ｚ") << -23558;
    QTest::newRow("full-width 2") << QStringLiteral("２") << signedCode(0xA3B2);
    QTest::newRow("ideographic space") << unit(0x3000) << signedCode(0xA1A1);
    QTest::newRow("Greek alpha") << QStringLiteral("α") << signedCode(0xA6C1);
    QTest::newRow("hiragana a") << QStringLiteral("あ") << signedCode(0xA4A2);
    QTest::newRow("e acute") << QStringLiteral("é") << signedCode(0xA8A6);
    QTest::newRow("sharp s is outside") << QStringLiteral("ß") << int(UnrepresentableCode);
    QTest::newRow("Thai ko kai is outside") << unit(0x0E01) << int(UnrepresentableCode);
    QTest::newRow("lone high surrogate") << unit(0xD83D) << int(UnrepresentableCode);
    QTest::newRow("lone low surrogate") << unit(0xDE00) << int(UnrepresentableCode);
    QTest::newRow("noncharacter U+FFFF") << unit(0xFFFF) << int(UnrepresentableCode);
}

void CodepageTest::code()
{
    QFETCH(QString, character);
    QFETCH(int, expected);
    QCOMPARE(character.size(), 1);
    QCOMPARE(int(codepage::gbkCode(character.at(0))), expected);
}

// Each thread has its own converter; a failed conversion must not poison the next one.
void CodepageTest::codeOnAnotherThread()
{
    int first = 0, afterFailure = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        first = codepage::gbkCode(QChar(u'挂'));
        codepage::gbkCode(QChar(u'ß'));
        afterFailure = codepage::gbkCode(QChar(u'号'));
    }));
    thread->start();
    QVERIFY(thread->wait(10000));
    QCOMPARE(first, signedCode(0xB9D2));
    QCOMPARE(afterFailure, signedCode(0xBAC5));
}

void CodepageTest::byteLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ASCII") << QStringLiteral("abc 12") << 6;
    QTest::newRow("hanzi count two") << QStringLiteral("挂号费") << 6;
    QTest::newRow("mixed") << QStringLiteral("B超检查 1次") << 11;
    QTest::newRow("full-width and ideographic space") << (QStringLiteral("Ａ") + unit(0x3000)) << 4;
    QTest::newRow("unrepresentable counts one") << QStringLiteral("aßb") << 3;
    QTest::newRow("surrogate pair counts one") << QStringLiteral("x😀x") << 3;
    QTest::newRow("lone surrogate counts one") << (unit(0xD83D) + QStringLiteral("挂")) << 3;
}

void CodepageTest::byteLength()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(codepage::gbkByteLength(text), expected);
}

void CodepageTest::prefixLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("expected");

    QTest::newRow("nothing fits in 0") << QStringLiteral("abc") << 0 << 0;
    QTest::newRow("negative limit") << QStringLiteral("abc") << -1 << 0;
    QTest::newRow("all fits") << QStringLiteral("abc") << 10 << 3;
    QTest::newRow("exact fit") << QStringLiteral("挂号") << 4 << 2;
    QTest::newRow("hanzi not split") << QStringLiteral("挂号费") << 5 << 2;
    QTest::newRow("hanzi after ASCII not split") << QStringLiteral("a挂") << 2 << 1;
    QTest::newRow("surrogate pair kept whole") << QStringLiteral("a😀b") << 2 << 3;
    QTest::newRow("surrogate pair not split") << QStringLiteral("😀b") << 0 << 0;
    QTest::newRow("lone surrogate is one byte") << (unit(0xDE00) + QStringLiteral("ab")) << 2 << 2;
    QTest::newRow("empty") << QString() << 8 << 0;
}

void CodepageTest::prefixLength()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(int, expected);
    const int units = codepage::gbkPrefixLength(text, maxBytes);
    QCOMPARE(units, expected);
    QVERIFY(codepage::gbkByteLength(text.left(units)) <= std::max(maxBytes, 0));
}

QTEST_GUILESS_MAIN(CodepageTest)
#include "tst_codepage.moc"
