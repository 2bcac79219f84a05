#pragma once

// For the end-to-end tests: the demo host run as a process on the X display
// (Xvfb), its windows found and driven with xdotool.

#include "sharedstate.h"
#include "testdb.h"

#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace desktop {

// The base of the end-to-end test classes: a folder of the test program's own for
// the hosts' registries, data and databases, and a first check that the display
// is there (tests/support/run-on-desktop gives it).
class Fixture : public SharedStateFixture {
    Q_OBJECT

protected:
    QTemporaryDir m_folder;

private slots:
    void initTestCase();
};

// How long a window may take to appear or to go.
constexpr int WindowWaitMs = 30000;

// Runs xdotool with `arguments` and returns its exit code.
int xdotool(const QStringList &arguments);

// The id of the visible X window with exactly this caption, "" when there is none;
// with a process id, only that process's windows count.
QString findWindow(const QString &caption, qint64 pid = 0);
// Waits up to `timeoutMs` for the window of `host`, while it runs; "" when it did not appear.
QString waitForWindow(const QString &caption, const QProcess &host, int timeoutMs = WindowWaitMs);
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

// The database a host is given: its --db argument, and a connection of the test's
// own to check what the host wrote.
struct HostDatabase {
    QString argument;
    ComPtr<ado::Connection> connection;
};

// `fees` and the one character 挂 in a fresh database of `backend`: an SQLite file in
// `folder`, or this test process's database on the PostgreSQL test server.
HostDatabase hostDatabase(testdb::Backend backend, const QString &folder, const QList<testdb::Fee> &fees);

// Presses keys as xdotool names them ("Tab", "alt+u", "shift+Tab"), one after another.
void pressKeys(const QStringList &keys);
// Types `text` with `delayMs` between keystrokes; "\r" is the Enter key ("\n" would
// be the line feed key).
void typeText(const QString &text, int delayMs = 30);
// Waits up to WindowWaitMs until `window` is the active window; false when it did not become so.
bool waitUntilActive(const QString &window);
// Asks the window manager to make `window` active, and waits until it is.
bool activate(const QString &window);

class Host {
public:
    // `extra` is added to the host's environment.
    Host(const QString &hostPath, const QString &folder, const QString &database,
         const QProcessEnvironment &extra = QProcessEnvironment());
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    // Waits up to `timeoutMs` for the window with `caption`; "" when it did not come.
    QString window(const QString &caption, int timeoutMs = WindowWaitMs) const;
    // The window with `caption` once it is there and active; "" (and a failed test
    // naming it) when it did not come.
    QString activeWindow(const QString &caption);
    // The list window, filled and active.
    QString listWindow();
    // The editor over the list's first row: double click (modify), or the item menu's
    // first entry (add); the editor window, active, or "".
    QString openEditor(const QString &list, bool adding);
    // Waits for the prompt with `title`, answers it with `key` and waits until it is gone.
    bool answerPrompt(const QString &title, const QString &key);
    // The text of this host's prompt with `title`, once it is there (made active, its
    // text told by the host's text probe, host/textprobe.h); a null text when none
    // came within `timeoutMs`. The prompt stays open.
    QString promptText(const QString &title, int timeoutMs = WindowWaitMs);
    // The whole text of the host's focused text box, told by its text probe; a null
    // text when no text box has the focus or the host did not answer.
    QString focusedText();
    // "title: text" of a message box the host shows now, told by its text probe; a
    // null text when it shows none.
    QString shownPrompt();
    // Waits up to `timeoutMs` until this host has no window with `caption`.
    bool waitUntilGone(const QString &caption, int timeoutMs = WindowWaitMs) const;
    // Whether the host still runs.
    bool running() const { return m_process.state() == QProcess::Running; }
    // Esc on the list window ends the host: true when it exits normally with 0.
    bool closeList(const QString &list);
    // Waits up to 15 s for the host to end: true when it exits normally with 0.
    bool exitsCleanly();

private:
    // What the host shows, as its text probe writes it on SIGUSR1; empty when it did
    // not answer within 5 s.
    QJsonObject shownTexts();

    QString m_probeFile;
    QProcess m_process;
};

// "title: text" of the first message box any of `hosts` shows within `timeoutMs`; a
// null text when none shows one. Says that nothing was told in one wait for all boxes.
QString promptWithin(const QList<Host *> &hosts, int timeoutMs);

} // namespace desktop
