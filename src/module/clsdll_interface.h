#pragma once

// The component's interface as a host sees it; installed with the platform's headers.

#include "com/dispatch.h"
#include "feeledger_guids.h"

// The component's dual interface: the seven IUnknown/IDispatch entries, then InitModule.
struct _ClsDll : IDispatch {
    // Stores the host's connection in MainConn and shows the fee list modally until
    // it is closed. StrXml and Path are accepted and ignored; result is always Empty.
    virtual HRESULT InitModule(IDispatch **MeConn, BSTR *StrXml, BSTR Path, VARIANT *result) = 0;

protected:
    ~_ClsDll() = default;
};

inline const IID &interfaceId(com::InterfaceTag<_ClsDll>)
{
    return IID__ClsDll;
}
