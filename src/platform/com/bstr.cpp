/*
 * Allocates, frees and measures length-prefixed UTF-16 strings and converts them to and from
 * QString. The pointer handed out lies four bytes into its malloc block, so freeing and measuring
 * step back to the prefix and accept only pointers allocated here, or null.
 */
#include "bstr.h"

#include <cstdlib>
#include <cstring>

// Layout as in COM: a 32-bit byte count, the characters, a terminating zero;
// the BSTR points at the first character.
BSTR SysAllocStringLen(const char16_t *text, uint32_t length)
{
    // One extra unit holds the terminator: length 3 takes 4 + 4 * 2 = 12 bytes.
    auto *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + (length + 1) * sizeof(char16_t)));
    if (!block)
        return nullptr;
    const uint32_t bytes = length * sizeof(char16_t);
    std::memcpy(block, &bytes, sizeof bytes);
    auto *chars = reinterpret_cast<char16_t *>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t *text)
{
    if (!text)
        return nullptr;
    uint32_t length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(reinterpret_cast<char *>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char *>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(char16_t);
}

BSTR bstrFromQString(const QString &text)
{
    // A null QString gives an allocated empty BSTR, not nullptr.
    return SysAllocStringLen(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<uint32_t>(text.size()));
}

QString qstringFromBstr(BSTR text)
{
    // Copies by stored length, so embedded zeros survive; the caller still owns the BSTR.
    return QString(reinterpret_cast<const QChar *>(text), static_cast<qsizetype>(SysStringLen(text)));
}
