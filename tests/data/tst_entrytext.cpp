/*
 * Checks the conversions from entered text to values: prices, trimmed text, capitals and
 * identifiers. Each group has a table of rows and a slot that calls one entrytext function per
 * row. Bad input is reported in two ways, which the slots reflect: a price comes back as an empty
 * optional, while an identifier throws std::invalid_argument. One further price test changes the
 * default locale of the whole process and has to restore it.
 */
#include "data/entrytext.h"

#include <QtTest>
#include <optional>

// Lets the optional serve as the type of a test data column, so that one column holds both a
// number and "no value".
Q_DECLARE_METATYPE(std::optional<double>)

class TestEntryText : public QObject {
    Q_OBJECT

private slots:
    void priceValue_data();
    void priceValue();
    void priceValueIgnoresTheLocale();
    void trimSpaces_data();
    void trimSpaces();
    void upperCased_data();
    void upperCased();
    void identifierValue_data();
    void identifierValue();
};

void TestEntryText::priceValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("value");
    const std::optional<double> none;
    QTest::newRow("integer") << QStringLiteral("12") << std::optional(12.0);
    QTest::newRow("blanks around") << QStringLiteral(" 12.50 ") << std::optional(12.5);
    QTest::newRow("tab around") << QStringLiteral("\t7\t") << std::optional(7.0);
    QTest::newRow("exponent") << QStringLiteral("1e3") << std::optional(1000.0);
    QTest::newRow("capital exponent with sign") << QStringLiteral("25E-1") << std::optional(2.5);
    QTest::newRow("signs") << QStringLiteral("-3.5") << std::optional(-3.5);
    QTest::newRow("plus") << QStringLiteral("+4") << std::optional(4.0);
    QTest::newRow("no digits after the point") << QStringLiteral("5.") << std::optional(5.0);
    QTest::newRow("no digits before the point") << QStringLiteral(".25") << std::optional(0.25);
    QTest::newRow("zero") << QStringLiteral("0") << std::optional(0.0);
    // Optionals are compared with ==, without the tolerance QCOMPARE has for plain doubles, so the
    // text must give exactly the double nearest to 0.1.
    QTest::newRow("shortest round trip") << QStringLiteral("0.1") << std::optional(0.1);
    QTest::newRow("empty") << QString() << none;
    QTest::newRow("all blank") << QStringLiteral("   ") << none;
    // A comma makes the text invalid; it is neither skipped, giving 1000, nor taken as the end of
    // the number, giving 1.
    QTest::newRow("digit grouping") << QStringLiteral("1,000") << none;
    QTest::newRow("comma as decimal point") << QStringLiteral("1,5") << none;
    QTest::newRow("currency sign") << QStringLiteral("￥5") << none;
    QTest::newRow("trailing letters") << QStringLiteral("12abc") << none;
    QTest::newRow("inner blank") << QStringLiteral("1 2") << none;
    QTest::newRow("exponent without digits") << QStringLiteral("1e") << none;
    QTest::newRow("point alone") << QStringLiteral(".") << none;
    QTest::newRow("sign alone") << QStringLiteral("-") << none;
    QTest::newRow("two points") << QStringLiteral("1.2.3") << none;
    QTest::newRow("hexadecimal form") << QStringLiteral("&H1F") << none;
    QTest::newRow("octal form") << QStringLiteral("&O17") << none;
    QTest::newRow("C hexadecimal") << QStringLiteral("0x1F") << none;
    QTest::newRow("nan") << QStringLiteral("nan") << none;
    QTest::newRow("inf") << QStringLiteral("inf") << none;
    // The largest double is about 1.8e308, so this must be refused and not become infinity.
    QTest::newRow("too large for a double") << QStringLiteral("1e999") << none;
    QTest::newRow("full-width digits") << QStringLiteral("１２") << none;
    // The escape takes exactly four hex digits, so this is the full-width space U+3000 followed by
    // the digit 5. Spaces and tabs are dropped around a price, but this character is not.
    QTest::newRow("full-width space around") << QStringLiteral("\u30005") << none;
    QTest::newRow("line break after") << QStringLiteral("5\n") << none;
}

