/*
 * Keeps the registrations of classes, type libraries and interfaces in one INI file, each under a
 * key built from its GUID. Every public read, write or removal opens its own QSettings on
 * filePath(), works on keys below CLSID, TypeLib, Interface or ProgID, and shares no state with
 * the next one. Writers and removers end in saved(), which turns the file's status into their
 * result. A ProgID group holds only a CLSID, so finding a class by name takes two steps:
 * findProgId, then findClass.
 */
#include "registry.h"

#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace com::registry {

namespace {

// A fresh view of the file for every operation, so that other processes' changes are seen.
std::unique_ptr<QSettings> openFile()
{
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

// setValue and remove report no failure themselves. sync() forces the pending changes out to the
// file, and only then does status() tell whether that worked. error may be null when the caller
// does not want the reason.
bool saved(QSettings &settings, QString *error)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    if (error)
        *error = QStringLiteral("无法写入注册表文件 %1").arg(settings.fileName());
    return false;
}

QString classKey(const CLSID &clsid)
{
    return QStringLiteral("CLSID/") + guidToString(clsid);
}

// The version is a group of its own below the LIBID, so versions of one library stand side by
// side: TypeLib/{...}/1.0 next to TypeLib/{...}/1.1.
QString typeLibKey(const GUID &libid, const QString &version)
{
    return QStringLiteral("TypeLib/%1/%2").arg(guidToString(libid), version);
}

QString interfaceKey(const IID &iid)
{
    return QStringLiteral("Interface/") + guidToString(iid);
}

// A missing or malformed value yields the all-zero GUID instead of an error, so readers of
// optional links such as TypeLib still return an entry.
GUID guidValue(const QSettings &settings, const QString &key)
{
    return guidFromString(settings.value(key).toString()).value_or(GUID{});
}

// The ProgID as it is spelled in the file, found in any letter case.
std::optional<QString> storedProgId(QSettings &settings, const QString &progId)
{
    // The group has to be closed again before returning, because callers go on to use full keys
    // such as ProgID/name/CLSID on the same settings object, and an open group would be prefixed
    // to them.
    settings.beginGroup(QStringLiteral("ProgID"));
    const QStringList stored = settings.childGroups();
    settings.endGroup();
    for (const QString &name : stored) {
        if (name.compare(progId, Qt::CaseInsensitive) == 0)
            return name;
    }
    return std::nullopt;
}

} // namespace

QString filePath()
{
    // A variable that is set but empty counts as unset and falls through to the default path.
    const QString configured = qEnvironmentVariable("FEELEDGER_REGISTRY");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/feeledger/registry.ini");
}

bool writeClass(const ClassEntry &entry, QString *error)
{
    auto settings = openFile();
    const QString key = classKey(entry.clsid);
    // remove() takes the key with everything below it, so no value of an earlier registration
    // survives beside the new ones.
    settings->remove(key);
    settings->setValue(key + QStringLiteral("/name"), entry.name);
    settings->setValue(key + QStringLiteral("/ProgID"), entry.progId);
    settings->setValue(key + QStringLiteral("/InprocServer32"), entry.serverPath);
    settings->setValue(key + QStringLiteral("/ThreadingModel"), entry.threadingModel);
    settings->setValue(key + QStringLiteral("/TypeLib"), guidToString(entry.typeLib));
    settings->setValue(key + QStringLiteral("/Version"), entry.version);
    // A ProgID stored in another letter case is a different key here. With Lib.Entry in the file
    // and lib.entry being written, the old group goes first; otherwise both would remain and
    // storedProgId could return the outdated one.
    if (const std::optional<QString> old = storedProgId(*settings, entry.progId))
        settings->remove(QStringLiteral("ProgID/") + *old);
    settings->setValue(QStringLiteral("ProgID/%1/CLSID").arg(entry.progId), guidToString(entry.clsid));
    return saved(*settings, error);
}

bool writeTypeLib(const TypeLibEntry &entry, QString *error)
{
    auto settings = openFile();
    const QString key = typeLibKey(entry.libid, entry.version);
    // Clears this version only; other versions of the same library have their own groups and stay.
    settings->remove(key);
    settings->setValue(key + QStringLiteral("/name"), entry.name);
    settings->setValue(key + QStringLiteral("/lcid"), entry.lcid);
    settings->setValue(key + QStringLiteral("/path"), entry.path);
    return saved(*settings, error);
}

