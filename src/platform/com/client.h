#pragma once

#include "unknown.h"

#include <QString>

// Client-side creation of objects of in-process servers, with CLSIDFromProgID,
// CoGetClassObject and CoCreateInstance of com.h: the class is looked up in the
// registry (see registry.h), its library is loaded (and stays loaded for the life of
// the process), and the library's DllGetClassObject makes the object. Failures leave
// error info with a readable reason on the calling thread: REGDB_E_CLASSNOTREG for a
// class not in the registry, CO_E_DLLNOTFOUND when its library cannot be loaded,
// CO_E_ERRORINDLL when the library has no DllGetClassObject.

namespace com {

// Adds a class that the platform library itself provides, as the system's own classes
// are always there on Windows: CLSIDFromProgID and CoGetClassObject answer it before
// they look at the registry, and no library is loaded for it. Called once per class
// while the platform library loads; returns true so that a constant can hold the call.
bool addBuiltInClass(const CLSID &clsid, const QString &progId, CreateFunction create);

// CoCreateInstance by ProgID ("Feeledger.ClsDll") or by CLSID in its text form.
HRESULT createInstance(const QString &progIdOrClsid, const IID &iid, void **object);

// Loads a server library (kept loaded) and runs its DllRegisterServer or
// DllUnregisterServer, as a setup program does.
HRESULT registerServerLibrary(const QString &libraryPath);
HRESULT unregisterServerLibrary(const QString &libraryPath);

// Loads a library and keeps it loaded, so that its embedded resources (type
// library, version record) become readable. CO_E_DLLNOTFOUND with error info on failure.
HRESULT loadServerLibrary(const QString &libraryPath);

} // namespace com
