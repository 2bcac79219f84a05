/*
 * Manages what a VARIANT owns according to its type tag: a string is duplicated or freed, an
 * interface pointer is AddRef'ed or Released, and other types are copied or dropped as plain bits.
 * VariantClear ends in VariantInit, so clearing a value twice releases nothing twice.
 */
#include "variant.h"

#include "dispatch.h"

void VariantInit(VARIANT *v)
{
    v->vt = VT_EMPTY;
    v->lVal = 0;
}

HRESULT VariantClear(VARIANT *v)
{
    if (!v)
        return E_POINTER;
    // With VT_BYREF the variant only points at storage that another owner frees.
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_DISPATCH:
            if (v->pdispVal)
                v->pdispVal->Release();
            break;
        case VT_UNKNOWN:
            if (v->punkVal)
                v->punkVal->Release();
            break;
        default:
            break;
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT *dest, const VARIANT *source)
{
    if (!dest || !source)
        return E_POINTER;
    if (dest == source)
        return S_OK;
    // dest must already be initialised, because its old contents are released here before being
    // overwritten.
    VariantClear(dest);
    *dest = *source;
    if (source->vt & VT_BYREF)
        return S_OK;
    switch (source->vt) {
    case VT_BSTR:
        // Copying by the stored length keeps embedded null characters.
        dest->bstrVal = source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal)) : nullptr;
        break;
    case VT_DISPATCH:
        if (dest->pdispVal)
            dest->pdispVal->AddRef();
        break;
    case VT_UNKNOWN:
        if (dest->punkVal)
            dest->punkVal->AddRef();
        break;
    default:
        break;
    }
    return S_OK;
}

VARIANT variantFromI4(int32_t value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT variantFromString(const QString &text)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = bstrFromQString(text);
    return v;
}