bool writeInterface(const InterfaceEntry &entry, QString *error)
{
    auto settings = openFile();
    const QString key = interfaceKey(entry.iid);
    settings->remove(key);
    settings->setValue(key + QStringLiteral("/name"), entry.name);
    settings->setValue(key + QStringLiteral("/TypeLib"), guidToString(entry.typeLib));
    settings->setValue(key + QStringLiteral("/Version"), entry.version);
    return saved(*settings, error);
}

bool removeClass(const CLSID &clsid, const QString &progId, QString *error)
{
    auto settings = openFile();
    settings->remove(classKey(clsid));
    if (const std::optional<QString> stored = storedProgId(*settings, progId)) {
        const QString key = QStringLiteral("ProgID/") + *stored;
        // Another class may have registered the same ProgID since. Its CLSID then differs from
        // clsid, and the name stays with that class.
        if (guidValue(*settings, key + QStringLiteral("/CLSID")) == clsid)
            settings->remove(key);
    }
    return saved(*settings, error);
}

bool removeTypeLib(const GUID &libid, const QString &version, QString *error)
{
    auto settings = openFile();
    settings->remove(typeLibKey(libid, version));
    const QString libraryKey = QStringLiteral("TypeLib/") + guidToString(libid);
    // Looks at what is left below the LIBID once this version is gone. If 1.0 is removed while 1.1
    // is registered, childGroups() still lists 1.1 and the library key stays; after the last
    // version the list is empty and the key goes too.
    settings->beginGroup(libraryKey);
    const bool noVersionLeft = settings->childGroups().isEmpty();
    settings->endGroup();
    if (noVersionLeft)
        settings->remove(libraryKey);
    return saved(*settings, error);
}

bool removeInterface(const IID &iid, QString *error)
{
    auto settings = openFile();
    settings->remove(interfaceKey(iid));
    return saved(*settings, error);
}

std::optional<ClassEntry> findClass(const CLSID &clsid)
{
    auto settings = openFile();
    const QString key = classKey(clsid);
    // The server path decides whether a class counts as registered; the other values may be
    // missing and then read as empty strings or a zero GUID.
    if (!settings->contains(key + QStringLiteral("/InprocServer32")))
        return std::nullopt;
    ClassEntry entry;
    entry.clsid = clsid;
    entry.name = settings->value(key + QStringLiteral("/name")).toString();
    entry.progId = settings->value(key + QStringLiteral("/ProgID")).toString();
    entry.serverPath = settings->value(key + QStringLiteral("/InprocServer32")).toString();
    entry.threadingModel = settings->value(key + QStringLiteral("/ThreadingModel")).toString();
    entry.typeLib = guidValue(*settings, key + QStringLiteral("/TypeLib"));
    entry.version = settings->value(key + QStringLiteral("/Version")).toString();
    return entry;
}

std::optional<CLSID> findProgId(const QString &progId)
{
    auto settings = openFile();
    const std::optional<QString> stored = storedProgId(*settings, progId);
    if (!stored)
        return std::nullopt;
    // Unlike guidValue, a malformed CLSID is not replaced by zeros: it gives nullopt, the same
    // answer as an unknown ProgID.
    return guidFromString(settings->value(QStringLiteral("ProgID/%1/CLSID").arg(*stored)).toString());
}

std::optional<TypeLibEntry> findTypeLib(const GUID &libid, const QString &version)
{
    auto settings = openFile();
    const QString key = typeLibKey(libid, version);
    if (!settings->contains(key + QStringLiteral("/path")))
        return std::nullopt;
    TypeLibEntry entry;
    entry.libid = libid;
    entry.version = version;
    entry.name = settings->value(key + QStringLiteral("/name")).toString();
    // toUInt() gives 0 when the value is absent or not a number, the same as the field's default.
    entry.lcid = settings->value(key + QStringLiteral("/lcid")).toUInt();
    entry.path = settings->value(key + QStringLiteral("/path")).toString();
    return entry;
}

std::optional<InterfaceEntry> findInterface(const IID &iid)
{
    auto settings = openFile();
    const QString key = interfaceKey(iid);
    // The name marks an interface as present, as the path does for a type library and
    // InprocServer32 for a class.
    if (!settings->contains(key + QStringLiteral("/name")))
        return std::nullopt;
    InterfaceEntry entry;
    entry.iid = iid;
    entry.name = settings->value(key + QStringLiteral("/name")).toString();
    entry.typeLib = guidValue(*settings, key + QStringLiteral("/TypeLib"));
    entry.version = settings->value(key + QStringLiteral("/Version")).toString();
    return entry;
}

} // namespace com::registry
