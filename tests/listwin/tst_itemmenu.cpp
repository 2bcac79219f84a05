// The item menu of the list window: the menu as built, opening it with the right
// button, and its five actions on the current row, on both databases.

#include "listwindow.h"

#include "data/mainconn.h"
#include "editorwindow.h"
#include "flakyconnection.h"
#include "forms/twips.h"
#include "forms/window.h"
#include "prompts.h"
#include "sharedstate.h"
#include "smartmenu/smartmenu.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>

using forms::MsgAnswer;
using listwindow::grid;
using listwindow::list;
using listwindow::nameCellCenter;
using listwindow::Poll;
using listwindow::withList;
using msgprompts::Prompts;
using testdb::Backend;
using testdb::Fee;

namespace {

const QString Hidden = QStringLiteral("禁看");
const QString FailureNotice = QStringLiteral("项目操作失败!");
const QString DeletePrefix = QStringLiteral("请确定是否要删除费用【");
const QString HidePrefix = QStringLiteral("请确定是否要禁止查看费用【");
const QString UnhidePrefix = QStringLiteral("请确定是否要恢复查看费用【");
const QStringList ChildCaptions = {QStringLiteral("添加费用    "), QStringLiteral("删除费用    "),
                                   QStringLiteral("修改费用    "), QStringLiteral("禁止查看    "),
                                   QStringLiteral("取消禁止    "), QStringLiteral("导出列表    ")};

// In list order: rows 1 to 3; the last one is hidden.
QList<Fee> threeFees()
{
    // The identifiers 3, 5 and 8 differ from the grid rows 1, 2 and 3, so an action that took a
    // row number for a FYID would hit the wrong item or none. The codes are in ascending order, as
    // the grid lists them; the last value of each entry is its CKBZ.
    return {
        {3, QStringLiteral("CG"), QStringLiteral("血常规"), QStringLiteral("次"), 12.5, 15.0, 0},
        {5, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 1.0, 0},
        {8, QStringLiteral("JC"), QStringLiteral("检查"), QStringLiteral("项"), 30.0, 35.0, 1},
    };
}

// With DeletePrefix and 挂号 this gives 请确定是否要删除费用【挂号】?
QString confirmation(const QString &prefix, const QString &name)
{
    return prefix + name + QStringLiteral("】?");
}

// Looks the menu up by type and object name at each call instead of keeping a pointer between
// showings of the window. The result is null when the list has no such child.
smartmenu::SmartMenuXP *menuXP()
{
    return list().findChild<smartmenu::SmartMenuXP *>(QStringLiteral("MenuXP"));
}

// Folds "no menu object" and "menu there but not showing" into one null, so callers have a single
// pointer to test.
QMenu *openMenu()
{
    QMenu *menu = menuXP()->openMenu();
    return menu && menu->isVisible() ? menu : nullptr;
}

// The click goes to the viewport because that is the widget of an item view that receives mouse
// events, and nameCellCenter() is taken in its coordinates. Rows count from 1; row 0 is the
// header.
void pressOn(int row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(grid()->viewport(), button, modifiers, nameCellCenter(row));
}

// Right-clicks `clickedRow`, which makes it current, and clicks the entry of `key`
// in the menu that opens; returns once the item handler has run (and whatever it
// opened has closed).
bool chooseAt(const QString &key, QPoint atViewport)
{
    QTest::mouseClick(grid()->viewport(), Qt::RightButton, {}, atViewport);
    QMenu *menu = openMenu();
    QAction *entry = menu ? menu->findChild<QAction *>(key) : nullptr;
    if (!entry) {
        qWarning("no menu entry %s", qPrintable(key));
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QCoreApplication::processEvents(); // the item event is queued
    return true;
}

bool choose(const QString &key, int clickedRow)
{
    return chooseAt(key, nameCellCenter(clickedRow));
}

// Index 0 holds the header row, so an index in the result equals the grid row number. Tests rely
// on this when they remove or change the entry at `row` in an expected copy.
QList<QStringList> gridTexts()
{
    QList<QStringList> rows;
    for (int row = 0; row < grid()->rows(); ++row)
        rows << listwindow::rowTexts(row);
    return rows;
}

// Reads the flag from the table, not from the grid, so a test can tell a changed mark on screen
// from a changed item in the database.
int ckbzOf(ado::_Connection *connection, int id)
{
    return testdb::scalar(connection, QStringLiteral("select CKBZ from ZK_FYXX where FYID = ?"), {id}).toInt();
}

// Notes each showing of the editor (caption and name) and closes it again.
class EditorWatch {
public:
    // The poll keeps checking while the item handler waits for the editor to close. Closing it
    // here is what lets choose() return; without a watch, a test that opens the editor would hang
    // at that point.
    EditorWatch()
        : m_poll([this] {
              frmEditTariff &editor = editorwindow::editor();
              if (!editor.isVisible())
                  return;
              // Title and name are joined by a bar, as in 编辑费用|挂号, and are read before the editor
              // is closed. An empty name leaves nothing after the bar.
              m_seen << editor.windowTitle() + QLatin1Char('|') + editorwindow::box("txtName")->text();
              editor.done(QDialog::Rejected);
          })
    {
    }
    const QStringList &seen() const { return m_seen; }

private:
    // Declared before the poll that writes to it: members are built in this order and destroyed in
    // reverse, so the list exists for as long as the poll can run.
    QStringList m_seen;
    Poll m_poll;
};

// Makes the database itself reject one kind of statement on ZK_FYXX, so that the action fails
// where a real refusal would occur. `event` is the SQL word, "delete" or "update", and also ends
// the trigger's name. Reading the table still works, which the checks afterwards need.
void refuseChanges(ado::_Connection *connection, Backend backend, const QString &event)
{
    if (backend == Backend::Sqlite) {
        // A single arg() call replaces every occurrence of %1, so the event fills both the trigger
        // name and the clause after "before".
        connection->Execute(QStringLiteral("create trigger refuse_%1 before %1 on ZK_FYXX "
                                           "begin select raise(abort, 'refused'); end")
                                .arg(event));
        return;
    }
    // Here a trigger can only call a function, so the function has to exist first. "or replace"
    // lets the helper run again on the same database for another event.
    connection->Execute(QStringLiteral("create or replace function refuse_change() returns trigger "
                                       "language plpgsql as $$ begin raise exception 'refused'; end $$"));
    connection->Execute(
        QStringLiteral("create trigger refuse_%1 before %1 on ZK_FYXX for each row execute function refuse_change()")
            .arg(event));
}

} // namespace

// Needed before these enums can be used as column types with addColumn() and QFETCH. The macro has
// to stand at global scope, outside the unnamed namespace, and ahead of its first use.
Q_DECLARE_METATYPE(forms::MousePointer)
Q_DECLARE_METATYPE(ado::Failure)

class TestItemMenu : public SharedStateFixture {
    Q_OBJECT

private slots:
    void menuIsBuiltOnceAtEachLoad();
    void onlyTheRightButtonOpensTheMenu_data();
    void onlyTheRightButtonOpensTheMenu();
    void keyboardOpensTheMenuOnTheCurrentRow();
    void rightClickChoosesTheRowUnderThePointer_data();
    void rightClickChoosesTheRowUnderThePointer();
    void emptyListOnlyAdds_data() { testdb::addBackendColumn(); }
    void emptyListOnlyAdds();
    void indexWithoutActionDoesNothing();
    void modifyOpensEditorOnCurrentRow_data();
    void modifyOpensEditorOnCurrentRow();
    void markAlreadyThereOnlyTellsSo_data();
    void markAlreadyThereOnlyTellsSo();
    void promptShowsNameWithoutOuterSpaces_data();
    void promptShowsNameWithoutOuterSpaces();
    void enterAtRealPromptAnswersNo();
    void deleteRefillsWithRowOneCurrent_data();
    void deleteRefillsWithRowOneCurrent();
    void hideAndUnhideChangeOnlyTheMark_data();
    void hideAndUnhideChangeOnlyTheMark();
    void failedStepShowsFailureNotice_data();
    void failedStepShowsFailureNotice();
    void actionOnAnItemAnotherClerkDeleted_data();
    void actionOnAnItemAnotherClerkDeleted();
    void lostConnectionIsToldAsSuch_data();
    void lostConnectionIsToldAsSuch();
    void failedRefreshAfterADelete_data() { testdb::addBackendColumn(); }
    void failedRefreshAfterADelete();
    void f5ReadsTheListAgain_data();
    void f5ReadsTheListAgain();
    void f5OnAClosedConnectionKeepsTheRows_data() { testdb::addBackendColumn(); }
    void f5OnAClosedConnectionKeepsTheRows();
};

void TestItemMenu::menuIsBuiltOnceAtEachLoad()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, threeFees());
    for (int showing = 1; showing <= 2; ++showing) {
        QVERIFY(withList([] {
            smartmenu::SmartMenuXP *menu = menuXP();
            QVERIFY(menu);
            QVERIFY(!menu->isVisible());
            QCOMPARE(menu->geometry(), forms::twipsRect(4620, 23, 855, 375));
            QCOMPARE(menu->font().pointSizeF(), 9.75);
            const smartmenu::MenuItems &items = menu->menuItems();
            QCOMPARE(items.count(), 7);
            QCOMPARE(items.at(1).key, QStringLiteral("Edit"));
            QCOMPARE(items.at(1).caption, QStringLiteral("编辑"));
            QVERIFY(items.at(1).parentKey.isEmpty());
            const QStringList keys = {"Add", "Del", "Mod", "No", "Yes", "Export"};
            for (int index = 2; index <= 7; ++index) {
                QCOMPARE(items.key(QVariant(index)), keys.at(index - 2));
                QCOMPARE(items.at(index).caption, ChildCaptions.at(index - 2));
                QCOMPARE(items.at(index).parentKey, QStringLiteral("Edit"));
            }
        }));
    }
}

