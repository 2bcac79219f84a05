#pragma once

// For the end-to-end tests: the demo host run as a process on the X display
// (Xvfb), its windows found and driven with xdotool.

#include "testdb.h"

#include <QPoint>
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

// Where the list window's grid shows, in pixels of the window's client area (a
// grid made here on the same display and fonts has the host grid's header and
// row heights): the centre of the name cell of the `shownRow`th data row from
// the top of the grid (1 = the first row shown), and of the name column's header.
QPoint listNameCell(int shownRow);
QPoint listNameHeader();

// A database for a host given --db, holding `fees` and the one character 挂: an
// SQLite file in `folder`, or a fresh database on the PostgreSQL test server.
struct HostDatabase {
    QString argument;                   // for --db
    ComPtr<ado::Connection> connection; // for checking what the host wrote
};
HostDatabase writeHostDatabase(testdb::Backend backend, const QString &folder, const QList<testdb::Fee> &fees);

} // namespace desktop
