#include "pycode.h"

#include "entrytext.h"
#include "feestore.h"

#include "codepage/codepage.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace MdlTariff {

namespace {

enum class CharacterClass { Lookup, FullWidthLetter, LetterOrDigit, Other };

// Signed code-page-936 code of the first hanzi (0xB0A1).
constexpr int16_t FirstHanziCode = -20319;

bool between(int value, int first, int last)
{
    return value >= first && value <= last;
}

// The classes are tried in this order; their ranges do not overlap.
CharacterClass classify(QChar character, int16_t code)
{
    if (between(code, FirstHanziCode, -1))
        return CharacterClass::Lookup;
    if (entrytext::fullWidthLetterAscii(code))
        return CharacterClass::FullWidthLetter;
    const char16_t unit = character.unicode();
    if (between(unit, u'A', u'Z') || between(unit, u'a', u'z') || between(unit, u'0', u'9'))
        return CharacterClass::LetterOrDigit;
    return CharacterClass::Other;
}

// Closes the lookup's record set however the step ends, so that the next
// character can open it again; a failing close is ignored like the rest of the step.
class ClosedAfterwards {
public:
    explicit ClosedAfterwards(ado::Recordset &records) : m_records(records) {}
    ~ClosedAfterwards()
    {
        try {
            if (m_records.state() == ado::adStateOpen)
                m_records.close();
        } catch (...) {
        }
    }
    ClosedAfterwards(const ClosedAfterwards &) = delete;
    ClosedAfterwards &operator=(const ClosedAfterwards &) = delete;

private:
    ado::Recordset &m_records;
};

// Appends the first letter of the hanzi's reading, the hanzi itself when
// GY_HZBM has no row for it, nothing when its reading is null or empty.
// A failing lookup (closed connection, missing table ...) appends nothing and is
// never reported: the name must still get the rest of its code.
void appendReading(QString &code, std::optional<ado::Recordset> &records, QChar hanzi)
{
    try {
        if (!records)
            records.emplace();
        ClosedAfterwards closer(*records);
        feestore::openCharacterLookup(*records, QString(hanzi));
        if (records->eof()) {
            code += hanzi;
            return;
        }
        const QString reading = records->value(QStringLiteral("py")).toString();
        if (!reading.isEmpty())
            code += reading.at(0);
    } catch (...) {
    }
}

// Only a to z become capitals: a reading may begin with any other letter ("ń"),
// which the code keeps as it is.
QString asciiUpperCased(QString text)
{
    for (QChar &unit : text)
        if (between(unit.unicode(), u'a', u'z'))
            unit = QChar(char16_t(unit.unicode() - u'a' + u'A'));
    return text;
}

} // namespace

QString GetPyCode(const QString &text)
{
    QString code;
    std::optional<ado::Recordset> records; // created at the first hanzi, kept for the call
    const qsizetype length = std::min<qsizetype>(text.size(), INT16_MAX);
    for (qsizetype position = 0; position < length; ++position) {
        const QChar character = text.at(position);
        const int16_t gbk = codepage::gbkCode(character);
        switch (classify(character, gbk)) {
        case CharacterClass::Lookup:
            appendReading(code, records, character);
            break;
        case CharacterClass::FullWidthLetter:
            code += *entrytext::fullWidthLetterAscii(gbk);
            break;
        case CharacterClass::LetterOrDigit:
            code += character;
            break;
        case CharacterClass::Other:
            break;
        }
    }
    return asciiUpperCased(code);
}

} // namespace MdlTariff
