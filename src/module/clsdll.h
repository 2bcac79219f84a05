#pragma once

#include "clsdll_interface.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/server.h"
#include "feeledger_guids.h"

// InitModule's DISPID in the embedded type library (DISPID_UNKNOWN if it cannot be read).
DISPID DISPID_InitModule();

// The component's one creatable class. It holds no state of its own. Late-bound
// callers find InitModule by name; no ITypeInfo is offered.
class ClsDll final : public com::NoTypeInfo<com::ReportingObject<_ClsDll, IDispatch>> {
public:
    ClsDll();

    HRESULT GetIDsOfNames(const IID &riid, LPOLESTR *names, uint32_t nameCount, LCID, DISPID *dispIds) override;
    HRESULT Invoke(DISPID member, const IID &riid, LCID, uint16_t flags, DISPPARAMS *params, VARIANT *result,
                   EXCEPINFO *exception, uint32_t *argumentError) override;

    HRESULT InitModule(IDispatch **MeConn, BSTR *StrXml, BSTR Path, VARIANT *result) override;

private:
    ~ClsDll() = default;
    HRESULT lookUp(const IID &riid, LPOLESTR *names, uint32_t nameCount, DISPID *dispIds);
    HRESULT invoke(DISPID member, const IID &riid, uint16_t flags, DISPPARAMS *params, VARIANT *result,
                   EXCEPINFO *exception, uint32_t *argumentError);
    HRESULT initModule(IDispatch **MeConn, VARIANT *result);
    com::ServerObjectCount m_counted;
};
