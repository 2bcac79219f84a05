// Keys with Alt in the real demo host on a desktop with a window manager, and the
// width of its message boxes as the window manager shows them: Alt with a letter
// types nothing into a box, an enabled button's access key still presses it, and
// each message box is wide enough for its title and the title bar's buttons.

#include "desktop.h"
#include "testdb.h"

#include "forms/twips.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProcess>
#include <QtTest>

using desktop::Host;
using desktop::pressKeys;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString EditCaption = QStringLiteral("编辑费用");
const QString AddCaption = QStringLiteral("添加费用");
const QString GuardTitle = QStringLiteral("信息提示!");
const QString ConfirmTitle = QStringLiteral("保存提示!");

const testdb::Fee Registration{
    11, QStringLiteral("GH"),          QStringLiteral("挂号费"), QStringLiteral("次"), 5.0, 4.0,
    0,  QStringLiteral("每次就诊收取")};

QVariant storedValue(const desktop::HostDatabase &database, const char *column, int id)
{
    return testdb::scalar(database.connection.get(),
                          QStringLiteral("select %1 from ZK_FYXX where FYID=?").arg(QLatin1String(column)), {id});
}

desktop::HostDatabase registrationDatabase(const QString &folder)
{
    return desktop::hostDatabase(testdb::Backend::Sqlite, folder, {Registration});
}

// Esc on the editor: true when it closed without the close guard's question.
bool closesWithoutAsking(const QString &caption)
{
    pressKeys({QStringLiteral("Escape")});
    return desktop::waitUntilGone(caption);
}

// The width of the X window, as the window manager manages it.
int windowWidth(const QString &window)
{
    QProcess geometry;
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!geometry.waitForFinished(5000))
        return -1;
    for (const QString &line : QString::fromLocal8Bit(geometry.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QLatin1String("WIDTH=")))
            return line.mid(6).toInt();
    return -1;
}

} // namespace

class TestE2eKeys : public desktop::Fixture {
    Q_OBJECT

private slots:
    void altWithALetterInACleanEditorTypesNothing_data();
    void altWithALetterInACleanEditorTypesNothing();
    void altWithALetterInTheSearchBoxTypesNothing();
    void accessKeyOfAnEnabledButtonPressesIt();
    void messageBoxIsAsWideAsItsTitle_data();
    void messageBoxIsAsWideAsItsTitle();
};

void TestE2eKeys::altWithALetterInACleanEditorTypesNothing_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("held");
    // Alt+U is the access key of the disabled 更新(U); no control has X.
    QTest::newRow("name, the disabled button's access key") << 0 << QStringLiteral("alt+u") << Registration.name;
    QTest::newRow("name, no access key") << 0 << QStringLiteral("alt+x") << Registration.name;
    QTest::newRow("description, no access key") << 5 << QStringLiteral("alt+x") << Registration.description.toString();
}

// The box keeps its text and the window stays clean: Esc closes it at once.
void TestE2eKeys::altWithALetterInACleanEditorTypesNothing()
{
    QFETCH(int, tabs);
    QFETCH(QString, key);
    QFETCH(QString, held);
    const desktop::HostDatabase database = registrationDatabase(m_folder.path());
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    QVERIFY(!host.openEditor(list, false).isEmpty());
    pressKeys(QStringList(tabs, QStringLiteral("Tab")) << key << key);
    QCOMPARE(host.focusedText(), held);
    QVERIFY2(closesWithoutAsking(EditCaption), desktop::findWindow(GuardTitle).isEmpty()
                                                   ? "the editor stayed open after Esc"
                                                   : "the close guard asked: the key typed into the box");
    QVERIFY(host.closeList(list));
    QCOMPARE(storedValue(database, "FYMC", 11).toString(), Registration.name);
    QCOMPARE(storedValue(database, "FYDM", 11).toString(), Registration.code);
    QCOMPARE(storedValue(database, "SM", 11).toString(), Registration.description.toString());
}

