#pragma once

#include <QString>
#include <cstdint>

// A length-prefixed UTF-16 string owned by the COM allocator. A null BSTR is
// the empty string.
using BSTR = char16_t *;

BSTR SysAllocString(const char16_t *text);
BSTR SysAllocStringLen(const char16_t *text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

BSTR bstrFromQString(const QString &text);
QString qstringFromBstr(BSTR text);
