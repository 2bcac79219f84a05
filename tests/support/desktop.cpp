#include "desktop.h"

#include "schema.h"

#include "flexgrid/flexgrid.h"
#include "forms/twips.h"
#include "forms/window.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QtTest>

namespace desktop {

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QString findWindow(const QString &caption)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^%1$").arg(caption)});
    if (!search.waitForFinished(5000))
        return QString();
    return QString::fromLocal8Bit(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).value(0);
}

QString waitForWindow(const QString &caption, const QProcess &host)
{
    QElapsedTimer waiting;
    waiting.start();
    QString window = findWindow(caption);
    while (window.isEmpty() && host.state() == QProcess::Running && waiting.elapsed() < WindowWaitMs) {
        QTest::qWait(100);
        window = findWindow(caption);
    }
    return window;
}

bool waitUntilGone(const QString &caption)
{
    QElapsedTimer waiting;
    waiting.start();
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
    environment.remove(QStringLiteral("FEELEDGER_COMPONENT"));
    return environment;
}

void writeHostDatabase(const QString &file, const QList<testdb::Fee> &fees)
{
    ComPtr<ado::Connection> connection = testdb::openSqlite(file);
    demodb::createTablesIfMissing(connection.get());
    for (const testdb::Fee &fee : fees)
        testdb::insertFee(connection.get(), fee);
    testdb::insertCharacter(connection.get(), QStringLiteral("挂"), QStringLiteral("gua"));
}

namespace {

// The list window's grid at left 30, top 480 twips; the code column 1200 and the
// name column 2100 twips wide, after the hidden identifier column.
constexpr int GridLeftTwips = 30;
constexpr int GridTopTwips = 480;
constexpr int NameColumnMiddleTwips = 1200 + 2100 / 2;

struct GridMetrics {
    int frame;
    int header;
    int row;
};

GridMetrics listGridMetrics()
{
    flexgrid::FlexGrid probe(nullptr);
    probe.setFont(forms::songTi(10.5));
    probe.setFormatString(QStringLiteral("FYID|<代码|<费用名称"));
    return {probe.frameWidth(), probe.horizontalHeader()->sizeHint().height(), probe.rowHeight(0)};
}

int nameColumnMiddle()
{
    return forms::twipsToPixelsX(GridLeftTwips + NameColumnMiddleTwips);
}

} // namespace

QPoint listNameCell(int shownRow)
{
    const GridMetrics grid = listGridMetrics();
    return {nameColumnMiddle(), forms::twipsToPixelsY(GridTopTwips) + grid.frame + grid.header
                                    + (shownRow - 1) * grid.row + grid.row / 2};
}

QPoint listNameHeader()
{
    const GridMetrics grid = listGridMetrics();
    return {nameColumnMiddle(), forms::twipsToPixelsY(GridTopTwips) + grid.frame + grid.header / 2};
}

HostDatabase writeHostDatabase(testdb::Backend backend, const QString &folder, const QList<testdb::Fee> &fees)
{
    if (backend == testdb::Backend::Sqlite) {
        const QString file = QDir(folder).filePath(QStringLiteral("fees.db"));
        writeHostDatabase(file, fees);
        return {file, testdb::openSqlite(file)};
    }
    HostDatabase database{testdb::databaseAddress(backend), testdb::freshMainConn(backend, fees)};
    testdb::insertCharacter(database.connection.get(), QStringLiteral("挂"), QStringLiteral("gua"));
    return database;
}

} // namespace desktop
