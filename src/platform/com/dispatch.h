#pragma once

#include "unknown.h"
#include "variant.h"

using DISPID = int32_t;
using LCID = uint32_t;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;

// Arguments of IDispatch::Invoke, in reverse order as in COM: rgvarg[0] is the last argument.
struct DISPPARAMS {
    VARIANT *rgvarg;
    DISPID *rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
};

struct EXCEPINFO {
    uint16_t wCode;
    BSTR bstrSource;
    BSTR bstrDescription;
    HRESULT scode;
};

struct ITypeInfo; // never handed out: no object of ours offers type information

// In the standard order: GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke are
// entries 3 to 6 of the v-table, after IUnknown's three.
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t *count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo **typeInfo) = 0;
    virtual HRESULT GetIDsOfNames(const IID &reserved, const char16_t **names, uint32_t nameCount,
                                  LCID locale, DISPID *dispIds) = 0;
    virtual HRESULT Invoke(DISPID member, const IID &reserved, LCID locale, uint16_t flags,
                           DISPPARAMS *params, VARIANT *result, EXCEPINFO *exception,
                           uint32_t *argumentError) = 0;

protected:
    ~IDispatch() = default;
};

inline const IID &interfaceId(com::InterfaceTag<IDispatch>) { return IID_IDispatch; }

extern const IID IID_NULL;
