#include "desktop.h"

#include "flexgrid/flexgrid.h"
#include "forms/twips.h"
#include "forms/window.h"
#include "listwin/listcolumns.h"
#include "schema.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <csignal>

namespace desktop {

void Fixture::initTestCase()
{
    // A failure in initTestCase keeps QtTest from running the test functions, so a missing display
    // is reported once instead of as a timeout in each test.
    QVERIFY(m_folder.isValid());
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run on a desktop (tests/support/run-on-desktop)");
}

int xdotool(const QStringList &arguments)
{
    // The result is negative when xdotool cannot be started or crashes, so comparing with 0 covers
    // those cases as well.
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QString findWindow(const QString &caption, qint64 pid)
{
    // With --all a window must meet every condition given; otherwise a match on the process id or
    // the name alone would do.
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--all")};
    if (pid != 0)
        arguments << QStringLiteral("--pid") << QString::number(pid);
    // xdotool reads the name as a regular expression. The anchors keep a longer title that
    // contains the caption from matching, but special characters in a caption keep their pattern
    // meaning.
    arguments << QStringLiteral("--name") << QStringLiteral("^%1$").arg(caption);
    QProcess search;
    search.start(QStringLiteral("xdotool"), arguments);
    if (!search.waitForFinished(5000))
        return QString();
    // One id is printed per line. The first is taken, and value(0) gives a null string when there
    // is none.
    return QString::fromLocal8Bit(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
}

QString waitForWindow(const QString &caption, const QProcess &host, int timeoutMs)
{
    QElapsedTimer waiting;
    waiting.start();
    QString window = findWindow(caption, host.processId());
    // Ends early when the host is no longer running, rather than sitting out the full timeout. The
    // qWait in the loop also runs the events through which QProcess notices that exit.
    while (window.isEmpty() && host.state() == QProcess::Running && waiting.elapsed() < timeoutMs) {
        QTest::qWait(100);
        window = findWindow(caption, host.processId());
    }
    return window;
}

bool waitUntilGone(const QString &caption)
{
    QElapsedTimer waiting;
    waiting.start();
    // No process id is given, so a window of any process with this caption keeps the wait going.
    // The limit is tested between searches, so a slow search can stretch it.
    while (!findWindow(caption).isEmpty()) {
        if (waiting.elapsed() > WindowWaitMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

QProcessEnvironment hostEnvironment(const QString &folder, QProcessEnvironment environment)
{
    const QDir dir(folder);
    environment.insert(QStringLiteral("FEELEDGER_REGISTRY"), dir.filePath(QStringLiteral("registry.ini")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    // Dropped in case the test's own environment sets it, so that the component is looked up
    // through the registry file above.
    environment.remove(QStringLiteral("FEELEDGER_COMPONENT"));
    return environment;
}

namespace {

// A character table that is not empty, so that the host fills in nothing itself.
void fillHostDatabase(ado::_Connection *connection, const QList<testdb::Fee> &fees)
{
    for (const testdb::Fee &fee : fees)
        testdb::insertFee(connection, fee);
    testdb::insertCharacter(connection, QStringLiteral("挂"), QStringLiteral("gua"));
}

} // namespace

void writeHostDatabase(const QString &file, const QList<testdb::Fee> &fees)
{
    ComPtr<ado::Connection> connection = testdb::openSqlite(file);
    // The tables have to exist before the rows are inserted.
    demodb::createTablesIfMissing(connection.get());
    fillHostDatabase(connection.get(), fees);
}

namespace {

const QString ListCaption = QStringLiteral("收费列表");

// The output without its final newline, so that it can be compared directly with a window id;
// empty when the command does not finish within 5 s.
QString commandOutput(const QString &program, const QStringList &arguments)
{
    QProcess command;
    command.start(program, arguments);
    if (!command.waitForFinished(5000))
        return QString();
    return QString::fromLocal8Bit(command.readAllStandardOutput()).trimmed();
}

} // namespace

HostDatabase hostDatabase(testdb::Backend backend, const QString &folder, const QList<testdb::Fee> &fees)
{
    if (backend == testdb::Backend::Sqlite) {
        const QString file = QDir(folder).filePath(QStringLiteral("fees.db"));
        // Removes the file of an earlier call with the same folder, whose rows would otherwise mix
        // with `fees`.
        QFile::remove(file);
        writeHostDatabase(file, fees);
        return {file, testdb::openSqlite(file)};
    }
    // Unlike the SQLite branch, nothing here creates tables, so freshDatabase has to deliver them.
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    fillHostDatabase(connection.get(), fees);
    return {testdb::databaseAddress(backend), connection};
}

void pressKeys(const QStringList &keys)
{
    // QVERIFY returns from this helper alone: the failure is recorded, but the calling test
    // carries on.
    QVERIFY(xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys) == 0);
}

void typeText(const QString &text, int delayMs)
{
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text}) == 0);
}

bool waitUntilActive(const QString &window)
{
    // xdotool prints window ids in decimal, as search does.
    QElapsedTimer waiting;
    waiting.start();
    while (commandOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) != window) {
        if (waiting.elapsed() > WindowWaitMs) {
            const QString active = commandOutput(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
            qWarning("window %s did not become active; the active window is %s: %s", qPrintable(window),
                     qPrintable(active),
                     qPrintable(commandOutput(QStringLiteral("xprop"),
                                              {QStringLiteral("-id"), active, QStringLiteral("WM_NAME"),
                                               QStringLiteral("WM_CLASS"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                                               QStringLiteral("WM_TRANSIENT_FOR"), QStringLiteral("_NET_WM_STATE")})
                                    .replace(u'\n', QStringLiteral("; "))));
            return false;
        }
        QTest::qWait(50);
    }
    QTest::qWait(100); // the window's own activation handling runs
    return true;
}

bool activate(const QString &window)
{
    // The exit code is ignored, because the wait below decides whether the window really became
    // active.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    return waitUntilActive(window);
}

namespace {

// A probe file of its own for every host a test starts, several sharing one folder.
QString probeFileIn(const QString &folder)
{
    static std::atomic<int> hosts{0};
    return QDir(folder).filePath(QStringLiteral("shown-texts-%1.json").arg(++hosts));
}

} // namespace

Host::Host(const QString &hostPath, const QString &folder, const QString &database, const QProcessEnvironment &extra)
    : m_probeFile(probeFileIn(folder))
{
    QProcessEnvironment environment = hostEnvironment(folder);
    environment.insert(QStringLiteral("FEELEDGER_TEXT_PROBE"), m_probeFile);
    environment.insert(extra);
    m_process.setProcessEnvironment(environment);
    m_process.start(hostPath, {QStringLiteral("--db"), database});
    if (!m_process.waitForStarted(10000))
        QTest::qFail(qPrintable(m_process.errorString()), __FILE__, __LINE__);
}

Host::~Host()
{
    // A test that stops early leaves its host running. Killing it keeps its windows away from
    // later searches, and the wait lets the process end before QProcess is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString Host::window(const QString &caption, int timeoutMs) const
{
    return waitForWindow(caption, m_process, timeoutMs);
}

QString Host::activeWindow(const QString &caption)
{
    const QString window = this->window(caption);
    if (window.isEmpty()) {
        // Reading the host's error output here also drains it, so a later message will not repeat
        // it.
        QTest::qFail(qPrintable(QStringLiteral("the window \"%1\" did not appear within %2 s; host: %3")
                                    .arg(caption)
                                    .arg(WindowWaitMs / 1000)
                                    .arg(QString::fromLocal8Bit(m_process.readAllStandardError()))),
                     __FILE__, __LINE__);
        return window;
    }
    if (!waitUntilActive(window)) {
        QTest::qFail(qPrintable(QStringLiteral("the window \"%1\" did not become active").arg(caption)), __FILE__,
                     __LINE__);
        return QString();
    }
    return window;
}

QString Host::listWindow()
{
    const QString list = activeWindow(ListCaption);
    QTest::qWait(300); // its first activation fills the grid
    return list;
}

QString Host::openEditor(const QString &list, bool adding)
{
    const QPoint cell = listNameCell(1);
    // These arguments go in front of the click, so a single xdotool call moves the pointer and
    // then clicks there.
    const QStringList onCell{QStringLiteral("mousemove"), QStringLiteral("--window"), list, QString::number(cell.x()),
                             QString::number(cell.y())};
    if (adding) {
        // Button 3 opens the item menu; Down then highlights its first entry and Return chooses
        // it.
        xdotool(onCell + QStringList{QStringLiteral("click"), QStringLiteral("3")});
        QTest::qWait(300); // the menu opens
        pressKeys({QStringLiteral("Down"), QStringLiteral("Return")});
    } else {
        xdotool(onCell
                + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                              QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    }
    return activeWindow(adding ? QStringLiteral("添加费用") : QStringLiteral("编辑费用"));
}

bool Host::answerPrompt(const QString &title, const QString &key)
{
    // Waiting for the prompt to be active matters, because the key goes to the focused window. The
    // waitUntilGone below is the member function, so a prompt of another process with the same
    // title does not hold it up.
    if (activeWindow(title).isEmpty())
        return false;
    pressKeys({key});
    return waitUntilGone(title);
}

QString Host::promptText(const QString &title, int timeoutMs)
{
    const QString prompt = window(title, timeoutMs);
    if (prompt.isEmpty() || !activate(prompt))
        return QString();
    for (const QJsonValue &box : shownTexts().value(QStringLiteral("messageBoxes")).toArray()) {
        if (box[QStringLiteral("title")].toString() == title)
            return box[QStringLiteral("text")].toString();
    }
    return QStringLiteral("(the host did not tell the text)");
}

QString Host::focusedText()
{
    const QJsonValue focused = shownTexts().value(QStringLiteral("focused"));
    return focused.isString() ? focused.toString() : QString();
}

QString Host::shownPrompt()
{
    const QJsonArray boxes = shownTexts().value(QStringLiteral("messageBoxes")).toArray();
    if (boxes.isEmpty())
        return QString();
    const QJsonValue box = boxes.first();
    return box[QStringLiteral("title")].toString() + QStringLiteral(": ") + box[QStringLiteral("text")].toString();
}

QString promptWithin(const QList<Host *> &hosts, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        for (Host *host : hosts) {
            if (const QString said = host->shownPrompt(); !said.isNull())
                return said;
        }
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return QString();
}

QJsonObject Host::shownTexts()
{
    QFile::remove(m_probeFile);
    if (!running() || ::kill(pid_t(m_process.processId()), SIGUSR1) != 0)
        return QJsonObject();
    QElapsedTimer waiting;
    waiting.start();
    while (!QFile::exists(m_probeFile) && waiting.elapsed() < 5000)
        QTest::qWait(20);
    QFile file(m_probeFile);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool Host::waitUntilGone(const QString &caption, int timeoutMs) const
{
    QElapsedTimer waiting;
    waiting.start();
    while (!findWindow(caption, m_process.processId()).isEmpty()) {
        if (waiting.elapsed() > timeoutMs)
            return false;
        QTest::qWait(100);
    }
    return true;
}

bool Host::closeList(const QString &list)
{
    if (!waitUntilActive(list))
        return false;
    pressKeys({QStringLiteral("Escape")});
    return exitsCleanly();
}

bool Host::exitsCleanly()
{
    if (!m_process.waitForFinished(15000)) {
        qWarning("the host still runs 15 s after it was told to end");
        return false;
    }
    if (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0)
        return true;
    qWarning("the host ended with %s %d: %s", m_process.exitStatus() == QProcess::NormalExit ? "code" : "signal",
             m_process.exitCode(), m_process.readAllStandardError().constData());
    return false;
}

namespace {

// The list window's grid at left 30, top 480 twips.
constexpr int GridLeftTwips = 30;
constexpr int GridTopTwips = 480;

// The middle of the name column, from the grid's left edge.
constexpr int nameColumnMiddleTwips()
{
    // Adds up the columns before the name column, then half of its own width. With widths 300 and
    // 900 before it and 2000 of its own, the middle is 1200 + 1000 = 2200 twips.
    int left = 0;
    for (int column = 0; column < listcolumns::Name; ++column)
        left += listcolumns::Layouts[column].widthTwips;
    return left + listcolumns::Layouts[listcolumns::Name].widthTwips / 2;
}

struct GridMetrics {
    int frame;
    int header;
    int row;
};

// Measures a grid that is never shown. Font and format string are set before anything is read,
// since the header and row heights depend on them; row 0 stands for all data rows.
GridMetrics listGridMetrics()
{
    flexgrid::FlexGrid probe(nullptr);
    probe.setFont(forms::songTi(10.5));
    probe.setFormatString(listcolumns::formatString());
    return {probe.frameWidth(), probe.horizontalHeader()->sizeHint().height(), probe.rowHeight(0)};
}

int nameColumnMiddle()
{
    return forms::twipsToPixelsX(GridLeftTwips + nameColumnMiddleTwips());
}

} // namespace

QPoint listNameCell(int shownRow)
{
    // With frame 1, header 20 and row height 18, the centre of row 1 lies 1 + 20 + 0 + 9 = 30
    // pixels below the top of the grid, and that of row 2 at 48.
    const GridMetrics grid = listGridMetrics();
    return {nameColumnMiddle(),
            forms::twipsToPixelsY(GridTopTwips) + grid.frame + grid.header + (shownRow - 1) * grid.row + grid.row / 2};
}

QPoint listNameHeader()
{
    // Half the header's height below the frame: with frame 1 and header 20, that is 11 pixels
    // below the top of the grid.
    const GridMetrics grid = listGridMetrics();
    return {nameColumnMiddle(), forms::twipsToPixelsY(GridTopTwips) + grid.frame + grid.header / 2};
}

} // namespace desktop
