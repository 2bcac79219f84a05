// A host that embeds another library's type library and version record, at the
// paths a component might use for its own, and only then loads the component, as
// a real host does. Usage: module_resourcehost obvious-paths|own-path COMPONENT.
// It registers the component and prints the result, then reads the type library
// and version record of the library registered for Feeledger.ClsDll as any host
// does: by the LIBID in the class's registry entry. Exits 0 when registration succeeded.

#include "com/client.h"
#include "com/errorinfo.h"
#include "com/registry.h"
#include "com/typelib.h"

#include <QString>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    if (std::strcmp(argv[1], "own-path") != 0)
        Q_CLEANUP_RESOURCE(resourcehost_own);
    const HRESULT hr = com::registerServerLibrary(QString::fromLocal8Bit(argv[2]));
    std::printf("DllRegisterServer 0x%08x %s\n", unsigned(hr), qPrintable(takeErrorDescription()));
    const std::optional<CLSID> clsid = com::registry::findProgId(QStringLiteral("Feeledger.ClsDll"));
    const std::optional<com::registry::ClassEntry> entry = clsid ? com::registry::findClass(*clsid) : std::nullopt;
    if (entry) {
        const std::optional<com::TypeLibrary> library = com::readTypeLibrary(entry->typeLib);
        const std::optional<QMap<QString, QString>> record = com::readVersionRecord(entry->typeLib);
        std::printf("type library %s\nversion record %s\n", library ? qPrintable(library->name) : "-",
                    record ? qPrintable(record->value(QStringLiteral("ProductName"))) : "-");
    }
    return SUCCEEDED(hr) ? 0 : 1;
}
