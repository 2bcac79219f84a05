// A statement that the server does not answer, in a real demo host on a desktop with
// a window manager: the host's backend is stopped (SIGSTOP) and the item menu's
// delete is confirmed. Seconds into the wait the list looks as before the action
// (the answered prompt gone, the grid painted) and shows the wait at its bottom; Esc
// ends the wait with a message that tells the truth.

#include "desktop.h"
#include "pgserver.h"
#include "testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <memory>

using desktop::Host;
using desktop::pressKeys;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString Database = QStringLiteral("waiting");
const QString QuestionTitle = QStringLiteral("询问:");
const QString ErrorTitle = QStringLiteral("错误提示");
const QString ActionUnknownText = QStringLiteral("与数据库的连接中断，无法确定操作是否已完成，请在列表中查看。");

// Far beyond the test's seconds of waiting: only Esc ends the wait.
constexpr int StatementTimeoutSeconds = 30;
// How long into the wait the window is looked at.
constexpr int LookAfterMs = 4000;
// The pixel rows at the window's bottom where the wait shows itself.
constexpr int IndicatorRows = 80;

const QList<testdb::Fee> Fees = {
    {12, QStringLiteral("BB"), QStringLiteral("挂号费")},
    {11, QStringLiteral("AA"), QStringLiteral("换药费")},
    {13, QStringLiteral("CC"), QStringLiteral("注射费")},
};

// The window's client area on the screen, as xwininfo tells it; empty when it cannot.
QRect screenRect(const QString &window)
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!info.waitForFinished(5000))
        return {};
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto number = [&](const QString &label) {
        const QRegularExpression line(label + QStringLiteral(":\\s*(-?\\d+)"));
        return line.match(text).captured(1).toInt();
    };
    return {number(QStringLiteral("Absolute upper-left X")), number(QStringLiteral("Absolute upper-left Y")),
            number(QStringLiteral("Width")), number(QStringLiteral("Height"))};
}

// What the screen shows of `area`: what the user sees, other windows over it included.
QImage shown(const QRect &area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of the pixels of `rows` that differ between two pictures of one area.
double differingShare(const QImage &before, const QImage &after, int fromRow, int toRow)
{
    qint64 differing = 0;
    qint64 all = 0;
    for (int y = fromRow; y < toRow; ++y) {
        for (int x = 0; x < before.width(); ++x) {
            ++all;
            differing += before.pixel(x, y) != after.pixel(x, y);
        }
    }
    return all == 0 ? 1.0 : double(differing) / double(all);
}

// Clicks the list's first row and opens its item menu's delete, which asks "询问:".
bool askToDeleteFirstRow(Host &host, const QString &list)
{
    const QPoint cell = desktop::listNameCell(1);
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), list, QString::number(cell.x()),
                      QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(300); // the menu opens
    pressKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    return !host.activeWindow(QuestionTitle).isEmpty();
}

// Clicks the first row, so that the list shows as it will during the delete.
void selectFirstRow(const QString &list)
{
    const QPoint cell = desktop::listNameCell(1);
    desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), list, QString::number(cell.x()),
                      QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(500);
}

} // namespace

class TestE2eWait : public desktop::Fixture {
    Q_OBJECT

private slots:
    void listPaintsWhileTheServerDoesNotAnswer();
};

void TestE2eWait::listPaintsWhileTheServerDoesNotAnswer()
{
    const pgserver::Server server;
    QVERIFY2(!server.failed(), "the test's PostgreSQL server did not start");
    ComPtr<ado::Connection> connection;
    QVERIFY_NO_ADO_ERROR(connection = server.freshDatabase(Database));
    for (const testdb::Fee &fee : Fees)
        testdb::insertFee(connection.get(), fee);
    testdb::insertCharacter(connection.get(), QStringLiteral("挂"), QStringLiteral("gua"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("FEELEDGER_STATEMENT_TIMEOUT"), QString::number(StatementTimeoutSeconds));
    // Without a price history a delete is one statement, whose answer a frozen backend withholds.
    extra.insert(QStringLiteral("FEELEDGER_PRICE_HISTORY"), QStringLiteral("0"));
    QDir(m_folder.path()).mkpath(QStringLiteral("host"));
    Host host(HostPath, m_folder.filePath(QStringLiteral("host")), server.address(Database), extra);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    // A first delete prepares the delete statement on the session: the second is sent as it is.
    QVERIFY(askToDeleteFirstRow(host, list)); // 11
    QVERIFY(host.answerPrompt(QuestionTitle, QStringLiteral("alt+y")));
    QVERIFY(host.promptText(ErrorTitle, 2000).isNull());
    QList<qint64> backends;
    QVERIFY_NO_ADO_ERROR(backends = pgserver::backendsOf(connection.get(), QStringLiteral("feeledger")));
    QCOMPARE(backends.size(), 1);

    QVERIFY(desktop::activate(list));
    selectFirstRow(list);
    const QRect area = screenRect(list);
    QVERIFY2(area.height() > 2 * IndicatorRows, "xwininfo told no size of the list window");
    const QImage before = shown(area);
    {
        const pgserver::StoppedProcess frozen(backends.front());
        QVERIFY(frozen.stopped());
        QVERIFY(askToDeleteFirstRow(host, list)); // 12
        pressKeys({QStringLiteral("alt+y")});
        QTest::qWait(LookAfterMs);

        QVERIFY2(desktop::findWindow(QuestionTitle).isEmpty(), "the answered prompt still shows");
        QVERIFY2(host.promptText(ErrorTitle, 0).isNull(), "the wait ended before Esc");
        const QImage during = shown(area);
        const int lookedAtRows = area.height() - IndicatorRows;
        const double changed = differingShare(before, during, 0, lookedAtRows);
        QVERIFY2(changed < 0.02, qPrintable(QStringLiteral("%1 % of the list above its bottom changed during the wait")
                                                .arg(changed * 100, 0, 'f', 1)));
        const double indicated = differingShare(before, during, lookedAtRows, area.height());
        QVERIFY2(indicated > 0.05,
                 qPrintable(
                     QStringLiteral("only %1 % of the list's bottom shows the wait").arg(indicated * 100, 0, 'f', 1)));

        QElapsedTimer stopping;
        stopping.start();
        pressKeys({QStringLiteral("Escape")});
        const QString said = host.promptText(ErrorTitle, 10000);
        QVERIFY2(!said.isNull(), "Esc did not end the wait");
        QVERIFY2(stopping.elapsed() < 5000,
                 qPrintable(QStringLiteral("the message came %1 ms after Esc").arg(stopping.elapsed())));
        // The delete was sent and its backend never answered: it may still run.
        QCOMPARE(said, ActionUnknownText);
        QVERIFY(host.answerPrompt(ErrorTitle, QStringLiteral("Return")));
    }
    QVERIFY(desktop::activate(list));
    pressKeys({QStringLiteral("F5")});
    QVERIFY(host.promptText(ErrorTitle, 2000).isNull());
    QVERIFY(host.running());
}

QTEST_MAIN(TestE2eWait)
#include "tst_e2e_wait.moc"
