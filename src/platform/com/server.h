#pragma once

#include "typelib.h"
#include "unknown.h"

#include <QList>
#include <QString>
#include <atomic>
#include <new>

// Generic support for an in-process server: the class factory, the count of live
// objects and server locks behind DllCanUnloadNow, and self-registration. A
// component describes itself once with a ServerDescriptor and its four exports
// hand their calls to the functions below.
namespace com {

// The exports' signatures, as a client looks them up in a loaded library.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID &clsid, const IID &iid, void **object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

struct ServerClass {
    QString name; // a coclass of the type library
    CreateFunction create;
};

class ServerDescriptor {
public:
    // typeLibrary: the component's embedded type library, which gives every GUID.
    // classes: the creatable classes, by coclass name. anchor: any address inside
    // the component's library, by which registration finds the library's file.
    ServerDescriptor(TypeLibrary typeLibrary, QList<ServerClass> classes, QString threadingModel, const void *anchor);

    const TypeLibrary &typeLibrary() const { return m_typeLibrary; }
    const QString &threadingModel() const { return m_threadingModel; }
    // "Library.Class", the ProgID under which a class is registered.
    QString progIdOf(const QString &className) const;
    // The component's library file ("" when it cannot be found).
    QString libraryPath() const;

    // Accounting behind DllCanUnloadNow.
    void objectCreated() { ++m_objects; }
    void objectDestroyed() { --m_objects; }
    void lock(bool locked) { m_locks += locked ? 1 : -1; }
    bool inUse() const { return m_objects > 0 || m_locks > 0; }

    const ServerClass *findClass(const CLSID &clsid) const;

private:
    TypeLibrary m_typeLibrary;
    QList<ServerClass> m_classes;
    QString m_threadingModel;
    const void *m_anchor;
    std::atomic<int> m_objects{0};
    std::atomic<int> m_locks{0};
};

// Counts the object it is a member of as alive in its server, from construction to
// destruction, for DllCanUnloadNow. server may be null.
class ServerObjectCount {
public:
    explicit ServerObjectCount(ServerDescriptor *server);
    ~ServerObjectCount();
    ServerObjectCount(const ServerObjectCount &) = delete;
    ServerObjectCount &operator=(const ServerObjectCount &) = delete;

private:
    ServerDescriptor *m_server;
};

// Creates a T (whose constructor leaves one reference) and hands out its iid.
template <typename T>
HRESULT createObject(const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    T *created = new (std::nothrow) T;
    if (!created) {
        *object = nullptr;
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// What the exports hand over to. A null server (its type library could not be
// read) fails every call.
HRESULT serverGetClassObject(ServerDescriptor *server, const CLSID &clsid, const IID &iid, void **object);
// A class factory whose CreateInstance calls create; its LockServer counts in server,
// when there is one.
HRESULT classFactoryFor(ServerDescriptor *server, CreateFunction create, const IID &iid, void **object);
HRESULT serverCanUnloadNow(const ServerDescriptor *server);
// Writes the classes (CLSID, ProgID, library path, threading model), the type
// library and its interfaces into the registry; SELFREG_E_CLASS with error info on failure.
HRESULT serverRegister(const ServerDescriptor *server);
// Removes what serverRegister wrote.
HRESULT serverUnregister(const ServerDescriptor *server);

} // namespace com
