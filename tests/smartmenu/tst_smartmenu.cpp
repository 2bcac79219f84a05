/*
 * Opens a pop-up menu control over a real window and checks its numbering, its position, the
 * signal raised by a choice and what accessibility clients see. Before each test init builds a new
 * dialog and menu, and addTree fills it with one parent entry and three children, so the expected
 * numbers 1 to 4 hold in every test. The pop-up tests open the children by the parent's number,
 * take the QMenu from openMenu and send it keys, while a signal spy on itemClick records what was
 * chosen.
 */
#include "forms/twips.h"
#include "smartmenu/smartmenu.h"

#include <QAccessible>
#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

class TestSmartMenu : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before and cleanup after every test function, and again for each data row,
    // so no test sees entries or open menus left by another.
    void init();
    void cleanup();
    void itemsAreNumberedFromOneInOrderAdded_data();
    void itemsAreNumberedFromOneInOrderAdded();
    void popupShowsChildrenAtThePoint();
    void choosingAnItemRaisesItsIndex();
    void escapeChoosesNothing();
    void assistiveToolsSeeTrimmedCaptions();

private:
    void addTree();
    QDialog *m_window = nullptr;
    smartmenu::SmartMenuXP *m_menu = nullptr;
};

void TestSmartMenu::init()
{
    m_window = new QDialog;
    m_window->resize(400, 300);
    m_menu = new smartmenu::SmartMenuXP(m_window);
    m_window->show();
    // A failed check returns from init before the tree is added, and QtTest then skips the test
    // function itself.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    addTree();
}

void TestSmartMenu::cleanup()
{
    delete m_window;
}

// The order of the calls fixes the numbers the tests rely on: Edit is 1, Add 2, Del 3 and Mod 4.
// The trailing spaces in the child captions are needed too, since one test tells the padded
// caption from the trimmed one.
void TestSmartMenu::addTree()
{
    smartmenu::MenuItems &items = m_menu->menuItems();
    items.add(QString(), QStringLiteral("Edit"), QStringLiteral("编辑"));
    // Naming std::pair in the first element fixes the list's element type; the bare braces after
    // it could not be deduced on their own.
    for (const auto &[key, caption] :
         {std::pair{"Add", "添加费用    "}, {"Del", "删除费用    "}, {"Mod", "修改费用    "}})
        items.add(QStringLiteral("Edit"), QString::fromUtf8(key), QString::fromUtf8(caption));
}

// Four entries exist, so 5 and 0 are the nearest positions outside the range; both must give an
// empty key.
void TestSmartMenu::itemsAreNumberedFromOneInOrderAdded_data()
{
    QTest::addColumn<QVariant>("index");
    QTest::addColumn<QString>("key");
    QTest::newRow("top level") << QVariant(1) << QStringLiteral("Edit");
    QTest::newRow("first child") << QVariant(2) << QStringLiteral("Add");
    QTest::newRow("last child") << QVariant(4) << QStringLiteral("Mod");
    QTest::newRow("past the end") << QVariant(5) << QString();
    QTest::newRow("zero") << QVariant(0) << QString();
}

void TestSmartMenu::itemsAreNumberedFromOneInOrderAdded()
{
    QFETCH(QVariant, index);
    QFETCH(QString, key);
    QCOMPARE(m_menu->menuItems().key(index), key);
    // The reverse lookup is tried just for rows that name an entry, for example "Mod" must lead
    // back to 4.
    if (!key.isEmpty())
        QCOMPARE(m_menu->menuItems().idOfKey(key), index.toInt());
}

