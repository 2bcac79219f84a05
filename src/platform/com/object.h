#pragma once

#include "dispatch.h"
#include "errorinfo.h"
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

// An Object whose methods leave error info for their caller (withErrorInfoOfThisCall):
// it also answers ISupportErrorInfo, through a pointer of its own that forwards
// IUnknown to the object, and says S_OK for Interface and each of AlsoAnswered.
template <typename Interface, typename... AlsoAnswered>
class ReportingObject : public Object<Interface, AlsoAnswered...> {
public:
    HRESULT QueryInterface(const IID &iid, void **object) override
    {
        if (!object || iid != IID_ISupportErrorInfo)
            return Object<Interface, AlsoAnswered...>::QueryInterface(iid, object);
        *object = &m_errorInfoSupport;
        this->AddRef();
        return S_OK;
    }

private:
    class ErrorInfoSupport final : public ISupportErrorInfo {
    public:
        explicit ErrorInfoSupport(ReportingObject *owner) : m_owner(owner) {}
        HRESULT QueryInterface(const IID &iid, void **object) override { return m_owner->QueryInterface(iid, object); }
        uint32_t AddRef() override { return m_owner->AddRef(); }
        uint32_t Release() override { return m_owner->Release(); }
        HRESULT InterfaceSupportsErrorInfo(const IID &iid) override
        {
            for (const IID &reporting :
                 {interfaceId(InterfaceTag<Interface>()), interfaceId(InterfaceTag<AlsoAnswered>())...}) {
                if (iid == reporting)
                    return S_OK;
            }
            return S_FALSE;
        }

    private:
        ReportingObject *m_owner;
    };
    ErrorInfoSupport m_errorInfoSupport{this};
};

// GetTypeInfoCount and GetTypeInfo of a dispatch object that offers no type
// information: the count is 0 and every index is out of range.
template <typename Base>
class NoTypeInfo : public Base {
    static_assert(std::is_base_of_v<IDispatch, Base>, "type information belongs to IDispatch");

public:
    HRESULT GetTypeInfoCount(uint32_t *count) override
    {
        return withErrorInfoOfThisCall([count] {
            if (!count)
                return E_POINTER;
            *count = 0;
            return S_OK;
        });
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **typeInfo) override
    {
        return withErrorInfoOfThisCall([typeInfo] {
            if (!typeInfo)
                return E_POINTER;
            *typeInfo = nullptr;
            return DISP_E_BADINDEX;
        });
    }
};

// IDispatch of an object whose callers call its interface's methods directly: no
// name has a DISPID and no member can be invoked late-bound.
template <typename Base>
class NoLateBinding : public NoTypeInfo<Base> {
public:
    HRESULT GetIDsOfNames(const IID &riid, LPOLESTR *names, uint32_t nameCount, LCID, DISPID *dispIds) override
    {
        return withErrorInfoOfThisCall([&] {
            HRESULT hr = S_OK;
            return memberNameToLookUp(riid, names, nameCount, dispIds, &hr) ? DISP_E_UNKNOWNNAME : hr;
        });
    }
    HRESULT Invoke(DISPID, const IID &riid, LCID, uint16_t, DISPPARAMS *, VARIANT *, EXCEPINFO *, uint32_t *) override
    {
        return withErrorInfoOfThisCall(
            [&riid] { return riid != IID_NULL ? DISP_E_UNKNOWNINTERFACE : DISP_E_MEMBERNOTFOUND; });
    }
};

} // namespace com
