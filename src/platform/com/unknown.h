#pragma once

#include "guid.h"
#include "hresult.h"

#include <cstdint>

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IErrorInfo;

struct IUnknown {
    virtual HRESULT QueryInterface(const IID &iid, void **object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Stands for an interface type in the overload that names its IID, which each
// interface declares beside itself (found by argument-dependent lookup):
//     inline const IID &interfaceId(com::InterfaceTag<IFoo>) { return IID_IFoo; }
// Tags of different interfaces never convert into one another, so an interface
// without an overload of its own does not compile instead of taking its base's IID.
namespace com {
template <typename Interface>
struct InterfaceTag {};
} // namespace com

inline const IID &interfaceId(com::InterfaceTag<IUnknown>) { return IID_IUnknown; }
inline const IID &interfaceId(com::InterfaceTag<IClassFactory>) { return IID_IClassFactory; }