// The two rows with a modifier show that the button alone decides: Shift does not make a left
// click open the menu, and Ctrl does not stop a right click.
void TestItemMenu::onlyTheRightButtonOpensTheMenu_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left") << Qt::LeftButton << Qt::KeyboardModifiers() << false;
    QTest::newRow("shift left") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << false;
    QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers() << true;
    QTest::newRow("ctrl right") << Qt::RightButton << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
}

// The menu opens at the pointer with the six entries.
void TestItemMenu::onlyTheRightButtonOpensTheMenu()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opens);
    auto connection = testdb::freshMainConn(Backend::Sqlite, threeFees());
    Prompts prompts;
    QVERIFY(withList([&] {
        grid()->setRow(3);
        pressOn(2, button, modifiers);
        QMenu *menu = openMenu();
        QCOMPARE(menu != nullptr, opens);
        QCOMPARE(grid()->row(), 2); // every button chooses the row under the pointer
        if (!menu)
            return;
        QStringList captions;
        for (const QAction *action : menu->actions())
            captions << action->text();
        QCOMPARE(captions, ChildCaptions);
        const QPoint pointer = grid()->viewport()->mapToGlobal(nameCellCenter(2));
        QVERIFY2((menu->pos() - pointer).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2, pointer at %3,%4")
                                .arg(menu->x())
                                .arg(menu->y())
                                .arg(pointer.x())
                                .arg(pointer.y())));
        QTest::keyClick(menu, Qt::Key_Escape);
        QCoreApplication::processEvents();
    }));
    QVERIFY(prompts.seen().isEmpty());
}

