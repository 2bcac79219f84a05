#include "codepage.h"

#include <cerrno>
#include <iconv.h>

namespace codepage {

namespace {

// Converts one character at a time between two encodings. One converter per
// thread and direction: iconv descriptors must not be shared between threads,
// and opening one costs far more than converting a character.
class CharacterConverter {
public:
    CharacterConverter(const char *to, const char *from) : m_descriptor(iconv_open(to, from)) {}
    ~CharacterConverter()
    {
        if (isValid())
            iconv_close(m_descriptor);
    }
    CharacterConverter(const CharacterConverter &) = delete;
    CharacterConverter &operator=(const CharacterConverter &) = delete;

    // The number of bytes one whole character of `input` gives in `output`; -1 when
    // it cannot be converted.
    int convert(const char (&input)[2], unsigned char *output, size_t outputSize)
    {
        if (!isValid())
            return -1;
        char *in = const_cast<char *>(input);
        char *out = reinterpret_cast<char *>(output);
        size_t inLeft = sizeof input;
        size_t outLeft = outputSize;
        const size_t converted = iconv(m_descriptor, &in, &inLeft, &out, &outLeft);
        // Every character starts from the initial state, whatever the last one left behind.
        iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
        if (converted == size_t(-1) || inLeft != 0)
            return -1;
        return int(outputSize - outLeft);
    }

private:
    bool isValid() const { return m_descriptor != iconv_t(-1); }
    iconv_t m_descriptor;
};

// Code page 936's user-defined area, which glibc's CP936 leaves unmapped. As on
// Windows, its three blocks take U+E000 upward one after the other, row by row.
struct UserDefinedBlock {
    unsigned firstLead, lastLead;
    unsigned firstTrail, lastTrail; // 0x7F inside the range is no trail byte
    char16_t firstUnit;

    constexpr int trailsPerRow() const { return int(lastTrail - firstTrail + 1) - (hasGap() ? 1 : 0); }
    constexpr int size() const { return int(lastLead - firstLead + 1) * trailsPerRow(); }
    constexpr char16_t endUnit() const { return char16_t(firstUnit + size()); }
    constexpr bool hasGap() const { return firstTrail < 0x7F && lastTrail > 0x7F; }
};

constexpr UserDefinedBlock UserDefinedBlocks[] = {
    {0xAA, 0xAF, 0xA1, 0xFE, 0xE000},
    {0xF8, 0xFE, 0xA1, 0xFE, 0xE234},
    {0xA1, 0xA7, 0x40, 0xA0, 0xE4C6},
};
static_assert(UserDefinedBlocks[0].endUnit() == UserDefinedBlocks[1].firstUnit
                  && UserDefinedBlocks[1].endUnit() == UserDefinedBlocks[2].firstUnit
                  && UserDefinedBlocks[2].endUnit() == 0xE766,
              "the blocks fill U+E000 to U+E765 without a gap");

// The double-byte code of a character of the area; 0 for any other character.
uint16_t userDefinedCode(char16_t unit)
{
    for (const UserDefinedBlock &block : UserDefinedBlocks) {
        if (unit < block.firstUnit || unit >= block.endUnit())
            continue;
        const int index = unit - block.firstUnit;
        const unsigned lead = block.firstLead + unsigned(index / block.trailsPerRow());
        unsigned trail = block.firstTrail + unsigned(index % block.trailsPerRow());
        if (block.hasGap() && trail >= 0x7F)
            ++trail;
        return uint16_t(lead << 8 | trail);
    }
    return 0;
}

// The character of the area at a double-byte code; a null QChar for any other code.
QChar userDefinedCharacter(uint16_t code)
{
    const unsigned lead = code >> 8, trail = code & 0xFF;
    for (const UserDefinedBlock &block : UserDefinedBlocks) {
        if (lead < block.firstLead || lead > block.lastLead || trail < block.firstTrail || trail > block.lastTrail
            || (block.hasGap() && trail == 0x7F))
            continue;
        const int trailIndex = int(trail - block.firstTrail) - (block.hasGap() && trail > 0x7F ? 1 : 0);
        return QChar(char16_t(block.firstUnit + int(lead - block.firstLead) * block.trailsPerRow() + trailIndex));
    }
    return QChar();
}

int characterBytes(int16_t code)
{
    return code < 0 ? 2 : 1;
}

// Bytes of the character starting at `index`, and how many code units it spans.
struct Character {
    int bytes;
    int units;
};

Character characterAt(const QString &text, int index)
{
    const QChar unit = text.at(index);
    if (unit.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return {1, 2};
    return {characterBytes(gbkCode(unit)), 1};
}

} // namespace

int16_t gbkCode(QChar character)
{
    const char16_t unit = character.unicode();
    if (unit < 0x80) // code page 936 keeps ASCII as it is
        return int16_t(unit);
    if (character.isSurrogate())
        return UnrepresentableCode;
    if (const uint16_t code = userDefinedCode(unit))
        return int16_t(code);
    thread_local CharacterConverter toGbk("CP936", "UTF-16LE");
    const char input[2] = {char(unit & 0xFF), char(unit >> 8)};
    unsigned char output[4];
    switch (toGbk.convert(input, output, sizeof output)) {
    case 1:
        return int16_t(output[0]);
    case 2:
        return int16_t(uint16_t(output[0] << 8 | output[1]));
    default:
        return UnrepresentableCode;
    }
}

QChar characterOfGbkCode(uint16_t code)
{
    if (const QChar character = userDefinedCharacter(code); !character.isNull())
        return character;
    thread_local CharacterConverter fromGbk("UTF-16LE", "CP936");
    const char input[2] = {char(code >> 8), char(code & 0xFF)};
    unsigned char output[8];
    if (fromGbk.convert(input, output, sizeof output) != 2)
        return QChar();
    return QChar(char16_t(output[0] | output[1] << 8));
}

int gbkByteLength(const QString &text)
{
    int bytes = 0;
    for (int index = 0; index < text.size();) {
        const Character character = characterAt(text, index);
        bytes += character.bytes;
        index += character.units;
    }
    return bytes;
}

int gbkPrefixLength(const QString &text, int maxBytes)
{
    int bytes = 0;
    int index = 0;
    while (index < text.size()) {
        const Character character = characterAt(text, index);
        if (bytes + character.bytes > maxBytes)
            break;
        bytes += character.bytes;
        index += character.units;
    }
    return index;
}

} // namespace codepage
