#pragma once

// IDispatch, DISPPARAMS, EXCEPINFO and the DISPATCH_ flags are in com.h.
#include "unknown.h"
#include "variant.h"

inline const IID &interfaceId(com::InterfaceTag<IDispatch>)
{
    return IID_IDispatch;
}