void TestEntryText::priceValue()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, value);
    QCOMPARE(entrytext::priceValue(text), value);
}

void TestEntryText::priceValueIgnoresTheLocale()
{
    // A default-constructed QLocale is a copy of the current default, kept here to be put back.
    const QLocale previous;
    // German writes 1,5 for one and a half, so a parser that followed the locale would accept the
    // comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::optional<double> point = entrytext::priceValue(QStringLiteral("1.5"));
    const std::optional<double> comma = entrytext::priceValue(QStringLiteral("1,5"));
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // German set for the later tests.
    QLocale::setDefault(previous);
    QCOMPARE(point, std::optional(1.5));
    QCOMPARE(comma, std::optional<double>());
}

void TestEntryText::trimSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("spaces at both ends") << QStringLiteral("  挂 号 ") << QStringLiteral("挂 号");
    QTest::newRow("only spaces") << QStringLiteral("   ") << QString();
    QTest::newRow("empty") << QString() << QString();
    // Only the plain space is trimmed. The ones in this text are shielded by the tab at the front
    // and the full-width space at the end.
    QTest::newRow("tab, line break and full-width space stay")
        << QStringLiteral("\t a\n \u3000") << QStringLiteral("\t a\n \u3000");
    // Trimming takes the last space and stops at the line break before it.
    QTest::newRow("line breaks inside and at the end kept")
        << QStringLiteral(" 一\n二\n ") << QStringLiteral("一\n二\n");
}

void TestEntryText::trimSpaces()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(entrytext::trimSpaces(text), trimmed);
}

void TestEntryText::upperCased_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::newRow("letters and digits") << QStringLiteral("ab9Z") << QStringLiteral("AB9Z");
    QTest::newRow("full-width letters") << QStringLiteral("ａｂ") << QStringLiteral("ＡＢ");
    // The full Unicode mapping turns ß into "SS"; a letter without a single capital has to stay,
    // so the text keeps its length.
    QTest::newRow("no single capital stays") << QStringLiteral("ß") << QStringLiteral("ß");
    QTest::newRow("hanzi and punctuation stay") << QStringLiteral("挂-号 ") << QStringLiteral("挂-号 ");
    // This letter takes two UTF-16 units, so it changes only if the pair is converted as one
    // character.
    QTest::newRow("letter outside the basic plane") << QStringLiteral("\U00010428") << QStringLiteral("\U00010400");
    // Half a pair is passed through, and the letter after it is still converted.
    QTest::newRow("lone surrogate stays") << QString(QChar(0xD801)) + u'a' << QString(QChar(0xD801)) + u'A';
}

void TestEntryText::upperCased()
{
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QCOMPARE(entrytext::upperCased(text), upper);
}

void TestEntryText::identifierValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("id");
    QTest::newRow("as the grid shows it") << QStringLiteral("42") << true << 42;
    QTest::newRow("largest 32-bit") << QStringLiteral("2147483647") << true << 2147483647;
    // One more than the largest int: it must be refused, not wrapped to a negative id. The 0 in
    // the invalid rows is a filler that is never compared.
    QTest::newRow("past 32 bits") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("empty row") << QString() << false << 0;
    QTest::newRow("not a number") << QStringLiteral("5x") << false << 0;
    QTest::newRow("a fraction") << QStringLiteral("5.5") << false << 0;
}

void TestEntryText::identifierValue()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, id);
    // Invalid text must throw exactly this kind of exception, so no returned number can be
    // mistaken for an id.
    if (valid)
        QCOMPARE(entrytext::identifierValue(text), id);
    else
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, entrytext::identifierValue(text));
}

QTEST_GUILESS_MAIN(TestEntryText)
#include "tst_entrytext.moc"
