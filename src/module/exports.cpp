/*
 * Hands each server entry point's call to the platform's support together with one shared
 * descriptor, which componentServer builds on first use and which is passed on even when null.
 */
#include "exports.h"

#include "clsdll.h"

#include <mutex>
#include <optional>
#include <type_traits>

// An export whose signature drifts from the platform's function type stops the build here.
static_assert(std::is_same_v<decltype(&DllGetClassObject), com::DllGetClassObjectFunction>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), com::DllCanUnloadNowFunction>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), com::DllRegisterServerFunction>);
static_assert(std::is_same_v<decltype(&DllUnregisterServer), com::DllUnregisterServerFunction>);

namespace {

HRESULT createClsDll(const IID &iid, void **object)
{
    return com::createObject<ClsDll>(iid, object);
}

} // namespace

com::ServerDescriptor *componentServer()
{
    static std::optional<com::ServerDescriptor> server;
    static std::once_flag described;
    // Concurrent first callers wait for a single read of the type library. A read that finds none
    // counts as that run too, so the result then stays null for the rest of the process.
    std::call_once(described, [] {
        if (std::optional<com::TypeLibrary> library = com::readTypeLibrary(LIBID_Feeledger))
            server.emplace(std::move(*library), QList<com::ServerClass>{{QStringLiteral("ClsDll"), createClsDll}},
                           QStringLiteral("Apartment"), reinterpret_cast<const void *>(&createClsDll));
    });
    return server ? &*server : nullptr;
}

HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **object)
{
    return com::serverGetClassObject(componentServer(), clsid, iid, object);
}

HRESULT DllCanUnloadNow()
{
    return com::serverCanUnloadNow(componentServer());
}

HRESULT DllRegisterServer()
{
    return com::serverRegister(componentServer());
}

HRESULT DllUnregisterServer()
{
    return com::serverUnregister(componentServer());
}
