#pragma once

#include "dispatch.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The description of a component's classes and interfaces that it embeds as its
// type library (JSON), and its version record. Resources are process-wide, so each
// library keeps both under a root named by its LIBID, which no other library shares
// (see typeLibraryResource). A library's resources become readable once it is loaded.
namespace com {

struct ParamInfo {
    QString name;
    QString type;      // e.g. "IDispatch**", "BSTR*", "BSTR", "VARIANT*"
    QStringList flags; // "in", "out", "retval"
};

struct MethodInfo {
    QString name;
    DISPID dispId = DISPID_UNKNOWN;
    int vtableSlot = -1; // 0-based; the seven IUnknown/IDispatch entries come first
    QList<ParamInfo> params;
};

struct InterfaceInfo {
    QString name;
    IID iid{};
    QString version;
    QString base;
    QStringList flags; // "hidden", "dual", "nonextensible", "oleautomation"
    QList<MethodInfo> methods;

    const MethodInfo *findMethod(const QString &methodName) const; // case-insensitive
};

struct CoClassInfo {
    QString name;
    CLSID clsid{};
    QString version;
    QStringList flags; // "cancreate"
    QString defaultInterface;
};

struct TypeLibrary {
    QString name;
    GUID libid{};
    QString version; // "major.minor"
    uint32_t lcid = 0;
    QStringList imports;
    QList<InterfaceInfo> interfaces;
    QList<CoClassInfo> coclasses;

    const InterfaceInfo *findInterface(const QString &interfaceName) const;
    const CoClassInfo *findCoClass(const QString &className) const;

    // Reads the JSON form; nullopt (with the reason in *error) when a field is
    // missing or a GUID cannot be read.
    static std::optional<TypeLibrary> fromJson(const QByteArray &json, QString *error = nullptr);
};

// ":/com/{LIBID}/TYPELIB/1" and ":/com/{LIBID}/VERSION/1".
QString typeLibraryResource(const GUID &libid);
QString versionResource(const GUID &libid);

// The type library of the loaded library with this LIBID; nullopt (with the reason
// in *error) when none is loaded, it cannot be read, or it declares another LIBID.
std::optional<TypeLibrary> readTypeLibrary(const GUID &libid, QString *error = nullptr);
// The version record (FileVersion, ProductName, OLESelfRegister, ...) of the loaded
// library with this LIBID; nullopt when there is none or it cannot be read.
std::optional<QMap<QString, QString>> readVersionRecord(const GUID &libid);

} // namespace com
