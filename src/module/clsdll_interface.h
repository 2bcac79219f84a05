#pragma once

// The component's interface for C++ code of the platform's style: the class declared
// in <feeledger/clsdll.h>, and the IID that QueryInterface and ComPtr find for it.
// Installed with the platform's headers.

#include "com/dispatch.h"
#include "feeledger/clsdll.h"

inline const IID &interfaceId(com::InterfaceTag<_ClsDll>)
{
    return IID__ClsDll;
}
