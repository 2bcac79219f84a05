#pragma once

#include "bstr.h"
#include "hresult.h"

#include <cstdint>

struct IUnknown;
struct IDispatch;

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VarEnum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// The automation value type. The plain forms own what they hold (a BSTR, an
// interface reference); the BYREF forms point into the caller's variable.
struct VARIANT {
    VARTYPE vt;
    union {
        int16_t iVal;
        int32_t lVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        int16_t *piVal;
        int32_t *plVal;
        double *pdblVal;
        VARIANT_BOOL *pboolVal;
        BSTR *pbstrVal;
        IUnknown **ppunkVal;
        IDispatch **ppdispVal;
        VARIANT *pvarVal;
    };
};

void VariantInit(VARIANT *v);
// Frees what a plain variant owns and leaves it Empty; a BYREF variant just becomes Empty.
HRESULT VariantClear(VARIANT *v);
// Deep copy: a new BSTR, an extra interface reference; BYREF forms copy the pointer.
HRESULT VariantCopy(VARIANT *dest, const VARIANT *source);

// Small constructors for the common forms; the result owns its contents.
VARIANT variantFromI4(int32_t value);
VARIANT variantFromString(const QString &text);