void TestSmartMenu::popupShowsChildrenAtThePoint()
{
    const int x = m_menu->xConv(m_window, 1500);
    const int y = m_menu->yConv(m_window, 750);
    // The x conversion is checked against Qt's own mapping, so that the position check at the end
    // does not merely compare the control with itself.
    QCOMPARE(x, m_window->mapToGlobal(QPoint(forms::twipsToPixelsX(1500), 0)).x());
    m_menu->popupSubMenu(m_menu->menuItems().idOfKey(QStringLiteral("Edit")), x, y);
    QMenu *popup = m_menu->openMenu();
    QVERIFY(popup);
    // The macro runs the event loop while it waits, which lets the pop-up be shown.
    QTRY_VERIFY(popup->isVisible());
    QStringList captions;
    for (QAction *action : popup->actions())
        captions << action->text();
    QCOMPARE(captions, (QStringList{QStringLiteral("添加费用    "), QStringLiteral("删除费用    "),
                                    QStringLiteral("修改费用    ")}));
    QCOMPARE(popup->pos(), QPoint(x, y));
}

void TestSmartMenu::choosingAnItemRaisesItsIndex()
{
    QSignalSpy chosen(m_menu, &smartmenu::SmartMenuXP::itemClick);
    // Number 1 is "Edit". The call has to return while the menu is still open, because the keys
    // below are sent from this same thread.
    m_menu->popupSubMenu(1, 10, 10);
    QMenu *popup = m_menu->openMenu();
    QTRY_VERIFY(popup && popup->isVisible());
    // The first Down highlights "Add" (2), the second "Del" (3), and Return chooses it.
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_COMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 3); // "Del"
}

void TestSmartMenu::escapeChoosesNothing()
{
    QSignalSpy chosen(m_menu, &smartmenu::SmartMenuXP::itemClick);
    m_menu->popupSubMenu(1, 10, 10);
    QMenu *popup = m_menu->openMenu();
    QTRY_VERIFY(popup && popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Escape);
    // Either outcome counts as closed: no open menu, or one that is hidden.
    QTRY_VERIFY(!m_menu->openMenu() || !m_menu->openMenu()->isVisible());
    // A signal that arrives late would be missed by an immediate count of zero, so events run a
    // little longer first.
    QTest::qWait(20);
    QCOMPARE(chosen.count(), 0);
}

// The pop-up is named after the item whose children it shows; each entry by its
// caption trimmed, while the menu shows the padded caption.
void TestSmartMenu::assistiveToolsSeeTrimmedCaptions()
{
    m_menu->popupSubMenu(1, 10, 10);
    QMenu *popup = m_menu->openMenu();
    QTRY_VERIFY(popup && popup->isVisible());
    // Highlights the first entry, which must then be the one reported as focused.
    QTest::keyClick(popup, Qt::Key_Down);
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(popup);
    QVERIFY(menu);
    QCOMPARE(menu->role(), QAccessible::PopupMenu);
    QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("编辑"));
    QStringList names;
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface *entry = menu->child(i);
        QCOMPARE(entry->role(), QAccessible::MenuItem);
        QCOMPARE(entry->parent(), menu);
        QCOMPARE(menu->indexOfChild(entry), i);
        QCOMPARE(entry->object(), popup->actions().at(i));
        QCOMPARE(entry->rect(), QRect(popup->mapToGlobal(popup->actionGeometry(popup->actions().at(i)).topLeft()),
                                      popup->actionGeometry(popup->actions().at(i)).size()));
        // The star marks the focused entry, so one list comparison checks the names and the focus
        // together.
        names << entry->text(QAccessible::Name) + (entry->state().focused ? QStringLiteral("*") : QString());
    }
    QCOMPARE(names, (QStringList{QStringLiteral("添加费用*"), QStringLiteral("删除费用"), QStringLiteral("修改费用")}));
    QCOMPARE(popup->actions().at(0)->text(), QStringLiteral("添加费用    "));
    QSignalSpy chosen(m_menu, &smartmenu::SmartMenuXP::itemClick);
    // Accessible children count from 0, so child 1 is "Del", whose menu number is 3. Pressing it
    // this way must raise the same signal as the keyboard does.
    menu->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 3); // "Del"
}

QTEST_MAIN(TestSmartMenu)
#include "tst_smartmenu.moc"
