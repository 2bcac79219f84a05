/*
 * Reads a component's type library from JSON embedded as a Qt resource and answers lookups in it
 * by name. readTypeLibrary builds the resource path from the LIBID, loads the bytes and passes
 * them to TypeLibrary::fromJson, which lets one small reader per kind of element build the tree.
 * The readers throw FormatError at the first bad field, and fromJson catches it, so callers see
 * either a complete library or nullopt with a reason. The version record is a separate, flat JSON
 * object read without error reporting.
 */
#include "typelib.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace com {

namespace {

// Thrown inside the reader only; fromJson turns it into nullopt.
struct FormatError {
    QString reason;
};

QJsonValue required(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Only an absent key is undefined. An explicit JSON null passes here and is left to the
    // caller's own type check.
    if (value.isUndefined())
        throw FormatError{QStringLiteral("类型库缺少“%1”").arg(key)};
    return value;
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        throw FormatError{QStringLiteral("类型库中的“%1”不是字符串").arg(key)};
    return value.toString();
}

GUID requiredGuid(const QJsonObject &object, const QString &key)
{
    const std::optional<GUID> guid = guidFromString(requiredString(object, key));
    if (!guid)
        throw FormatError{QStringLiteral("类型库中的“%1”不是 GUID").arg(key)};
    return *guid;
}

QStringList strings(const QJsonObject &object, const QString &key)
{
    QStringList list;
    // Optional by design of the lookup: an absent key or a value that is no array becomes an empty
    // list, and an element that is no string becomes an empty string.
    for (const QJsonValue &value : object.value(key).toArray())
        list << value.toString();
    return list;
}

// The reader passed in fixes T, so listOf(..., readMethod) gives a QList<MethodInfo>. An absent
// array gives an empty list. An element that is no object reaches the reader as an empty object,
// where its first required field throws.
template <typename T>
QList<T> listOf(const QJsonObject &object, const QString &key, T (*read)(const QJsonObject &))
{
    QList<T> list;
    for (const QJsonValue &value : object.value(key).toArray())
        list << read(value.toObject());
    return list;
}

ParamInfo readParam(const QJsonObject &object)
{
    // Braces evaluate left to right, so when both name and type are missing, the name is the one
    // reported.
    return {requiredString(object, QStringLiteral("name")), requiredString(object, QStringLiteral("type")),
            strings(object, QStringLiteral("flags"))};
}

MethodInfo readMethod(const QJsonObject &object)
{
    MethodInfo method;
    method.name = requiredString(object, QStringLiteral("name"));
    // The key must exist, but a value that is not an integer becomes DISPID_UNKNOWN instead of an
    // error.
    method.dispId = static_cast<DISPID>(required(object, QStringLiteral("dispid")).toInteger(DISPID_UNKNOWN));
    // The slot is optional; -1 stands for a method without one, since 0 could be a real slot.
    method.vtableSlot = object.value(QStringLiteral("vtableSlot")).toInt(-1);
    method.params = listOf(object, QStringLiteral("params"), readParam);
    return method;
}

InterfaceInfo readInterface(const QJsonObject &object)
{
    InterfaceInfo info;
    info.name = requiredString(object, QStringLiteral("name"));
    info.iid = requiredGuid(object, QStringLiteral("iid"));
    info.version = requiredString(object, QStringLiteral("version"));
    info.base = requiredString(object, QStringLiteral("base"));
    info.flags = strings(object, QStringLiteral("flags"));
    info.methods = listOf(object, QStringLiteral("methods"), readMethod);
    return info;
}

CoClassInfo readCoClass(const QJsonObject &object)
{
    CoClassInfo info;
    info.name = requiredString(object, QStringLiteral("name"));
    info.clsid = requiredGuid(object, QStringLiteral("clsid"));
    info.version = requiredString(object, QStringLiteral("version"));
    info.flags = strings(object, QStringLiteral("flags"));
    info.defaultInterface = requiredString(object, QStringLiteral("defaultInterface"));
    return info;
}

template <typename T>
const T *findByName(const QList<T> &list, const QString &name)
{
    // The first match wins when names differ only in letter case. The pointer leads into the list
    // itself, so it is valid only while the owning library or interface exists and its list is
    // unchanged.
    for (const T &item : list) {
        if (item.name.compare(name, Qt::CaseInsensitive) == 0)
            return &item;
    }
    return nullptr;
}

std::optional<QByteArray> readResource(const QString &resource, QString *error)
{
    QFile file(resource);
    // error may be null, which readVersionRecord uses because it treats a missing resource as an
    // ordinary result.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("未加载资源 %1").arg(resource);
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

const MethodInfo *InterfaceInfo::findMethod(const QString &methodName) const
{
    return findByName(methods, methodName);
}

const InterfaceInfo *TypeLibrary::findInterface(const QString &interfaceName) const
{
    return findByName(interfaces, interfaceName);
}

const CoClassInfo *TypeLibrary::findCoClass(const QString &className) const
{
    return findByName(coclasses, className);
}

std::optional<TypeLibrary> TypeLibrary::fromJson(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    // Text that does not parse leaves a null document, for which isObject() is false, so syntax
    // errors take the same way out as bad fields.
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    try {
        if (!document.isObject())
            throw FormatError{parseError.errorString()};
        const QJsonObject object = document.object();
        TypeLibrary library;
        library.name = requiredString(object, QStringLiteral("name"));
        library.libid = requiredGuid(object, QStringLiteral("libid"));
        library.version = requiredString(object, QStringLiteral("version"));
        library.lcid = static_cast<uint32_t>(required(object, QStringLiteral("lcid")).toInteger());
        library.imports = strings(object, QStringLiteral("imports"));
        // A failure deep inside, such as a parameter without a type, unwinds through readMethod
        // and readInterface to the catch below; the half-filled library is discarded.
        library.interfaces = listOf(object, QStringLiteral("interfaces"), readInterface);
        library.coclasses = listOf(object, QStringLiteral("coclasses"), readCoClass);
        return library;
    } catch (const FormatError &failure) {
        if (error)
            *error = failure.reason;
        return std::nullopt;
    }
}

QString typeLibraryResource(const GUID &libid)
{
    // guidToString fixes the spelling, braces and upper-case digits included, and resource paths
    // are case-sensitive, so the embedded file must be filed under exactly that form.
    return QStringLiteral(":/com/%1/TYPELIB/1").arg(guidToString(libid));
}

QString versionResource(const GUID &libid)
{
    return QStringLiteral(":/com/%1/VERSION/1").arg(guidToString(libid));
}

std::optional<TypeLibrary> readTypeLibrary(const GUID &libid, QString *error)
{
    const std::optional<QByteArray> json = readResource(typeLibraryResource(libid), error);
    // When the resource could not be read, its reason is already in error and parsing is skipped.
    std::optional<TypeLibrary> library = json ? TypeLibrary::fromJson(*json, error) : std::nullopt;
    // Whatever else lies at that path is not this library's.
    if (library && library->libid != libid) {
        if (error)
            *error = QStringLiteral("资源 %1 中的类型库属于另一个库（LIBID %2）")
                         .arg(typeLibraryResource(libid), guidToString(library->libid));
        return std::nullopt;
    }
    return library;
}

std::optional<QMap<QString, QString>> readVersionRecord(const GUID &libid)
{
    const std::optional<QByteArray> json = readResource(versionResource(libid), nullptr);
    // A missing resource, broken JSON and a top-level value that is no object all end as a
    // document without an object, and so as nullopt.
    const QJsonDocument document = json ? QJsonDocument::fromJson(*json) : QJsonDocument();
    if (!document.isObject())
        return std::nullopt;
    QMap<QString, QString> record;
    const QJsonObject object = document.object();
    // The map keeps text only: a number or nested object under a key is stored as an empty string,
    // though the key itself remains.
    for (auto it = object.begin(); it != object.end(); ++it)
        record.insert(it.key(), it.value().toString());
    return record;
}

} // namespace com
