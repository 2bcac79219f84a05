#pragma once

#include "com/server.h"

// The component's four in-process server exports. They hold no logic of the
// component: each hands its call to the platform's server support.
extern "C" {
HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}

// The LIBID of the component's type library, which also names where the library
// keeps it and its version record among the process's resources.
extern const GUID LIBID_Feeledger;

// The component's descriptor: its classes with the GUIDs of its embedded type
// library, apartment threaded. Null only when that type library cannot be read.
com::ServerDescriptor *componentServer();
