#include "display.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>
#include <QtGlobal>
#include <xcb/xcb.h>

namespace forms {

namespace {

// The platforms Qt would try, in its order: QT_QPA_PLATFORM's, else the session's
// type before the built-in xcb. Arguments after a ':' are the plugin's own.
QStringList platformsToTry()
{
    QStringList names;
    const QString named = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!named.isEmpty())
        names = named.split(u';', Qt::SkipEmptyParts);
    else if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        names = {QStringLiteral("wayland"), QStringLiteral("xcb")};
    else
        names = {QStringLiteral("xcb")};
    for (QString &name : names)
        name = name.section(u':', 0, 0).trimmed();
    return names;
}

QString xcbProblem()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("没有显示器：请设置 DISPLAY 或 WAYLAND_DISPLAY（或 QT_QPA_PLATFORM）以显示收费列表");
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    return failed ? QStringLiteral("无法连接显示器“%1”（DISPLAY），无法显示收费列表").arg(display) : QString();
}

QString waylandProblem()
{
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(name) && runtimeFolder.isEmpty())
        return QStringLiteral("没有 Wayland 显示器：XDG_RUNTIME_DIR 未设置，无法显示收费列表");
    const QString socket = QDir(runtimeFolder).filePath(name); // an absolute name stays itself
    return QFileInfo::exists(socket)
               ? QString()
               : QStringLiteral("找不到 Wayland 显示器“%1”（WAYLAND_DISPLAY），无法显示收费列表").arg(socket);
}

// The folders Qt looks in for platform plugins: QT_PLUGIN_PATH's, then its own.
QStringList platformPluginFolders()
{
    QStringList folders;
    for (const QString &path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << QDir(path).filePath(QStringLiteral("platforms"));
    folders << QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath)).filePath(QStringLiteral("platforms"));
    return folders;
}

// A plugin's keys are in its metadata; its file name says nothing of them.
bool platformPluginExists(const QString &name)
{
    for (const QString &folder : platformPluginFolders()) {
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
            const QJsonArray keys = QPluginLoader(file.absoluteFilePath())
                                        .metaData()
                                        .value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            for (const QJsonValue &key : keys) {
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

QString platformProblem(const QString &name)
{
    if (name == QLatin1String("xcb"))
        return xcbProblem();
    if (name.startsWith(QLatin1String("wayland")))
        return waylandProblem();
    if (name == QLatin1String("offscreen") || name == QLatin1String("minimal"))
        return QString();
    return platformPluginExists(name)
               ? QString()
               : QStringLiteral("找不到 Qt 平台插件“%1”（QT_QPA_PLATFORM），无法显示收费列表").arg(name);
}

} // namespace

QString displayProblem()
{
    QStringList problems;
    for (const QString &name : platformsToTry()) {
        const QString problem = platformProblem(name);
        if (problem.isEmpty())
            return QString();
        problems << problem;
    }
    if (problems.isEmpty())
        return platformProblem(QStringLiteral("xcb"));
    return problems.join(QStringLiteral("；"));
}

} // namespace forms
