#include "server.h"

#include "errorinfo.h"
#include "object.h"
#include "registry.h"

#include <QFileInfo>
#include <dlfcn.h>

namespace com {

namespace {

const QString RegistrationSource = QStringLiteral("DllRegisterServer");

class ClassFactory final : public ReportingObject<IClassFactory> {
public:
    ClassFactory(ServerDescriptor *server, CreateFunction create) : m_server(server), m_create(create) {}

    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **object) override
    {
        return withErrorInfoOfThisCall([&] {
            if (!object)
                return E_POINTER;
            *object = nullptr;
            if (outer)
                return CLASS_E_NOAGGREGATION;
            return m_create(iid, object);
        });
    }

    HRESULT LockServer(int32_t lock) override
    {
        return withErrorInfoOfThisCall([&] {
            if (m_server)
                m_server->lock(lock != 0);
            return S_OK;
        });
    }

private:
    // Private, so a factory cannot live on the stack or be deleted directly; it ends through
    // Release, which reaches this through Object's virtual destructor.
    ~ClassFactory() = default;
    ServerDescriptor *m_server;
    CreateFunction m_create;
};

// Unregistering uses this as well, so both directions report the same code and source.
HRESULT registrationFailed(const QString &reason)
{
    return reportError(SELFREG_E_CLASS, RegistrationSource, reason);
}

} // namespace

ServerDescriptor::ServerDescriptor(TypeLibrary typeLibrary, QList<ServerClass> classes, QString threadingModel,
                                   const void *anchor)
    : m_typeLibrary(std::move(typeLibrary)), m_classes(std::move(classes)), m_threadingModel(std::move(threadingModel)),
      m_anchor(anchor)
{
}

QString ServerDescriptor::progIdOf(const QString &className) const
{
    return m_typeLibrary.name + u'.' + className;
}

QString ServerDescriptor::libraryPath() const
{
    // dladdr finds the loaded library that contains the anchor address, hence the anchor must lie
    // in the component and not in its host. canonicalFilePath() resolves links and relative names,
    // and is empty when the file does not exist.
    Dl_info info{};
    if (!dladdr(m_anchor, &info) || !info.dli_fname)
        return QString();
    const QFileInfo file(QString::fromLocal8Bit(info.dli_fname));
    return file.canonicalFilePath();
}

const ServerClass *ServerDescriptor::findClass(const CLSID &clsid) const
{
    // The class list knows only names, so each is looked up in the type library for its CLSID. A
    // name without a coclass is passed over. The result points into m_classes and lives as long as
    // the descriptor.
    for (const ServerClass &serverClass : m_classes) {
        const CoClassInfo *coclass = m_typeLibrary.findCoClass(serverClass.name);
        if (coclass && coclass->clsid == clsid)
            return &serverClass;
    }
    return nullptr;
}

ServerObjectCount::ServerObjectCount(ServerDescriptor *server) : m_server(server)
{
    if (m_server)
        m_server->objectCreated();
}

ServerObjectCount::~ServerObjectCount()
{
    if (m_server)
        m_server->objectDestroyed();
}

HRESULT serverGetClassObject(ServerDescriptor *server, const CLSID &clsid, const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const ServerClass *serverClass = server ? server->findClass(clsid) : nullptr;
    if (!serverClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    return classFactoryFor(server, serverClass->create, iid, object);
}

HRESULT classFactoryFor(ServerDescriptor *server, CreateFunction create, const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    auto *factory = new (std::nothrow) ClassFactory(server, create);
    if (!factory)
        return E_OUTOFMEMORY;
    // The factory starts with one reference. A successful QueryInterface makes it two and Release
    // brings it back to one, now the caller's; if the interface is refused, the same Release
    // reaches zero and deletes the factory.
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}

HRESULT serverCanUnloadNow(const ServerDescriptor *server)
{
    // A null server has nothing to keep loaded and answers S_OK.
    return server && server->inUse() ? S_FALSE : S_OK;
}

HRESULT serverRegister(const ServerDescriptor *server)
{
    if (!server)
        return registrationFailed(QStringLiteral("无法读取组件的类型库"));
    // Checked before the first write, so an unknown path leaves the registry untouched.
    const QString path = server->libraryPath();
    if (path.isEmpty())
        return registrationFailed(QStringLiteral("找不到组件的库文件"));
    const TypeLibrary &library = server->typeLibrary();
    QString error;
    // The entry is filled by position, in the order of TypeLibEntry's members. Version, name and
    // path are all strings, so swapping them would still compile.
    if (!registry::writeTypeLib({library.libid, library.version, library.name, library.lcid, path}, &error))
        return registrationFailed(error);
    for (const InterfaceInfo &interface : library.interfaces) {
        if (!registry::writeInterface({interface.iid, interface.name, library.libid, interface.version}, &error))
            return registrationFailed(error);
    }
    for (const CoClassInfo &coclass : library.coclasses) {
        // The type library may describe coclasses that this server cannot create; those get no
        // CLSID entry.
        if (!server->findClass(coclass.clsid))
            continue;
        const registry::ClassEntry entry{
            coclass.clsid, coclass.name,   server->progIdOf(coclass.name), path, server->threadingModel(),
            library.libid, coclass.version};
        if (!registry::writeClass(entry, &error))
            return registrationFailed(error);
    }
    return S_OK;
}

HRESULT serverUnregister(const ServerDescriptor *server)
{
    if (!server)
        return registrationFailed(QStringLiteral("无法读取组件的类型库"));
    const TypeLibrary &library = server->typeLibrary();
    QString error;
    // Goes through every coclass, including those serverRegister skipped; for them there is
    // normally nothing to remove.
    for (const CoClassInfo &coclass : library.coclasses) {
        if (!registry::removeClass(coclass.clsid, server->progIdOf(coclass.name), &error))
            return registrationFailed(error);
    }
    for (const InterfaceInfo &interface : library.interfaces) {
        if (!registry::removeInterface(interface.iid, &error))
            return registrationFailed(error);
    }
    if (!registry::removeTypeLib(library.libid, library.version, &error))
        return registrationFailed(error);
    return S_OK;
}

} // namespace com
