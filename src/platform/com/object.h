#pragma once

#include "dispatch.h"
#include "unknown.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

// What every COM object of the platform and the component has in common, so that a
// class writes only its interface's own methods.
namespace com {

// IUnknown for an object that implements Interface. Its reference count starts at
// one, held by whoever creates it; the last Release deletes it. QueryInterface
// answers IUnknown, Interface and each of AlsoAnswered (bases of Interface, such as
// IDispatch), all through the one interface pointer, and E_NOINTERFACE otherwise.
// Each interface names its IID beside itself with interfaceId (see unknown.h).
template <typename Interface, typename... AlsoAnswered>
class Object : public Interface {
    static_assert((std::is_base_of_v<AlsoAnswered, Interface> && ...),
                  "one interface pointer answers only for the interfaces it derives from");

public:
    HRESULT QueryInterface(const IID &iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        for (const IID &answered :
             {IID_IUnknown, interfaceId(InterfaceTag<Interface>()), interfaceId(InterfaceTag<AlsoAnswered>())...}) {
            if (iid == answered) {
                *object = static_cast<Interface *>(this);
                AddRef();
                return S_OK;
            }
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    Object() = default;
    // Virtual so that Release deletes the whole object; it follows the interface's
    // entries in the v-table, which keep their standard order.
    virtual ~Object() = default;

private:
    std::atomic<uint32_t> m_refs{1};
};

// GetTypeInfoCount and GetTypeInfo of a dispatch object that offers no type
// information: the count is 0 and every index is out of range.
template <typename Base>
class NoTypeInfo : public Base {
    static_assert(std::is_base_of_v<IDispatch, Base>, "type information belongs to IDispatch");

public:
    HRESULT GetTypeInfoCount(uint32_t *count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **typeInfo) override
    {
        if (!typeInfo)
            return E_POINTER;
        *typeInfo = nullptr;
        return DISP_E_BADINDEX;
    }
};

// IDispatch of an object whose callers call its interface's methods directly: no
// name has a DISPID and no member can be invoked late-bound.
template <typename Base>
class NoLateBinding : public NoTypeInfo<Base> {
public:
    HRESULT GetIDsOfNames(const IID &, LPOLESTR *, uint32_t nameCount, LCID, DISPID *dispIds) override
    {
        if (!dispIds)
            return E_POINTER;
        for (uint32_t i = 0; i < nameCount; ++i)
            dispIds[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, const IID &, LCID, uint16_t, DISPPARAMS *, VARIANT *, EXCEPINFO *, uint32_t *) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
};

} // namespace com
