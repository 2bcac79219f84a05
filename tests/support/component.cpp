/*
 * Obtains the component through its class factory, as a COM client would, and hands the caller an
 * owning pointer.
 */
#include "component.h"

#include "module/exports.h"

namespace component {

ComPtr<_ClsDll> newClsDll()
{
    ComPtr<IClassFactory> factory;
    if (FAILED(DllGetClassObject(CLSID_ClsDll, IID_IClassFactory, reinterpret_cast<void **>(factory.put()))))
        return {};
    ComPtr<_ClsDll> object;
    // On failure `object` stays null, which is what the caller tests.
    factory->CreateInstance(nullptr, IID__ClsDll, reinterpret_cast<void **>(object.put()));
    return object;
}

} // namespace component
