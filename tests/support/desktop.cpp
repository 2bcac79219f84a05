#include "desktop.h"

#include "schema.h"

#include <QDir>
#include <QElapsedTimer>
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

} // namespace desktop
