// The item menu in the real demo host: a fee item deleted with the mouse and the
// keyboard, as a user would, and the database checked afterwards.

#include "desktop.h"
#include "testdb.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using desktop::waitForWindow;
using desktop::waitUntilGone;
using desktop::WindowWaitMs;
using desktop::xdotool;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString ListCaption = QStringLiteral("收费列表");
const QString PromptCaption = QStringLiteral("询问:");

// Codes in list order: the first data row shows id 11.
const QList<testdb::Fee> Fees = {
    {12, QStringLiteral("BB"), QStringLiteral("挂号费")},
    {11, QStringLiteral("AA"), QStringLiteral("换药费")},
    {13, QStringLiteral("CC"), QStringLiteral("注射费")},
};

} // namespace

class TestE2eItemMenu : public desktop::Fixture {
    Q_OBJECT

private slots:
    void deleteChosenFromTheMenuRemovesTheItem();
};

// Left click on the first row makes it current, a right click opens the menu, the
// keyboard chooses the second entry, and Alt+Y answers the prompt (Enter would be No).
void TestE2eItemMenu::deleteChosenFromTheMenuRemovesTheItem()
{
    const QString file = m_folder.filePath(QStringLiteral("fees.db"));
    QVERIFY_NO_ADO_ERROR(desktop::writeHostDatabase(file, Fees));

    QProcess host;
    host.setProcessEnvironment(desktop::hostEnvironment(m_folder.path()));
    host.start(HostPath, {QStringLiteral("--db"), file});
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));

    const QString list = waitForWindow(ListCaption, host);
    QVERIFY2(!list.isEmpty(), qPrintable(QStringLiteral("the window \"%1\" did not appear within %2 s; host: %3")
                                             .arg(ListCaption)
                                             .arg(WindowWaitMs / 1000)
                                             .arg(QString::fromLocal8Bit(host.readAllStandardError()))));
    QTest::qWait(300); // its first activation fills the grid
    QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), list}), 0);
    const QPoint cell = desktop::listNameCell(1);
    QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), list, QString::number(cell.x()),
                      QString::number(cell.y()), QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTest::qWait(200);
    QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("3")}), 0);
    QTest::qWait(300); // the menu opens
    QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("Down"),
                      QStringLiteral("Down"), QStringLiteral("Return")}),
             0);

    const QString prompt = waitForWindow(PromptCaption, host);
    QVERIFY2(!prompt.isEmpty(), qPrintable(QStringLiteral("the prompt \"%1\" did not appear within %2 s")
                                               .arg(PromptCaption)
                                               .arg(WindowWaitMs / 1000)));
    QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), prompt}), 0);
    QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("alt+y")}), 0);
    QVERIFY2(waitUntilGone(PromptCaption), "the prompt did not close");

    QTest::qWait(300); // the list is refilled
    QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), list}), 0);
    QCOMPARE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
    QVERIFY2(host.waitForFinished(15000), "the host did not end after Esc");
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);

    ComPtr<ado::Connection> connection = testdb::openSqlite(file);
    const QString ids = testdb::scalar(connection.get(), QStringLiteral("select group_concat(FYID) from "
                                                                        "(select FYID from ZK_FYXX order by FYID)"))
                            .toString();
    QCOMPARE(ids, QStringLiteral("12,13"));
}

QTEST_MAIN(TestE2eItemMenu)
#include "tst_e2e_itemmenu.moc"
