#include "codepage/codepage.h"

#include <QStringEncoder>
#include <QThread>
#include <QtTest>

using codepage::UnrepresentableCode;

class TestCodepage : public QObject {
    Q_OBJECT

private slots:
    void code_data();
    void code();
    void codeOnAnotherThread();
    void characterOfCode_data();
    void characterOfCode();
    void userDefinedAreaRoundTrip();
    void userDefinedAreaAsWindowsMapsIt();
    void byteLength_data();
    void byteLength();
    void prefixLength_data();
    void prefixLength();
};

namespace {

// Builds a string from a bare number, for units that a literal cannot show clearly, such as lone
// surrogates and user-defined characters.
QString unit(char16_t value)
{
    return QString(QChar(value));
}

// A double-byte code has its top bit set, so as a signed 16-bit number it is negative: 0xF7FE is
// 63486, and 63486 - 65536 = -2050.
int signedCode(uint16_t gbk)
{
    return int16_t(gbk);
}

} // namespace

void TestCodepage::code_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("expected");

    QTest::newRow("NUL") << unit(0) << 0;
    QTest::newRow("A") << QStringLiteral("A") << 0x41;
    QTest::newRow("z") << QStringLiteral("z") << 0x7A;
    QTest::newRow("tilde") << QStringLiteral("~") << 0x7E;
    QTest::newRow("euro sign is the single byte 0x80") << QStringLiteral("€") << 0x80;
    QTest::newRow("U+0080, past ASCII, is outside") << unit(0x0080) << int(UnrepresentableCode);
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
    // The user-defined area: U+E000 upward fills AAA1-AFFE, then F8A1-FEFE, then
    // A140-A7A0, row by row.
    QTest::newRow("user-defined first") << unit(0xE000) << signedCode(0xAAA1);
    QTest::newRow("user-defined end of row AA") << unit(0xE05D) << signedCode(0xAAFE);
    QTest::newRow("user-defined start of row AB") << unit(0xE05E) << signedCode(0xABA1);
    QTest::newRow("user-defined AFFE") << unit(0xE233) << signedCode(0xAFFE);
    QTest::newRow("user-defined F8A1") << unit(0xE234) << signedCode(0xF8A1);
    QTest::newRow("user-defined FEFE") << unit(0xE4C5) << signedCode(0xFEFE);
    QTest::newRow("user-defined A140") << unit(0xE4C6) << signedCode(0xA140);
    QTest::newRow("user-defined A17E") << unit(0xE504) << signedCode(0xA17E);
    QTest::newRow("user-defined A180 skips 7F") << unit(0xE505) << signedCode(0xA180);
    QTest::newRow("user-defined A1A0") << unit(0xE525) << signedCode(0xA1A0);
    QTest::newRow("user-defined A240") << unit(0xE526) << signedCode(0xA240);
    QTest::newRow("user-defined last") << unit(0xE765) << signedCode(0xA7A0);
}

void TestCodepage::code()
{
    QFETCH(QString, character);
    QFETCH(int, expected);
    // gbkCode() takes one unit, so a row whose text had two would be tested on its first half
    // alone.
    QCOMPARE(character.size(), 1);
    QCOMPARE(int(codepage::gbkCode(character.at(0))), expected);
}

// Each thread has its own converter; a failed conversion must not poison the next one.
void TestCodepage::codeOnAnotherThread()
{
    int first = 0, afterFailure = 0;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        first = codepage::gbkCode(QChar(u'挂'));
        codepage::gbkCode(QChar(u'ß'));
        afterFailure = codepage::gbkCode(QChar(u'号'));
    }));
    thread->start();
    // The thread writes its results through references to locals, so they are read after wait()
    // has reported its end.
    QVERIFY(thread->wait(10000));
    QCOMPARE(first, signedCode(0xB9D2));
    QCOMPARE(afterFailure, signedCode(0xBAC5));
}

void TestCodepage::characterOfCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("character");

    QTest::newRow("first GB2312 hanzi") << 0xB0A1 << QStringLiteral("啊");
    QTest::newRow("GBK extension") << 0x8140 << QStringLiteral("丂");
    QTest::newRow("user-defined AAA1") << 0xAAA1 << unit(0xE000);
    QTest::newRow("user-defined AFFE") << 0xAFFE << unit(0xE233);
    QTest::newRow("user-defined F8A1") << 0xF8A1 << unit(0xE234);
    QTest::newRow("user-defined FEFE") << 0xFEFE << unit(0xE4C5);
    QTest::newRow("user-defined A140") << 0xA140 << unit(0xE4C6);
    QTest::newRow("user-defined A180") << 0xA180 << unit(0xE505);
    QTest::newRow("user-defined A7A0") << 0xA7A0 << unit(0xE765);
    QTest::newRow("7F is no trail byte") << 0xA17F << QString();
    // Lead byte AA belongs to the area with trail bytes from A1 upward; below that it leads
    // ordinary GBK characters.
    QTest::newRow("GBK extension next to the area") << 0xAA40 << QStringLiteral("狜");
    QTest::newRow("FFFE has no character") << 0xFFFE << QString();
}

