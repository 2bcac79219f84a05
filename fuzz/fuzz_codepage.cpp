// Code page 936: the code of every character, the character of a code, byte counting
// and cutting to a byte limit.
#include "fuzzsupport.h"

#include "codepage/codepage.h"

#include <algorithm>

using fuzzsupport::require;
using fuzzsupport::units;

namespace {

bool isPairAt(const QString &text, qsizetype index)
{
    return index + 1 < text.size() && text.at(index).isHighSurrogate() && text.at(index + 1).isLowSurrogate();
}

// The code of a single character: ASCII is itself, a double-byte code is a real
// lead and trail byte pair that leads back to the character, anything else one byte.
void checkCode(QChar character)
{
    const int16_t code = codepage::gbkCode(character);
    const QString shown = units(character);
    if (character.unicode() < 0x80) {
        require(code == character.unicode(), "ASCII is its own code", shown);
    } else if (character.isSurrogate()) {
        require(code == codepage::UnrepresentableCode, "a surrogate is unrepresentable", shown);
    } else if (code < 0) {
        const unsigned lead = uint16_t(code) >> 8, trail = uint16_t(code) & 0xFF;
        require(lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F,
                "a double-byte code has a lead and a trail byte", shown);
        require(codepage::characterOfGbkCode(uint16_t(code)) == character,
                "a double-byte code gives its character back", shown);
    } else {
        require(code <= 0xFF, "a single-byte code is one byte", shown);
    }
    if (character.unicode() >= 0xE000 && character.unicode() <= 0xE765)
        require(code < 0, "the user-defined area is double-byte", shown);
}

// A character found at a code has that code.
void checkCharacterOf(uint16_t code)
{
    const QChar character = codepage::characterOfGbkCode(code);
    if (!character.isNull())
        require(codepage::gbkCode(character) == int16_t(code), "a code's character has that code",
                QString::number(code, 16));
}

int modelByteLength(const QString &text)
{
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isPairAt(text, i)) {
            bytes += 1; // the one "?" the pair becomes
            ++i;
        } else {
            bytes += codepage::gbkCode(text.at(i)) < 0 ? 2 : 1;
        }
    }
    return bytes;
}

// The prefix fits, is the longest that fits, and splits no surrogate pair.
void checkPrefix(const QString &text, int maxBytes)
{
    const int units = codepage::gbkPrefixLength(text, maxBytes);
    const QString shown = fuzzsupport::units(text) + QStringLiteral("max %1").arg(maxBytes);
    require(units >= 0 && units <= text.size(), "the prefix lies within the text", shown);
    require(codepage::gbkByteLength(text.left(units)) <= std::max(maxBytes, 0), "the prefix fits", shown);
    require(units == 0 || !isPairAt(text, units - 1), "no surrogate pair is split", shown);
    if (units < text.size()) {
        const int next = isPairAt(text, units) ? 2 : 1;
        require(codepage::gbkByteLength(text.left(units + next)) > maxBytes, "one more character would not fit", shown);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int maxBytes = input.ConsumeIntegralInRange(-2, 90);
    checkCharacterOf(input.ConsumeIntegral<uint16_t>());
    const QString text = fuzzsupport::utf16Text(input);
    for (QChar character : text)
        checkCode(character);
    require(codepage::gbkByteLength(text) == modelByteLength(text), "bytes are counted per character", units(text));
    checkPrefix(text, maxBytes);
    return 0;
}
