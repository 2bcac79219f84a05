#include "client.h"

#include "errorinfo.h"
#include "registry.h"
#include "server.h"

#include <QFileInfo>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace {

// The source named in each error raised here, whichever function failed.
const QString ClientSource = QStringLiteral("CoCreateInstance");

// Every library loaded for a client, by its canonical path; never unloaded, since
// objects and class factories of it may outlive any single call.
void *loadedLibrary(const QString &path, QString *error)
{
    static std::mutex mutex;
    static QHash<QString, void *> libraries;
    // Resolves links and relative parts, so two spellings of one path share one entry. The result
    // is empty for a file that does not exist, so a bare library name is not searched for along
    // the loader's path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        *error = QStringLiteral("服务器库 %1 不存在").arg(path);
        return nullptr;
    }
    // Held across dlopen and insert, so two threads asking for the same new library cannot both
    // miss the cache.
    std::lock_guard<std::mutex> lock(mutex);
    if (void *handle = libraries.value(canonical))
        return handle;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. RTLD_LOCAL keeps the
    // library's symbols, such as the DllGetClassObject each server exports, out of the lookup of
    // libraries loaded later. A failed load is not cached, so the next call tries again.
    void *handle = dlopen(QFile::encodeName(canonical).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QStringLiteral("无法加载 %1：%2").arg(canonical, QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    libraries.insert(canonical, handle);
    return handle;
}

// A function exported by a library, loading the library first.
template <typename Function>
HRESULT findExport(const QString &libraryPath, const char *name, Function *function)
{
    QString error;
    void *handle = loadedLibrary(libraryPath, &error);
    if (!handle)
        return reportError(CO_E_DLLNOTFOUND, ClientSource, error);
    *function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!*function)
        return reportError(CO_E_ERRORINDLL, ClientSource,
                           QStringLiteral("%1 没有导出函数 %2").arg(libraryPath, QLatin1String(name)));
    return S_OK;
}

// Gives the export's own HRESULT once it has been found, otherwise the error findExport reported.
template <typename Function>
HRESULT runExport(const QString &libraryPath, const char *name)
{
    Function function = nullptr;
    const HRESULT found = findExport(libraryPath, name, &function);
    return FAILED(found) ? found : function();
}

struct BuiltInClass {
    CLSID clsid;
    QString progId;
    com::CreateFunction create;
};

// Filled while the platform library loads (static initialisation), read afterwards.
QList<BuiltInClass> &builtInClasses()
{
    // Built on first use, so addBuiltInClass works from static initialisers of other source files,
    // whatever order they run in.
    static QList<BuiltInClass> classes;
    return classes;
}

// The pointer leads into the list, so it holds only while no class is added.
const BuiltInClass *findBuiltIn(const CLSID &clsid)
{
    for (const BuiltInClass &builtIn : builtInClasses()) {
        if (builtIn.clsid == clsid)
            return &builtIn;
    }
    return nullptr;
}

const BuiltInClass *findBuiltIn(const QString &progId)
{
    for (const BuiltInClass &builtIn : builtInClasses()) {
        if (builtIn.progId.compare(progId, Qt::CaseInsensitive) == 0)
            return &builtIn;
    }
    return nullptr;
}

// Nothing here needs a thread to be initialized first; the count and the model let
// CoInitializeEx answer as a host written for Windows expects: S_FALSE for a thread
// already initialized, RPC_E_CHANGED_MODE when it asks for the other model.
thread_local int initializeCalls = 0;
thread_local bool apartmentThreaded = false;

} // namespace

HRESULT CoInitializeEx(void *, uint32_t model)
{
    const bool asksApartment = (model & COINIT_APARTMENTTHREADED) != 0;
    if (initializeCalls > 0 && asksApartment != apartmentThreaded)
        return RPC_E_CHANGED_MODE;
    apartmentThreaded = asksApartment;
    return initializeCalls++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // Surplus calls are ignored. At -1 the next CoInitializeEx would answer S_FALSE to a thread
    // that is not initialized.
    if (initializeCalls > 0)
        --initializeCalls;
}

HRESULT CLSIDFromProgID(const char16_t *progId, CLSID *clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    const QString name = QString::fromUtf16(progId);
    if (const BuiltInClass *builtIn = findBuiltIn(name)) {
        *clsid = builtIn->clsid;
        return S_OK;
    }
    const std::optional<CLSID> found = com::registry::findProgId(name);
    if (!found)
        return reportError(CO_E_CLASSSTRING, ClientSource,
                           QStringLiteral("ProgID %1 未在 %2 中注册").arg(name, com::registry::filePath()));
    *clsid = *found;
    return S_OK;
}

HRESULT CoGetClassObject(const CLSID &clsid, uint32_t context, void *, const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Without CLSCTX_INPROC_SERVER a built-in class is passed over here and ends in the
    // REGDB_E_CLASSNOTREG below, like any other class.
    if (const BuiltInClass *builtIn = findBuiltIn(clsid); builtIn && (context & CLSCTX_INPROC_SERVER))
        return com::classFactoryFor(nullptr, builtIn->create, iid, object);
    const std::optional<com::registry::ClassEntry> entry = com::registry::findClass(clsid);
    if (!entry || !(context & CLSCTX_INPROC_SERVER))
        return reportError(REGDB_E_CLASSNOTREG, ClientSource,
                           QStringLiteral("类 %1 未在 %2 中注册为进程内服务器")
                               .arg(com::guidToString(clsid), com::registry::filePath()));
    com::DllGetClassObjectFunction getClassObject = nullptr;
    const HRESULT found = findExport(entry->serverPath, "DllGetClassObject", &getClassObject);
    if (FAILED(found))
        return found;
    // The server's HRESULT goes back unchanged, and no error info is added here if it fails.
    return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(const CLSID &clsid, IUnknown *outer, uint32_t context, const IID &iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory *factory = nullptr;
    const HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(hr))
        return hr;
    // The factory is needed for this one call, so its reference is released whether or not
    // creation succeeded.
    const HRESULT created = factory->CreateInstance(outer, iid, object);
    factory->Release();
    return created;
}

namespace com {

bool addBuiltInClass(const CLSID &clsid, const QString &progId, CreateFunction create)
{
    // Duplicates are not checked: the searches return the first match, so a later entry with the
    // same CLSID or ProgID is never reached through it.
    builtInClasses().append({clsid, progId, create});
    return true;
}

HRESULT createInstance(const QString &progIdOrClsid, const IID &iid, void **object)
{
    // Text that does not parse as a CLSID is taken for a ProgID, so a mistyped CLSID fails as an
    // unregistered ProgID.
    std::optional<CLSID> clsid = guidFromString(progIdOrClsid);
    if (!clsid) {
        CLSID registered{};
        const HRESULT hr = CLSIDFromProgID(reinterpret_cast<const char16_t *>(progIdOrClsid.utf16()), &registered);
        if (FAILED(hr))
            return hr;
        clsid = registered;
    }
    return CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

HRESULT registerServerLibrary(const QString &libraryPath)
{
    return runExport<DllRegisterServerFunction>(libraryPath, "DllRegisterServer");
}

HRESULT unregisterServerLibrary(const QString &libraryPath)
{
    return runExport<DllUnregisterServerFunction>(libraryPath, "DllUnregisterServer");
}

HRESULT loadServerLibrary(const QString &libraryPath)
{
    QString error;
    if (!loadedLibrary(libraryPath, &error))
        return reportError(CO_E_DLLNOTFOUND, ClientSource, error);
    return S_OK;
}

} // namespace com
