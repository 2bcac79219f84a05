// GetPyCode over an in-memory SQLite character table, against a model that takes
// each character on its own.
#include "fuzzsupport.h"

#include "codepage/codepage.h"
#include "data/mainconn.h"
#include "data/pycode.h"

#include <QHash>
#include <QVariant>
#include <iterator>

using fuzzsupport::require;
using fuzzsupport::units;

namespace {

// GY_HZBM's rows: upper- and lower-case readings, a null and an empty one, a reading
// that begins with a letter outside a to z, a user-defined character. 血 has no row.
const QHash<QChar, QVariant> &readings()
{
    static const QHash<QChar, QVariant> rows{
        {u'挂', QStringLiteral("gua")}, {u'号', QStringLiteral("hao")},
        {u'查', QStringLiteral("Cha")}, {u'费', QVariant()},
        {u'检', QStringLiteral("")},    {u'嗯', QStringLiteral("ńg")},
        {u'啊', QStringLiteral("a")},   {QChar(0xE234), QStringLiteral("zi")},
    };
    return rows;
}

// Characters worth meeting often: every row, a hanzi without one, the edges of each
// class and of the user-defined area.
constexpr char16_t Interesting[] = {
    u'挂',  u'号',  u'查',  u'费',  u'检',  u'嗯', u'啊', 0xE234, u'血',  u'齄',  u'丂',
    0xE000, 0xE233, 0xE4C5, 0xE4C6, 0xE765, u'Ａ', u'Ｚ', u'ａ',  u'ｚ',  u'０',  0x3000,
    u'a',   u'z',   u'A',   u'Z',   u'0',   u'9',  u' ',  u'ß',   0xD83D, 0xDE00,
};

void useCharacterTable()
{
    static ComPtr<ado::Connection> connection = [] {
        ComPtr<ado::Connection> database = fuzzsupport::memoryDatabase();
        database->Execute(QStringLiteral("create table GY_HZBM (hz varchar(4), py varchar(16))"));
        for (auto row = readings().cbegin(); row != readings().cend(); ++row)
            database->Execute(QStringLiteral("insert into GY_HZBM (hz, py) values (?, ?)"),
                              {QString(row.key()), row.value()});
        MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(database.get()));
        return database;
    }();
}

QString asciiUpper(QChar character)
{
    const char16_t unit = character.unicode();
    return QString(QChar(unit >= u'a' && unit <= u'z' ? char16_t(unit - u'a' + u'A') : unit));
}

// What one character adds to the code, by the five classes of its code-page-936 code.
QString modelCode(QChar character)
{
    const int16_t code = codepage::gbkCode(character);
    if (code >= -20319 && code <= -1) {
        const auto row = readings().constFind(character);
        if (row == readings().cend())
            return QString(character);
        const QString reading = row.value().toString();
        return reading.isEmpty() ? QString() : asciiUpper(reading.at(0));
    }
    const uint16_t unsignedCode = uint16_t(code);
    if (code < 0 && unsignedCode >= 0xA3C1 && unsignedCode <= 0xA3DA)
        return QString(QChar(char16_t(u'A' + unsignedCode - 0xA3C1)));
    if (code < 0 && unsignedCode >= 0xA3E1 && unsignedCode <= 0xA3FA)
        return QString(QChar(char16_t(u'A' + unsignedCode - 0xA3E1)));
    const char16_t unit = character.unicode();
    if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9'))
        return asciiUpper(character);
    return QString();
}

QString fuzzedName(FuzzedDataProvider &input)
{
    QString name;
    while (input.remaining_bytes() > 0 && name.size() < 64) {
        if (input.ConsumeBool())
            name += QChar(Interesting[input.ConsumeIntegralInRange<size_t>(0, std::size(Interesting) - 1)]);
        else
            name += QChar(input.ConsumeIntegral<char16_t>());
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    useCharacterTable();
    FuzzedDataProvider input(data, size);
    const QString name = fuzzedName(input);
    const QString code = MdlTariff::GetPyCode(name);
    const QString shown = units(name) + QStringLiteral("-> ") + units(code);

    QString expected;
    for (QChar character : name)
        expected += modelCode(character);
    require(code == expected, "each character adds its own part", shown);
    require(code.size() <= name.size(), "at most one character per character", shown);
    for (QChar unit : code)
        require(unit.unicode() < u'a' || unit.unicode() > u'z', "no a to z is left", shown);
    const qsizetype half = name.size() / 2;
    require(MdlTariff::GetPyCode(name.left(half)) + MdlTariff::GetPyCode(name.mid(half)) == code,
            "the code of a name is the codes of its parts", shown);
    return 0;
}
