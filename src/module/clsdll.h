#pragma once

#include "com/dispatch.h"
#include "com/server.h"

// The component's dual interface: the seven IUnknown/IDispatch entries, then InitModule.
struct _ClsDll : IDispatch {
    // Stores the host's connection in MainConn and shows the fee list modally until
    // it is closed. StrXml and Path are accepted and ignored; result is always Empty.
    virtual HRESULT InitModule(IDispatch **MeConn, BSTR *StrXml, BSTR Path, VARIANT *result) = 0;

protected:
    ~_ClsDll() = default;
};

// The identifiers of the embedded type library (IID_NULL / DISPID_UNKNOWN if it cannot be read).
const IID &IID__ClsDll();
const CLSID &CLSID_ClsDll();
DISPID DISPID_InitModule();

// The component's one creatable class. It holds no state of its own.
class ClsDll final : public _ClsDll {
public:
    ClsDll();

    HRESULT QueryInterface(const IID &iid, void **object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetTypeInfoCount(uint32_t *count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo **typeInfo) override;
    HRESULT GetIDsOfNames(const IID &, const char16_t **names, uint32_t nameCount, LCID,
                          DISPID *dispIds) override;
    HRESULT Invoke(DISPID member, const IID &, LCID, uint16_t flags, DISPPARAMS *params,
                   VARIANT *result, EXCEPINFO *exception, uint32_t *argumentError) override;

    HRESULT InitModule(IDispatch **MeConn, BSTR *StrXml, BSTR Path, VARIANT *result) override;

private:
    ~ClsDll() = default;
    com::ServerObjectRefs m_refs; // also counts the object alive for DllCanUnloadNow
};
