#pragma once

#include "com/server.h"
#include "feeledger_guids.h"

// The component's four in-process server exports, the only symbols its library
// exports. They hold no logic of the component: each hands its call to the
// platform's server support.
extern "C" {
Q_DECL_EXPORT HRESULT DllGetClassObject(const CLSID &clsid, const IID &iid, void **object);
Q_DECL_EXPORT HRESULT DllCanUnloadNow();
Q_DECL_EXPORT HRESULT DllRegisterServer();
Q_DECL_EXPORT HRESULT DllUnregisterServer();
}

// The component's descriptor: its classes with the GUIDs of its embedded type
// library, apartment threaded. Null only when that type library cannot be read.
com::ServerDescriptor *componentServer();
