#pragma once

#include "guid.h"
#include "hresult.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>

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

// Reference counting shared by every COM object of the platform and the component.
class RefCounted {
public:
    uint32_t addRef() { return ++m_refs; }
    // Returns the new count; the caller deletes the object when it reaches zero.
    uint32_t release() { return --m_refs; }

private:
    std::atomic<uint32_t> m_refs{1};
};

// QueryInterface of an object that answers every one of `answered` through the one
// interface pointer `self`.
template <typename Interface>
HRESULT answerQueryInterface(Interface *self, const IID &iid, std::initializer_list<IID> answered, void **object)
{
    if (!object)
        return E_POINTER;
    for (const IID &candidate : answered) {
        if (iid == candidate) {
            *object = self;
            self->AddRef();
            return S_OK;
        }
    }
    *object = nullptr;
    return E_NOINTERFACE;
}