// Without a mouse: Shift+F10 on the grid opens the same menu at the current row,
// whose entries the arrow keys and Enter choose.
void TestItemMenu::keyboardOpensTheMenuOnTheCurrentRow()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, threeFees());
    Prompts prompts; // the delete prompt gets its default answer, No
    QVERIFY(withList([&] {
        grid()->setRow(2);
        // Focus has to be on the grid, as it would be for a clerk working without a mouse.
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu *menu = openMenu();
        QVERIFY(menu);
        QStringList captions;
        for (const QAction *action : menu->actions())
            captions << action->text();
        QCOMPARE(captions, ChildCaptions);
        // There is no pointer position to compare with, so the expected place is the middle of the
        // current row, mapped to the screen. Just the height is checked, within two pixels.
        const QPoint row = grid()->viewport()->mapToGlobal(grid()->visualRect(grid()->currentIndex()).center());
        QVERIFY(qAbs(menu->y() - row.y()) <= 2);
        QTest::keyClick(menu, Qt::Key_Down); // 删除费用
        // The first Down lands on the add entry and this one on delete.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        // The item event is queued, so the prompt comes a little after the key. QTRY_COMPARE runs
        // the event loop until it has been seen or the time is up.
        QTRY_COMPARE(prompts.seen().size(), 1);
        QCOMPARE(grid()->row(), 2);
    }));
    QVERIFY(prompts.seen().first().text.startsWith(DeletePrefix));
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 3);
}

void TestItemMenu::rightClickChoosesTheRowUnderThePointer_data()
{
    QTest::addColumn<std::function<QPoint()>>("pointer");
    QTest::addColumn<QString>("name"); // of the item the delete prompt asks about
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("another row") << std::function<QPoint()>([] { return nameCellCenter(3); }) << QStringLiteral("检查")
                                 << 3;
    QTest::newRow("below the last row") << std::function<QPoint()>([] {
        return QPoint(nameCellCenter(1).x(), grid()->viewport()->height() - 5);
    }) << QStringLiteral("挂号") << 2;
}

// With row 2 current, the menu acts on the row right-clicked; below the rows, on
// the current one.
void TestItemMenu::rightClickChoosesTheRowUnderThePointer()
{
    QFETCH(std::function<QPoint()>, pointer);
    QFETCH(QString, name);
    QFETCH(int, rowAfter);
    auto connection = testdb::freshMainConn(Backend::Sqlite, threeFees());
    Prompts prompts; // the delete prompt gets its default answer, No
    QVERIFY(withList([&] {
        grid()->setRow(2);
        QVERIFY(chooseAt(QStringLiteral("Del"), pointer()));
        QCOMPARE(grid()->row(), rowAfter);
    }));
    QCOMPARE(prompts.texts(), QStringList{confirmation(DeletePrefix, name)});
}

