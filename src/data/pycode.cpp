#include "pycode.h"

#include "causelog.h"
#include "entrytext.h"
#include "feestore.h"
#include "mainconn.h"

#include "codepage/codepage.h"

#include <QHash>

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

// GY_HZBM as read for the connection, once: typing a name costs no round trip.
struct CharacterTable {
    const ado::_Connection *connection = nullptr;
    QHash<QString, QString> readings;
};
thread_local std::optional<CharacterTable> characterTable;

// The readings of MainConn's character table, read on first use; none when it
// cannot be read, which is not kept: the next call reads again.
const QHash<QString, QString> *readings()
{
    const ado::_Connection *connection = MainConn();
    if (!characterTable || characterTable->connection != connection) {
        try {
            characterTable = CharacterTable{connection, feestore::readCharacterTable()};
        } catch (const ado::Error &error) {
            causelog::logFailure(error); // the code goes on without the hanzi; the log says why
            characterTable.reset();
            return nullptr;
        } catch (...) {
            characterTable.reset();
            return nullptr;
        }
    }
    return &characterTable->readings;
}

// Appends the first letter of the hanzi's reading, the hanzi itself when
// GY_HZBM has no row for it, nothing when its reading is null or empty.
// A table that cannot be read (closed connection, missing table ...) appends nothing
// and is never reported: the name must still get the rest of its code.
void appendReading(QString &code, QChar hanzi)
{
    const QHash<QString, QString> *table = readings();
    if (!table)
        return;
    const auto reading = table->constFind(QString(hanzi));
    if (reading == table->constEnd())
        code += hanzi;
    else if (!reading->isEmpty())
        code += reading->at(0);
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
    const qsizetype length = std::min<qsizetype>(text.size(), INT16_MAX);
    for (qsizetype position = 0; position < length; ++position) {
        const QChar character = text.at(position);
        const int16_t gbk = codepage::gbkCode(character);
        switch (classify(character, gbk)) {
        case CharacterClass::Lookup:
            appendReading(code, character);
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

void ForgetCharacterTable()
{
    characterTable.reset();
}

} // namespace MdlTariff
