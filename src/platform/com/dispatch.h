#pragma once

// IDispatch, DISPPARAMS, EXCEPINFO and the DISPATCH_ flags are in com.h.
#include "unknown.h"
#include "variant.h"

inline const IID &interfaceId(com::InterfaceTag<IDispatch>)
{
    return IID_IDispatch;
}

#include <QString>
#include <optional>

namespace com {

// What every GetIDsOfNames does first: each DISPID unknown until found. Gives the
// first name, the member's, to look up; none, with the HRESULT to return (E_POINTER
// for a null array, DISP_E_UNKNOWNINTERFACE for a riid other than IID_NULL,
// DISP_E_UNKNOWNNAME for no name), when there is nothing to look up.
inline std::optional<QString> memberNameToLookUp(const IID &riid, LPOLESTR *names, uint32_t nameCount, DISPID *dispIds,
                                                 HRESULT *hr)
{
    *hr = E_POINTER;
    if (!names || !dispIds)
        return std::nullopt;
    for (uint32_t i = 0; i < nameCount; ++i)
        dispIds[i] = DISPID_UNKNOWN;
    *hr = DISP_E_UNKNOWNINTERFACE;
    if (riid != IID_NULL)
        return std::nullopt;
    *hr = DISP_E_UNKNOWNNAME;
    if (nameCount == 0 || !names[0])
        return std::nullopt;
    *hr = S_OK;
    return QString::fromUtf16(names[0]);
}

} // namespace com