// Only the empty data row is there: every entry but add, and the double click, do nothing.
void TestItemMenu::emptyListOnlyAdds()
{
    // Without a list of fees the table starts empty, and the grid then holds the header and one
    // blank row. That blank row can be clicked like any other, though no item stands behind it.
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend);
    Prompts prompts;
    EditorWatch editors;
    QVERIFY(withList([&] {
        // The key doubles as the failure message, so a failing run names the entry.
        for (const char *key : {"Del", "Mod", "No", "Yes"})
            QVERIFY2(choose(QString::fromLatin1(key), 1), key);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, nameCellCenter(1));
        QCoreApplication::processEvents();
        // Checked before add is chosen, because add opens the editor itself and would hide an
        // earlier, wrong opening.
        QCOMPARE(editors.seen(), QStringList());
        QVERIFY(choose(QStringLiteral("Add"), 1));
        QCOMPARE(grid()->rows(), 2);
    }));
    QCOMPARE(prompts.texts(), QStringList());
    // One showing in all, with the title for adding and no name after the bar.
    QCOMPARE(editors.seen(), QStringList{QStringLiteral("添加费用|")});
    QVERIFY(editorwindow::editor().IsNew);
}

// The top-level item, or an index the menu does not have, runs nothing.
void TestItemMenu::indexWithoutActionDoesNothing()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, threeFees());
    Prompts prompts;
    EditorWatch editors;
    QVERIFY(withList([&] {
        for (const int index : {1, 0, 8, -1})
            emit menuXP()->itemClick(index);
        QCoreApplication::processEvents();
    }));
    QCOMPARE(prompts.texts(), QStringList());
    QCOMPARE(editors.seen(), QStringList());
}

void TestItemMenu::modifyOpensEditorOnCurrentRow_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<std::function<void()>>("modify");
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"menu entry", [] { QVERIFY(choose(QStringLiteral("Mod"), 2)); }},
        // Its first click makes the row current.
        {"double click on the row",
         [] { QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, nameCellCenter(2)); }},
        {"double click on the header row",
         [] {
             grid()->setRow(2);
             QHeaderView *header = grid()->horizontalHeader();
             QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                                QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
         }},
        {"double click below the rows",
         [] {
             grid()->setRow(2);
             QWidget *viewport = grid()->viewport();
             QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));
         }},
    };
    for (const testdb::BackendRow &row : testdb::backendRows())
        for (const auto &[name, modify] : ways)
            row(name) << modify;
}

// Every way ends on row 2 and acts on it; the menu entry on the row right-clicked.
void TestItemMenu::modifyOpensEditorOnCurrentRow()
{
    QFETCH(Backend, backend);
    QFETCH(std::function<void()>, modify);
    auto connection = editorwindow::openDatabase(backend, threeFees());
    EditorWatch editors;
    QVERIFY(withList([&] {
        modify();
        QCOMPARE(grid()->row(), 2);
    }));
    // The list has exactly one entry, so a double click that opened the editor twice would fail
    // here too.
    QCOMPARE(editors.seen(), QStringList{QStringLiteral("编辑费用|挂号")});
    QVERIFY(!editorwindow::editor().IsNew);
}

// Row 3 is the hidden item and row 2 a viewable one, so each action meets a mark that is already
// as it would set it.
void TestItemMenu::markAlreadyThereOnlyTellsSo_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("notice");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("hide a hidden item") << "No" << 3 << QStringLiteral("此记录已经被禁看!");
        row("unhide a viewable item") << "Yes" << 2 << QStringLiteral("此记录并未被禁看!");
    }
}

// Another client flipped the flag after the list was read: had the statement run,
// the table would show it.
void TestItemMenu::markAlreadyThereOnlyTellsSo()
{
    QFETCH(Backend, backend);
    QFETCH(QString, key);
    QFETCH(int, row);
    QFETCH(QString, notice);
    auto connection = testdb::freshMainConn(backend, threeFees());
    const int id = threeFees().at(row - 1).id;
    const int flipped = 1 - ckbzOf(connection.get(), id);
    Prompts prompts;
    QVERIFY(withList([&] {
        QVERIFY_NO_ADO_ERROR(
            connection->Execute(QStringLiteral("update ZK_FYXX set CKBZ = ? where FYID = ?"), {flipped, id}));
        const QList<QStringList> before = gridTexts();
        QVERIFY(choose(key, row));
        QCOMPARE(gridTexts(), before);
        QCOMPARE(grid()->row(), row);
    }));
    QCOMPARE(prompts.texts(), QStringList{notice});
    const forms::MsgPrompt &shown = prompts.seen().first();
    QCOMPARE(shown.title, QStringLiteral("提示信息!"));
    QCOMPARE(shown.icon, forms::MsgIcon::Information);
    QCOMPARE(shown.buttons, forms::MsgButtons::Ok);
    QCOMPARE(ckbzOf(connection.get(), id), flipped);
}

