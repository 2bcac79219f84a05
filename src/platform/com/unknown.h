#pragma once

// IUnknown, IClassFactory and the standard IIDs are in com.h; this adds how C++ code
// names an interface's IID.
#include "guid.h"

// Stands for an interface type in the overload that names its IID, which each
// interface declares beside itself (found by argument-dependent lookup):
//     inline const IID &interfaceId(com::InterfaceTag<IFoo>) { return IID_IFoo; }
// Tags of different interfaces never convert into one another, so an interface
// without an overload of its own does not compile instead of taking its base's IID.
namespace com {
template <typename Interface>
struct InterfaceTag {
};

// Makes a new object of a class and hands out its interface iid.
using CreateFunction = HRESULT (*)(const IID &iid, void **object);
} // namespace com

inline const IID &interfaceId(com::InterfaceTag<IUnknown>)
{
    return IID_IUnknown;
}
inline const IID &interfaceId(com::InterfaceTag<IClassFactory>)
{
    return IID_IClassFactory;
}