void TestCodepage::characterOfCode()
{
    QFETCH(int, code);
    QFETCH(QString, character);
    const QChar found = codepage::characterOfGbkCode(uint16_t(code));
    // A null QChar stands for "no character" and is turned into an empty string to match the empty
    // expectation in the table.
    QCOMPARE(found.isNull() ? QString() : QString(found), character);
}

// Every character of the area has its own double-byte code, and that code gives it back.
void TestCodepage::userDefinedAreaRoundTrip()
{
    QSet<int> codes;
    for (char16_t unit = 0xE000; unit <= 0xE765; ++unit) {
        const int16_t code = codepage::gbkCode(QChar(unit));
        // Negative means double-byte, which rules out a single-byte code for any character of the
        // area.
        QVERIFY2(code < 0, qPrintable(QString::number(unit, 16)));
        codes.insert(code);
        QCOMPARE(codepage::characterOfGbkCode(uint16_t(code)), QChar(unit));
    }
    // Equal counts prove that no two characters share a code: 0x766 is 1894, the sum of the three
    // blocks, 564 + 658 + 672.
    QCOMPARE(codes.size(), 0xE766 - 0xE000);
}

// Qt's ICU converter carries the Windows table of code page 936: the area must agree with it.
void TestCodepage::userDefinedAreaAsWindowsMapsIt()
{
    // Stateless makes each encode() independent of the one before. Where Qt has no converter of
    // this name, isValid() is false and the test fails here.
    QStringEncoder windows936("GBK", QStringConverter::Flag::Stateless);
    QVERIFY(windows936.isValid());
    for (char16_t unit = 0xE000; unit <= 0xE765; ++unit) {
        const QByteArray bytes = windows936.encode(QString(QChar(unit)));
        QCOMPARE(bytes.size(), 2);
        // The bytes go through uchar because a signed char would extend its sign over the high
        // bits: AA A1 must become 0xAAA1.
        QCOMPARE(uint16_t(codepage::gbkCode(QChar(unit))), uint16_t(uchar(bytes[0]) << 8 | uchar(bytes[1])));
    }
}

void TestCodepage::byteLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ASCII") << QStringLiteral("abc 12") << 6;
    QTest::newRow("hanzi count two") << QStringLiteral("挂号费") << 6;
    // B, the space and the digit take one byte each and the four hanzi two each: 3 + 8 = 11.
    QTest::newRow("mixed") << QStringLiteral("B超检查 1次") << 11;
    QTest::newRow("full-width and ideographic space") << (QStringLiteral("Ａ") + unit(0x3000)) << 4;
    QTest::newRow("unrepresentable counts one") << QStringLiteral("aßb") << 3;
    // The pair is two UTF-16 units but counts as one unrepresentable character, so 1 + 1 + 1 = 3.
    QTest::newRow("surrogate pair counts one") << QStringLiteral("x😀x") << 3;
    QTest::newRow("lone surrogate counts one") << (unit(0xD83D) + QStringLiteral("挂")) << 3;
    QTest::newRow("user-defined characters count two")
        << (unit(0xE000) + unit(0xE234) + unit(0xE765) + QStringLiteral("a")) << 7;
}

void TestCodepage::byteLength()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(codepage::gbkByteLength(text), expected);
}

void TestCodepage::prefixLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("expected");

    // The limit is in GBK bytes, while the expected result is in UTF-16 units of the text.
    QTest::newRow("nothing fits in 0") << QStringLiteral("abc") << 0 << 0;
    QTest::newRow("negative limit") << QStringLiteral("abc") << -1 << 0;
    QTest::newRow("all fits") << QStringLiteral("abc") << 10 << 3;
    QTest::newRow("exact fit") << QStringLiteral("挂号") << 4 << 2;
    // Two hanzi take 4 bytes and the third would need 6, so the fifth byte stays unused.
    QTest::newRow("hanzi not split") << QStringLiteral("挂号费") << 5 << 2;
    QTest::newRow("hanzi after ASCII not split") << QStringLiteral("a挂") << 2 << 1;
    // The letter and the pair take 1 + 1 bytes but 1 + 2 units, hence 3 from a limit of 2.
    QTest::newRow("surrogate pair kept whole") << QStringLiteral("a😀b") << 2 << 3;
    QTest::newRow("surrogate pair not split") << QStringLiteral("😀b") << 0 << 0;
    QTest::newRow("user-defined character not split") << (QStringLiteral("a") + unit(0xE234)) << 2 << 1;
    QTest::newRow("lone surrogate is one byte") << (unit(0xDE00) + QStringLiteral("ab")) << 2 << 2;
    QTest::newRow("empty") << QString() << 8 << 0;
}

void TestCodepage::prefixLength()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(int, expected);
    const int units = codepage::gbkPrefixLength(text, maxBytes);
    QCOMPARE(units, expected);
    // Ties both functions together: the prefix, measured again, must fit. A negative limit counts
    // as 0 here, since a length cannot be below that.
    QVERIFY(codepage::gbkByteLength(text.left(units)) <= std::max(maxBytes, 0));
}

// Supplies main() with a core application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