// The unhide row needs CKBZ 1 and the hide row 0; otherwise the action would show its "already so"
// notice and no question. The last row fixes what counts as a space: the plain blanks at both ends
// go, while the tab and the ideographic space stay, so QString::trimmed(), which removes those
// too, would not do.
void TestItemMenu::promptShowsNameWithoutOuterSpaces_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("ckbz");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("delete") << "Del" << DeletePrefix << 0 << QStringLiteral("  血 常规  ") << QStringLiteral("血 常规");
    QTest::newRow("hide") << "No" << HidePrefix << 0 << QStringLiteral(" 挂号") << QStringLiteral("挂号");
    QTest::newRow("unhide") << "Yes" << UnhidePrefix << 1 << QStringLiteral("检查 ") << QStringLiteral("检查");
    QTest::newRow("other blanks stay") << "Del" << DeletePrefix << 0 << QStringLiteral(" \t检查\u3000 ")
                                       << QStringLiteral("\t检查\u3000");
}

// Answered with the default button: nothing changes.
void TestItemMenu::promptShowsNameWithoutOuterSpaces()
{
    QFETCH(QString, key);
    QFETCH(QString, prefix);
    QFETCH(int, ckbz);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    auto connection =
        testdb::freshMainConn(Backend::Sqlite, {{4, QStringLiteral("A"), name, QStringLiteral("次"), 1.0, 1.0, ckbz}});
    Prompts prompts;
    QVERIFY(withList([&] {
        const QList<QStringList> before = gridTexts();
        // No answer was registered for this question, so it is given its default one.
        QVERIFY(choose(key, 1));
        QCOMPARE(gridTexts(), before);
    }));
    QCOMPARE(prompts.texts(), QStringList{confirmation(prefix, shown)});
    const forms::MsgPrompt &prompt = prompts.seen().first();
    QCOMPARE(prompt.title, QStringLiteral("询问:"));
    QCOMPARE(prompt.icon, forms::MsgIcon::Question);
    QCOMPARE(prompt.buttons, forms::MsgButtons::YesNo);
    // The second of the Yes and No buttons is No, so confirming without reading changes nothing.
    QCOMPARE(prompt.defaultButton, forms::MsgDefault::Second);
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 1);
    QCOMPARE(ckbzOf(connection.get(), 4), ckbz);
}

// The real message box: Enter presses its default button, No.
void TestItemMenu::enterAtRealPromptAnswersNo()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, threeFees());
    QStringList boxes;
    Poll answerer([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes << box->windowTitle() + QLatin1Char('|') + box->text()
                     + (box->defaultButton() == box->button(QMessageBox::No) ? "|No default" : "|other default");
        QWidget *focus = box->focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Return);
    });
    QVERIFY(withList([&] {
        const QList<QStringList> before = gridTexts();
        QVERIFY(choose(QStringLiteral("Del"), 2));
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(gridTexts(), before);
    }));
    QCOMPARE(boxes, QStringList{QStringLiteral("询问:|") + confirmation(DeletePrefix, QStringLiteral("挂号"))
                                + QStringLiteral("|No default")});
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 3);
}

// Both cases are edges. Deleting the only item leaves an empty list; deleting the last of three
// leaves the old current row 3 beyond the two rows that remain.
void TestItemMenu::deleteRefillsWithRowOneCurrent_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("row");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("the only item") << 1 << 1;
        row("the last of three") << 3 << 3;
    }
}

void TestItemMenu::deleteRefillsWithRowOneCurrent()
{
    QFETCH(Backend, backend);
    QFETCH(int, items);
    QFETCH(int, row);
    const QList<Fee> fees = threeFees().mid(0, items);
    auto connection = testdb::freshMainConn(backend, fees);
    const Fee deleted = fees.at(row - 1);
    Prompts prompts;
    prompts.answer(confirmation(DeletePrefix, deleted.name), MsgAnswer::Yes);
    QVERIFY(withList([&] {
        QList<QStringList> expected = gridTexts();
        expected.removeAt(row);
        if (items == 1)
            expected << QStringList(listcolumns::Count, QString()); // the empty row of an empty list
        QVERIFY(choose(QStringLiteral("Del"), row));
        QCOMPARE(gridTexts(), expected);
        QCOMPARE(grid()->row(), 1);
        QCOMPARE(list().MainRst.recordCount(), items - 1);
        QCOMPARE(forms::mousePointer(grid()), forms::MousePointer::Default);
    }));
    QCOMPARE(prompts.texts(), QStringList{confirmation(DeletePrefix, deleted.name)});
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), items - 1);
    QCOMPARE(testdb::scalar(connection.get(), QStringLiteral("select count(*) from ZK_FYXX where FYID = ?"),
                            {deleted.id})
                 .toInt(),
             0);
}

// Hiding starts from the viewable row 2 and unhiding from the hidden row 3, so each really has a
// mark to change.
void TestItemMenu::hideAndUnhideChangeOnlyTheMark_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("mark");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("hide") << "No" << 2 << HidePrefix << Hidden;
        row("unhide") << "Yes" << 3 << UnhidePrefix << QString();
    }
}

