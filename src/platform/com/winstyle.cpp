// The functions of <feeledger/winstyle.h>, with the signatures and answers of Windows'.

#include "bstr.h"
#include "guid.h"

#include <feeledger/winstyle.h>

#include <QString>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

// A GUID in braces, as the registry writes it; none for any other text.
std::optional<GUID> bracedGuid(LPCOLESTR text)
{
    if (!text)
        return std::nullopt;
    const QString value = QString::fromUtf16(text);
    if (!value.startsWith(u'{') || !value.endsWith(u'}'))
        return std::nullopt;
    return com::guidFromString(value);
}

// The number a variant of a numeric, boolean or string type holds; none for others.
std::optional<double> numberIn(const VARIANT &value)
{
    switch (value.vt) {
    case VT_EMPTY:
        return 0.0;
    case VT_I2:
        return value.iVal;
    case VT_I4:
        return value.lVal;
    case VT_I8:
        return double(value.llVal);
    case VT_UI1:
        return value.bVal;
    case VT_R4:
        return value.fltVal;
    case VT_R8:
        return value.dblVal;
    case VT_BOOL:
        return value.boolVal ? -1.0 : 0.0;
    case VT_BSTR: {
        bool ok = false;
        const double number = qstringFromBstr(value.bstrVal).trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

template <typename Integer>
bool fits(double number)
{
    return number >= double(std::numeric_limits<Integer>::min())
           && number <= double(std::numeric_limits<Integer>::max());
}

// The variant of type vt for a number, rounded to even for the integer types as
// automation rounds; DISP_E_OVERFLOW when it does not fit.
HRESULT variantOfNumber(double number, VARTYPE vt, VARIANT *out)
{
    const double whole = std::nearbyint(number);
    out->vt = vt;
    switch (vt) {
    case VT_I2:
        if (!fits<int16_t>(whole))
            return DISP_E_OVERFLOW;
        out->iVal = int16_t(whole);
        return S_OK;
    case VT_I4:
        if (!fits<int32_t>(whole))
            return DISP_E_OVERFLOW;
        out->lVal = int32_t(whole);
        return S_OK;
    case VT_I8:
        if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
            return DISP_E_OVERFLOW;
        out->llVal = int64_t(whole);
        return S_OK;
    case VT_UI1:
        if (!fits<uint8_t>(whole))
            return DISP_E_OVERFLOW;
        out->bVal = uint8_t(whole);
        return S_OK;
    case VT_R4:
        if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        out->fltVal = float(number);
        return S_OK;
    case VT_R8:
        out->dblVal = number;
        return S_OK;
    case VT_BOOL:
        out->boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_BSTR:
        out->bstrVal = bstrFromQString(QString::number(number, 'g', 15));
        return out->bstrVal ? S_OK : E_OUTOFMEMORY;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// A text that is a boolean's name; none for any other.
std::optional<double> booleanNamed(BSTR text)
{
    const QString name = qstringFromBstr(text).trimmed();
    if (name.compare(u"true", Qt::CaseInsensitive) == 0)
        return -1.0;
    if (name.compare(u"false", Qt::CaseInsensitive) == 0)
        return 0.0;
    return std::nullopt;
}

HRESULT changedVariant(const VARIANT &source, VARTYPE vt, VARIANT *out)
{
    if (source.vt == vt)
        return VariantCopy(out, &source);
    if (vt == VT_EMPTY || vt == VT_NULL) {
        out->vt = vt;
        return S_OK;
    }
    std::optional<double> number = vt == VT_BOOL && source.vt == VT_BSTR ? booleanNamed(source.bstrVal) : std::nullopt;
    if (!number)
        number = numberIn(source);
    return number ? variantOfNumber(*number, vt, out) : DISP_E_TYPEMISMATCH;
}

} // namespace

extern "C" {

int StringFromGUID2(const GUID &guid, LPOLESTR text, int capacity)
{
    const QString braced = com::guidToString(guid);
    if (!text || capacity <= braced.size())
        return 0;
    std::copy(braced.utf16(), braced.utf16() + braced.size(), text);
    text[braced.size()] = 0;
    return int(braced.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    if (const std::optional<GUID> guid = bracedGuid(text)) {
        *clsid = *guid;
        return NOERROR;
    }
    return text ? CLSIDFromProgID(text, clsid) : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPIID iid)
{
    if (!iid)
        return E_INVALIDARG;
    const std::optional<GUID> guid = bracedGuid(text);
    if (!guid)
        return E_INVALIDARG;
    *iid = *guid;
    return NOERROR;
}

LPVOID CoTaskMemAlloc(size_t bytes)
{
    return std::malloc(bytes);
}

LPVOID CoTaskMemRealloc(LPVOID block, size_t bytes)
{
    return std::realloc(block, bytes);
}

void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}

HRESULT VariantChangeType(VARIANTARG *destination, const VARIANTARG *source, USHORT, VARTYPE vt)
{
    if (!destination || !source)
        return E_INVALIDARG;
    VARIANT converted;
    VariantInit(&converted);
    const HRESULT hr = changedVariant(*source, vt, &converted);
    if (FAILED(hr))
        return hr;
    VariantClear(destination); // after the conversion: source may be destination
    *destination = converted;
    return S_OK;
}

} // extern "C"
