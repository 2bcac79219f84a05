#pragma once

// For the end-to-end tests: the demo host run as a process on the X display
// (Xvfb), its windows found and driven with xdotool.

#include "testdb.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;

namespace desktop {

// How long a window may take to appear or to go.
constexpr int WindowWaitMs = 30000;

// Runs xdotool with `arguments` and returns its exit code.
int xdotool(const QStringList &arguments);

// The id of the visible X window with exactly this caption, "" when there is none.
QString findWindow(const QString &caption);
// Waits up to WindowWaitMs for the window, while `host` runs; "" when it did not appear.
QString waitForWindow(const QString &caption, const QProcess &host);
// Waits up to WindowWaitMs for the window to go; false when it stayed.
bool waitUntilGone(const QString &caption);

// `environment` for a host with a registry and a data folder of its own in
// `folder`, that finds the component through that registry.
QProcessEnvironment hostEnvironment(const QString &folder,
                                    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// Writes the SQLite file `file` for a host given --db: the host's tables holding
// `fees` and the one character 挂, so that the host fills nothing itself.
void writeHostDatabase(const QString &file, const QList<testdb::Fee> &fees);

} // namespace desktop
