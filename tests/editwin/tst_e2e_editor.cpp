// The editor in the real demo host on a desktop with a window manager: real message
// boxes answered with real keys, keys typed as fast as a scanner types them, and
// the database checked afterwards.

#include "desktop.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QtTest>

using desktop::Host;
using desktop::pressKeys;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString GuardTitle = QStringLiteral("信息提示!");
const QString ConfirmTitle = QStringLiteral("保存提示!");
const QString RefusalTitle = QStringLiteral("错误提示!");

QVariant storedValue(const desktop::HostDatabase &database, const char *column, int id)
{
    return testdb::scalar(database.connection.get(),
                          QStringLiteral("select %1 from ZK_FYXX where FYID=?").arg(QLatin1String(column)), {id});
}

} // namespace

class TestE2eEditor : public desktop::Fixture {
    Q_OBJECT

private slots:
    void typingAfterARefusedPriceReplacesIt_data();
    void typingAfterARefusedPriceReplacesIt();
    void overLongStoredNameSurvivesFocusMoves_data();
    void overLongStoredNameSurvivesFocusMoves();
    void guardCancelKeepsTheNameAsTyped_data();
    void guardCancelKeepsTheNameAsTyped();
    void fastTypingLandsInTheRightBoxes_data();
    void fastTypingLandsInTheRightBoxes();
};

void TestE2eEditor::typingAfterARefusedPriceReplacesIt_data()
{
    testdb::addBackendColumn();
}

// The refusal's message box deactivates the editor; the price box gets the focus back
// with its text selected, so the "7" typed next replaces "1,000".
void TestE2eEditor::typingAfterARefusedPriceReplacesIt()
{
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::currentBackend(), m_folder.path(),
                              {{11, QStringLiteral("GH"), QStringLiteral("挂号费")}});
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    const QString editor = host.openEditor(list, false);
    QVERIFY(!editor.isEmpty());
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    desktop::typeText(QStringLiteral("1,000"));
    pressKeys({QStringLiteral("alt+u")});
    QVERIFY(host.answerPrompt(RefusalTitle, QStringLiteral("Return")));
    QVERIFY(desktop::waitUntilActive(editor));
    desktop::typeText(QStringLiteral("7"));
    pressKeys({QStringLiteral("alt+u")});
    QVERIFY2(host.window(RefusalTitle, 3000).isEmpty(), "the price was refused again: the 7 did not replace 1,000");
    QVERIFY(host.answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    QVERIFY2(desktop::waitUntilGone(QStringLiteral("编辑费用")), "the editor did not close after the save");
    QVERIFY(host.closeList(list));
    QCOMPARE(storedValue(database, "DJ", 11).toDouble(), 7.0);
}

void TestE2eEditor::overLongStoredNameSurvivesFocusMoves_data()
{
    testdb::addBackendColumn();
}

// 25 hanzi written by another program, 5 more than the box takes: moving the focus
// out of the name box and back changes nothing, so a close asks nothing.
void TestE2eEditor::overLongStoredNameSurvivesFocusMoves()
{
    const QString name = QString(25, QChar(0x6302)); // 挂
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::currentBackend(), m_folder.path(), {{11, QStringLiteral("GG"), name}});
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    const QString editor = host.openEditor(list, false);
    QVERIFY(!editor.isEmpty());
    pressKeys({QStringLiteral("Tab"), QStringLiteral("shift+Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
               QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("Escape")});
    const bool closed = desktop::waitUntilGone(QStringLiteral("编辑费用"));
    QVERIFY2(closed, desktop::findWindow(GuardTitle).isEmpty() ? "the editor stayed open after Esc"
                                                               : "the close guard asked: the name was changed");
    QVERIFY(host.closeList(list));
    QCOMPARE(storedValue(database, "FYMC", 11).toString(), name);
    QCOMPARE(storedValue(database, "FYDM", 11).toString(), QStringLiteral("GG"));
}

void TestE2eEditor::guardCancelKeepsTheNameAsTyped_data()
{
    testdb::addBackendColumn();
}

// Esc on a dirty editor: the close guard's box deactivates the editor, and Cancel
// returns to the name box as the user left it, spaces and all.
void TestE2eEditor::guardCancelKeepsTheNameAsTyped()
{
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::currentBackend(), m_folder.path(),
                              {{11, QStringLiteral("GH"), QStringLiteral("挂号费")}});
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    const QString editor = host.openEditor(list, true);
    QVERIFY(!editor.isEmpty());
    desktop::typeText(QStringLiteral(" pq "));
    pressKeys({QStringLiteral("Escape")});
    QVERIFY(host.answerPrompt(GuardTitle, QStringLiteral("Return"))); // Cancel, the default
    QVERIFY(desktop::waitUntilActive(editor));
    QCOMPARE(host.focusedText(), QStringLiteral(" pq "));
    QCOMPARE(testdb::countRows(database.connection.get(), QStringLiteral("ZK_FYXX")), 1);
}

void TestE2eEditor::fastTypingLandsInTheRightBoxes_data()
{
    testdb::addBackendColumn();
}

// "pq", Enter, "rs" typed a millisecond apart into a new item's name: the Tab that
// Enter queues moves on before "rs" is handled.
void TestE2eEditor::fastTypingLandsInTheRightBoxes()
{
    const desktop::HostDatabase database =
        desktop::hostDatabase(testdb::currentBackend(), m_folder.path(),
                              {{11, QStringLiteral("GH"), QStringLiteral("挂号费"), QStringLiteral("次"), 5.0, 5.0}});
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());
    const QString editor = host.openEditor(list, true);
    QVERIFY(!editor.isEmpty());
    desktop::typeText(QStringLiteral("pq\rrs"), 1);
    QTest::qWait(300);
    pressKeys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("3"), QStringLiteral("Tab"),
               QStringLiteral("4"), QStringLiteral("alt+a")});
    QVERIFY(host.answerPrompt(ConfirmTitle, QStringLiteral("Return")));
    QVERIFY(desktop::waitUntilActive(editor)); // open for the next item, clean
    pressKeys({QStringLiteral("Escape")});
    QVERIFY2(desktop::waitUntilGone(QStringLiteral("添加费用")), "the editor stayed open after Esc");
    QVERIFY(host.closeList(list));
    const int id =
        testdb::scalar(database.connection.get(), QStringLiteral("select FYID from ZK_FYXX where DJ=3")).toInt();
    QVERIFY2(id != 0, "no item was written with the price 3");
    QCOMPARE(storedValue(database, "FYMC", id).toString(), QStringLiteral("pq"));
    QCOMPARE(storedValue(database, "FYDM", id).toString(), QStringLiteral("RS"));
    QCOMPARE(storedValue(database, "BZJG", id).toDouble(), 4.0);
}

QTEST_MAIN(TestE2eEditor)
#include "tst_e2e_editor.moc"
