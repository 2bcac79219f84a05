#pragma once

#include "guid.h"

#include <QString>
#include <optional>

// The class registry of in-process servers: a settings file standing in for the
// Windows registry's CLSID, ProgID, TypeLib and Interface keys. Its path is
// FEELEDGER_REGISTRY, or feeledger/registry.ini under the user's configuration folder.
namespace com::registry {

QString filePath();

struct ClassEntry {
    CLSID clsid{};
    QString name;
    QString progId;
    QString serverPath; // the shared library that serves the class
    QString threadingModel;
    GUID typeLib{};
    QString version;
};

struct TypeLibEntry {
    GUID libid{};
    QString version;
    QString name;
    uint32_t lcid = 0;
    QString path; // the library that embeds it
};

struct InterfaceEntry {
    IID iid{};
    QString name;
    GUID typeLib{};
    QString version;
};

// Writers return false with the reason in *error when the file cannot be written.
bool writeClass(const ClassEntry &entry, QString *error);
bool writeTypeLib(const TypeLibEntry &entry, QString *error);
bool writeInterface(const InterfaceEntry &entry, QString *error);

// Removers take away what the writers wrote; the ProgID only while it still names clsid.
bool removeClass(const CLSID &clsid, const QString &progId, QString *error);
bool removeTypeLib(const GUID &libid, const QString &version, QString *error);
bool removeInterface(const IID &iid, QString *error);

std::optional<ClassEntry> findClass(const CLSID &clsid);
std::optional<CLSID> findProgId(const QString &progId); // case-insensitive, as on Windows
std::optional<TypeLibEntry> findTypeLib(const GUID &libid, const QString &version);
std::optional<InterfaceEntry> findInterface(const IID &iid);

} // namespace com::registry