// The box has the focus when the list opens. On an empty list the search moves
// neither the focus nor the text, so the box shows what was typed into it.
void TestE2eKeys::altWithALetterInTheSearchBoxTypesNothing()
{
    const desktop::HostDatabase database = desktop::hostDatabase(testdb::Backend::Sqlite, m_folder.path(), {});
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    // Once the box shows what is typed (the first activation's fill may still empty it).
    QString shown;
    for (int attempt = 0; attempt < 5 && shown != QStringLiteral("Z"); ++attempt) {
        QTest::qWait(attempt * 300);
        pressKeys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        desktop::typeText(QStringLiteral("z"));
        shown = host.focusedText();
    }
    QCOMPARE(shown, QStringLiteral("Z"));
    pressKeys({QStringLiteral("End"), QStringLiteral("alt+g"), QStringLiteral("alt+x")});
    desktop::typeText(QStringLiteral("y"));
    QCOMPARE(host.focusedText(), QStringLiteral("ZY"));
    QVERIFY(host.closeList(list));
}

// A new item saved with Alt+A leaves the editor open, clean and empty: the second
// Alt+A, with 添加(A) disabled, types nothing into the name and saves nothing.
void TestE2eKeys::accessKeyOfAnEnabledButtonPressesIt()
{
    const desktop::HostDatabase database = registrationDatabase(m_folder.path());
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    const QString editor = host.openEditor(list, true);
    QVERIFY(!editor.isEmpty());
    desktop::typeText(QStringLiteral("pq"));
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("3"),
               QStringLiteral("Tab"), QStringLiteral("4"), QStringLiteral("alt+a")});
    QVERIFY(host.answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    QVERIFY(desktop::waitUntilActive(editor));
    pressKeys({QStringLiteral("alt+a")});
    QVERIFY2(host.window(ConfirmTitle, 2000).isEmpty(), "the second Alt+A asked to save again");
    QVERIFY2(closesWithoutAsking(AddCaption), "the close guard asked: the key typed into the name");
    QVERIFY(host.closeList(list));
    const QString added = QStringLiteral("select count(*) from ZK_FYXX where FYMC='pq'");
    QCOMPARE(testdb::scalar(database.connection.get(), added).toInt(), 1);
    QCOMPARE(testdb::countRows(database.connection.get(), QStringLiteral("ZK_FYXX")), 2);
}

enum class Refusal { Price, StandardPrice, Delete };
Q_DECLARE_METATYPE(Refusal)

void TestE2eKeys::messageBoxIsAsWideAsItsTitle_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("title");
    QTest::newRow("price is no number") << Refusal::Price << QStringLiteral("错误提示!");
    QTest::newRow("standard price is no number") << Refusal::StandardPrice << QStringLiteral("错误提示!");
    QTest::newRow("a delete fails") << Refusal::Delete << QStringLiteral("提示信息!");
}

// The title in the application's font, and 120 px at 96 dpi for the title bar's buttons.
void TestE2eKeys::messageBoxIsAsWideAsItsTitle()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, title);
    const desktop::HostDatabase database = registrationDatabase(m_folder.path());
    database.connection->Execute(
        QStringLiteral("create trigger ZK_FYXX_KEEP before delete on ZK_FYXX begin select raise(abort, 'kept'); end"));
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    if (refusal == Refusal::Delete) {
        const QPoint cell = desktop::listNameCell(1);
        QCOMPARE(desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), list,
                                   QString::number(cell.x()), QString::number(cell.y()), QStringLiteral("click"),
                                   QStringLiteral("3")}),
                 0);
        QTest::qWait(300); // the menu opens
        pressKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY(host.answerPrompt(QStringLiteral("询问:"), QStringLiteral("y")));
    } else {
        QVERIFY(!host.openEditor(list, false).isEmpty());
        pressKeys(QStringList(refusal == Refusal::Price ? 3 : 4, QStringLiteral("Tab")));
        desktop::typeText(QStringLiteral("x"));
        pressKeys({QStringLiteral("alt+u")});
    }
    const QString box = host.activeWindow(title);
    QVERIFY(!box.isEmpty());
    const int wanted = QFontMetrics(QApplication::font()).horizontalAdvance(title) + forms::twipsToPixelsX(1800);
    const int width = windowWidth(box);
    QVERIFY2(width >= wanted,
             qPrintable(QStringLiteral("the box is %1 px wide, its title needs %2").arg(width).arg(wanted)));
}

QTEST_MAIN(TestE2eKeys)
#include "tst_e2e_keys.moc"
