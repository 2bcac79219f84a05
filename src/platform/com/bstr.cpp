#include "bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

// The most bytes a BSTR holds: the whole block (count, characters, terminating zero)
// stays within 32 bits, as in COM.
constexpr size_t MaxBstrBytes = UINT32_MAX - sizeof(uint32_t) - sizeof(char16_t);

// Layout as in COM: a 32-bit byte count, the characters, a terminating zero;
// the BSTR points at the first character. The bytes are copied from `bytes` when
// given, else zero. Null for a length beyond MaxBstrBytes or without memory.
BSTR allocateBstr(const void *bytes, size_t byteCount)
{
    if (byteCount > MaxBstrBytes)
        return nullptr;
    auto *block = static_cast<char *>(std::malloc(sizeof(uint32_t) + byteCount + sizeof(char16_t)));
    if (!block)
        return nullptr;
    const auto recorded = static_cast<uint32_t>(byteCount);
    std::memcpy(block, &recorded, sizeof recorded);
    char *chars = block + sizeof(uint32_t);
    if (bytes)
        std::memcpy(chars, bytes, byteCount);
    else
        std::memset(chars, 0, byteCount);
    std::memset(chars + byteCount, 0, sizeof(char16_t));
    return reinterpret_cast<BSTR>(chars);
}

} // namespace

BSTR SysAllocStringLen(const char16_t *text, uint32_t length)
{
    return allocateBstr(text, size_t(length) * sizeof(char16_t));
}

BSTR SysAllocStringByteLen(const char *bytes, uint32_t byteCount)
{
    return allocateBstr(bytes, byteCount);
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

uint32_t SysStringByteLen(BSTR text)
{
    if (!text)
        return 0;
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char *>(text) - sizeof(uint32_t), sizeof bytes);
    return bytes;
}

uint32_t SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(char16_t);
}

int32_t SysReAllocStringLen(BSTR *text, const char16_t *from, uint32_t length)
{
    if (!text)
        return 0;
    BSTR copy = SysAllocStringLen(from, length);
    if (!copy)
        return 0;
    SysFreeString(*text);
    *text = copy;
    return 1;
}

int32_t SysReAllocString(BSTR *text, const char16_t *from)
{
    uint32_t length = 0;
    while (from && from[length])
        ++length;
    return SysReAllocStringLen(text, from, length);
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