// The current row stays, no refill and no re-query (MainRst stays past its end).
void TestItemMenu::hideAndUnhideChangeOnlyTheMark()
{
    QFETCH(Backend, backend);
    QFETCH(QString, key);
    QFETCH(int, row);
    QFETCH(QString, prefix);
    QFETCH(QString, mark);
    auto connection = testdb::freshMainConn(backend, threeFees());
    const Fee changed = threeFees().at(row - 1);
    Prompts prompts;
    prompts.answer(confirmation(prefix, changed.name), MsgAnswer::Yes);
    QVERIFY(withList([&] {
        QList<QStringList> expected = gridTexts();
        expected[row][listcolumns::Mark] = mark;
        QVERIFY(choose(key, row));
        QCOMPARE(gridTexts(), expected);
        QCOMPARE(grid()->row(), row);
        QVERIFY(list().MainRst.eof());
    }));
    QCOMPARE(prompts.texts(), QStringList{confirmation(prefix, changed.name)});
    for (const Fee &fee : threeFees()) {
        const int ckbz = fee.id == changed.id ? (mark.isEmpty() ? 0 : 1) : fee.ckbz.toInt();
        QCOMPARE(ckbzOf(connection.get(), fee.id), ckbz);
    }
}

// A refused delete is told while the hourglass is still showing; hiding and unhiding run with the
// normal pointer. The last case needs no trigger, because "5x" in the identifier cell makes the
// delete fail before the table is changed.
void TestItemMenu::failedStepShowsFailureNotice_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("refusedEvent"); // the statement a trigger refuses
    QTest::addColumn<QString>("idText");       // put into the row's identifier cell, when not empty
    QTest::addColumn<forms::MousePointer>("pointerAtNotice");
    const auto hourglass = forms::MousePointer::Hourglass;
    const auto normal = forms::MousePointer::Default;
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("delete refused") << "Del" << 2 << DeletePrefix << "delete"
                              << "" << hourglass;
        row("hide refused") << "No" << 2 << HidePrefix << "update"
                            << "" << normal;
        row("unhide refused") << "Yes" << 3 << UnhidePrefix << "update"
                              << "" << normal;
        row("identifier no number") << "Del" << 2 << DeletePrefix << ""
                                    << "5x" << hourglass;
    }
}

// The action stops at the failure: the grid keeps its rows and marks, the table
// its items, and the pointer is back to normal.
void TestItemMenu::failedStepShowsFailureNotice()
{
    QFETCH(Backend, backend);
    QFETCH(QString, key);
    QFETCH(int, row);
    QFETCH(QString, prefix);
    QFETCH(QString, refusedEvent);
    QFETCH(QString, idText);
    QFETCH(forms::MousePointer, pointerAtNotice);
    auto connection = testdb::freshMainConn(backend, threeFees());
    if (!refusedEvent.isEmpty())
        QVERIFY_NO_ADO_ERROR(refuseChanges(connection.get(), backend, refusedEvent));
    const Fee fee = threeFees().at(row - 1);
    Prompts prompts;
    prompts.answer(confirmation(prefix, fee.name), MsgAnswer::Yes);
    forms::MousePointer pointerSeen = forms::MousePointer::Default;
    prompts.onPrompt(FailureNotice, [&] { pointerSeen = forms::mousePointer(grid()); });
    QVERIFY(withList([&] {
        if (!idText.isEmpty())
            grid()->setTextMatrix(row, listcolumns::Id, idText);
        const QList<QStringList> before = gridTexts();
        QVERIFY(choose(key, row));
        QCOMPARE(gridTexts(), before);
        QCOMPARE(grid()->row(), row);
        QCOMPARE(forms::mousePointer(grid()), forms::MousePointer::Default);
    }));
    QCOMPARE(prompts.texts(), (QStringList{confirmation(prefix, fee.name), FailureNotice}));
    const forms::MsgPrompt &notice = prompts.seen().last();
    QCOMPARE(notice.title, QStringLiteral("提示信息!"));
    QCOMPARE(notice.icon, forms::MsgIcon::Information);
    QCOMPARE(notice.buttons, forms::MsgButtons::Ok);
    QCOMPARE(pointerSeen, pointerAtNotice);
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 3);
    QCOMPARE(ckbzOf(connection.get(), fee.id), fee.ckbz.toInt());
}

// Unhiding uses row 3 because on an item without the mark it would stop at a notice and not reach
// the database.
void TestItemMenu::actionOnAnItemAnotherClerkDeleted_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("prefix");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("delete") << "Del" << 2 << DeletePrefix;
        row("hide") << "No" << 2 << HidePrefix;
        row("unhide") << "Yes" << 3 << UnhidePrefix;
    }
}

