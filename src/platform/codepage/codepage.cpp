#include "codepage.h"

#include <cerrno>
#include <iconv.h>

namespace codepage {

namespace {

// One converter per thread: iconv descriptors must not be shared between threads,
// and opening one costs far more than converting a character.
class Utf16ToGbk {
public:
    Utf16ToGbk() : m_descriptor(iconv_open("CP936", "UTF-16LE")) {}
    ~Utf16ToGbk()
    {
        if (isValid())
            iconv_close(m_descriptor);
    }
    Utf16ToGbk(const Utf16ToGbk &) = delete;
    Utf16ToGbk &operator=(const Utf16ToGbk &) = delete;

    // The code of one non-surrogate code unit; UnrepresentableCode when it fails.
    int16_t convert(char16_t unit)
    {
        if (!isValid())
            return UnrepresentableCode;
        char input[2] = {char(unit & 0xFF), char(unit >> 8)};
        unsigned char output[4];
        char *in = input;
        char *out = reinterpret_cast<char *>(output);
        size_t inLeft = sizeof input;
        size_t outLeft = sizeof output;
        const size_t converted = iconv(m_descriptor, &in, &inLeft, &out, &outLeft);
        // Every character starts from the initial state, whatever the last one left behind.
        iconv(m_descriptor, nullptr, nullptr, nullptr, nullptr);
        if (converted == size_t(-1) || inLeft != 0)
            return UnrepresentableCode;
        switch (sizeof output - outLeft) {
        case 1:
            return int16_t(output[0]);
        case 2:
            return int16_t(uint16_t(output[0] << 8 | output[1]));
        default:
            return UnrepresentableCode;
        }
    }

private:
    bool isValid() const { return m_descriptor != iconv_t(-1); }
    iconv_t m_descriptor;
};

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
    thread_local Utf16ToGbk converter;
    return converter.convert(unit);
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