// Another clerk deleted the item the list still shows: the clerk is told so, nothing
// is written (the item is not made again), and the list is read again without it.
void TestItemMenu::actionOnAnItemAnotherClerkDeleted()
{
    QFETCH(Backend, backend);
    QFETCH(QString, key);
    QFETCH(int, row);
    QFETCH(QString, prefix);
    auto connection = testdb::freshMainConn(backend, threeFees());
    const Fee fee = threeFees().at(row - 1);
    const QString told = QStringLiteral("费用【%1】已被其他用户删除。列表已刷新。").arg(fee.name);
    Prompts prompts;
    prompts.answer(confirmation(prefix, fee.name), MsgAnswer::Yes);
    QVERIFY(withList([&] {
        const ComPtr<ado::Connection> other = testdb::sameDatabase(backend);
        QVERIFY_NO_ADO_ERROR(other->Execute(QStringLiteral("delete from ZK_FYXX where FYID=?"), {fee.id}));
        QVERIFY(choose(key, row));
        QCOMPARE(listwindow::rowOfCode(fee.code), 0);
        QCOMPARE(list().MainRst.recordCount(), 2);
        QCOMPARE(forms::mousePointer(grid()), forms::MousePointer::Default);
    }));
    QCOMPARE(prompts.texts(), (QStringList{confirmation(prefix, fee.name), told}));
    QCOMPARE(prompts.seen().last().title, QStringLiteral("警告!"));
    QCOMPARE(prompts.seen().last().icon, forms::MsgIcon::Warning);
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 2);
}

// The second and third rows share a message because the program cannot tell them apart: in both
// the answer is missing, but in one the delete ran and two items remain, in the other it did not
// and three remain. In the first row the statement was not sent, so the message can say plainly
// that nothing was done.
void TestItemMenu::lostConnectionIsToldAsSuch_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<ado::Failure>("failure");
    QTest::addColumn<bool>("afterRunning");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("itemsAfter");
    const QString notDone = QStringLiteral("与数据库的连接已断开，操作未执行，请稍后再试。");
    const QString unknown = QStringLiteral("与数据库的连接中断，无法确定操作是否已完成，请在列表中查看。");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("not sent") << ado::Failure::ConnectionLost << false << notDone << 3;
        row("done, answer lost") << ado::Failure::OutcomeUnknown << true << unknown << 2;
        row("lost on its way") << ado::Failure::OutcomeUnknown << false << unknown << 3;
    }
}

// A delete met by a lost connection names the cause; when its outcome is unknown
// the list is read again, so that it shows whether the item is gone.
void TestItemMenu::lostConnectionIsToldAsSuch()
{
    QFETCH(Backend, backend);
    QFETCH(ado::Failure, failure);
    QFETCH(bool, afterRunning);
    QFETCH(QString, message);
    QFETCH(int, itemsAfter);
    auto connection = testdb::freshMainConn(backend, threeFees());
    const ComPtr<FlakyConnection> flaky = FlakyConnection::over(connection.get());
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(flaky.get()));
    const Fee fee = threeFees().at(1);
    Prompts prompts;
    prompts.answer(confirmation(DeletePrefix, fee.name), MsgAnswer::Yes);
    QVERIFY(withList([&] {
        flaky->failNext(QStringLiteral("delete from ZK_FYXX"), failure,
                        afterRunning ? FlakyConnection::When::After : FlakyConnection::When::Before);
        QVERIFY(choose(QStringLiteral("Del"), 2));
        QCOMPARE(flaky->failuresRaised(), 1);
        QCOMPARE(list().MainRst.recordCount(), failure == ado::Failure::OutcomeUnknown ? itemsAfter : 3);
        QCOMPARE(forms::mousePointer(grid()), forms::MousePointer::Default);
    }));
    QCOMPARE(prompts.texts(), (QStringList{confirmation(DeletePrefix, fee.name), message}));
    QCOMPARE(prompts.seen().last().title, QStringLiteral("错误提示"));
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), itemsAfter);
}

// The delete is done but the list cannot be read again: told once, the list keeps
// its rows and stays usable, and is read again when active (F5 at the latest).
void TestItemMenu::failedRefreshAfterADelete()
{
    // The backend is asked for here instead of fetched by column name; the _data slot still has to
    // add the column.
    const Backend backend = testdb::currentBackend();
    auto connection = testdb::freshMainConn(backend, threeFees());
    const ComPtr<FlakyConnection> flaky = FlakyConnection::over(connection.get());
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(flaky.get()));
    const Fee fee = threeFees().at(0);
    const QString notRefreshed = QStringLiteral("操作已完成，但费用列表未能刷新。");
    Prompts prompts;
    prompts.answer(confirmation(DeletePrefix, fee.name), MsgAnswer::Yes);
    QVERIFY(withList([&] {
        const QList<QStringList> before = gridTexts();
        grid()->setRow(1);
        // The same query fills the list when it opens, so the failure is set after that and hits
        // the reading that follows the delete.
        flaky->failNext(feestore::ListQuery, ado::Failure::Refused);
        QVERIFY(choose(QStringLiteral("Del"), 1));
        // The deleted item is still on show: the grid is left as it was, not emptied or half
        // filled.
        QCOMPARE(gridTexts(), before);
        // The recordset has to stay open, since the old rows remain in use until a later reading
        // succeeds.
        QCOMPARE(list().MainRst.state(), int(ado::adStateOpen));
        QCOMPARE(forms::mousePointer(grid()), forms::MousePointer::Default);
        // The search still works on the rows held.
        listwindow::searchBox()->setFocus();
        // GH is the one code beginning with G, so the search has to move from row 1 to row 2.
        typing::typeText(listwindow::searchBox(), QStringLiteral("G"));
        QCOMPARE(grid()->row(), listwindow::rowOfCode(QStringLiteral("GH")));
        list().activateWindow(); // after the menu's pop-up
        QVERIFY(QTest::qWaitForWindowActive(&list()));
        // The failure was meant for one statement and is used up by now, so this reading succeeds
        // and drops the deleted item.
        QTest::keyClick(grid(), Qt::Key_F5);
        QCOMPARE(list().MainRst.recordCount(), 2);
        QCOMPARE(listwindow::rowOfCode(fee.code), 0);
        // The item found by the search stays current although it has moved up from row 2 to row 1.
        QCOMPARE(grid()->textMatrix(grid()->row(), listcolumns::Code), QStringLiteral("GH"));
    }));
    QCOMPARE(prompts.texts(), (QStringList{confirmation(DeletePrefix, fee.name), notRefreshed}));
    QCOMPARE(prompts.seen().last().icon, forms::MsgIcon::Information);
    QCOMPARE(testdb::countRows(connection.get(), QStringLiteral("ZK_FYXX")), 2);
}

// The cases separate keeping the item from keeping the row number. Code AA sorts before CG, so GH
// moves from row 2 to row 3, and a list that stayed on row 2 would show CG. With GH deleted,
// staying on row 2 would give JC, while row 1 gives CG.
void TestItemMenu::f5ReadsTheListAgain_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("otherClerk");
    QTest::addColumn<QString>("currentCode"); // before F5
    QTest::addColumn<QString>("currentAfter");
    QTest::addColumn<int>("rows");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("an item added before the current one")
            << QStringLiteral("insert into ZK_FYXX (FYID,FYDM,FYMC,DW,CKBZ) values (9,'AA','新项','次',0)")
            << QStringLiteral("GH") << QStringLiteral("GH") << 4;
        row("the current item hidden elsewhere") << QStringLiteral("update ZK_FYXX set CKBZ=1 where FYID=5")
                                                 << QStringLiteral("GH") << QStringLiteral("GH") << 3;
        row("the current item deleted: row 1")
            << QStringLiteral("delete from ZK_FYXX where FYID=5") << QStringLiteral("GH") << QStringLiteral("CG") << 2;
    }
}

// Another clerk's work shows on F5; the current item stays current while it exists.
void TestItemMenu::f5ReadsTheListAgain()
{
    QFETCH(Backend, backend);
    QFETCH(QString, otherClerk);
    QFETCH(QString, currentCode);
    QFETCH(QString, currentAfter);
    QFETCH(int, rows);
    auto connection = testdb::freshMainConn(backend, threeFees());
    Prompts prompts;
    QVERIFY(withList([&] {
        grid()->setRow(listwindow::rowOfCode(currentCode));
        const ComPtr<ado::Connection> other = testdb::sameDatabase(backend);
        // Runs on a second connection after the list was read, so the change can reach the grid
        // through F5 alone.
        QVERIFY_NO_ADO_ERROR(other->Execute(otherClerk));
        QTest::keyClick(grid(), Qt::Key_F5);
        QCOMPARE(list().MainRst.recordCount(), rows);
        QCOMPARE(grid()->textMatrix(grid()->row(), listcolumns::Code), currentAfter);
        // Zero in the case where GH was deleted, and then there is no mark to look at.
        const int gh = listwindow::rowOfCode(QStringLiteral("GH"));
        if (gh > 0)
            QCOMPARE(grid()->textMatrix(gh, listcolumns::Mark),
                     otherClerk.contains(QLatin1String("CKBZ=1")) ? Hidden : QString());
    }));
    // Reading the list again asks nothing and tells nothing, even when the current item has gone.
    QVERIFY(prompts.texts().isEmpty());
}

// The host closed its connection while the list is open: F5 tells the refresh
// failed and the grid keeps the rows and the record set it had, as after any
// failed refresh.
void TestItemMenu::f5OnAClosedConnectionKeepsTheRows()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, threeFees());
    Prompts prompts;
    QVERIFY(withList([&] {
        grid()->setRow(2);
        const QList<QStringList> before = gridTexts();
        connection->close();
        QTest::keyClick(grid(), Qt::Key_F5);
        QCOMPARE(gridTexts(), before);
        QCOMPARE(grid()->row(), 2);
        QCOMPARE(list().MainRst.recordCount(), 3);
    }));
    QCOMPARE(prompts.texts(), QStringList{QStringLiteral("费用列表未能刷新。")});
}

// Supplies main() with the application object the widgets need. The .moc file has to be included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestItemMenu)
#include "tst_itemmenu.moc"
