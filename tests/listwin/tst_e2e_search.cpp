// The code search and the grid in the real demo host: the list scrolled away
// with the mouse wheel, a search that lands on the row already current, a search
// after the list was read again, a right click on another row, and double clicks
// on the header row, driven with real keys and the mouse.

#include "desktop.h"
#include "testdb.h"

#include <QTemporaryDir>
#include <QtTest>

using desktop::Host;
using desktop::waitUntilGone;
using desktop::xdotool;
using testdb::Backend;

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
const QString PromptCaption = QStringLiteral("询问:");
const QString EditorCaption = QStringLiteral("编辑费用");
constexpr int FirstId = 101;

// More items than the grid shows: codes K00 to K59 in rows 1 to 60, ids from 101.
QList<testdb::Fee> scrollingFees()
{
    QList<testdb::Fee> fees;
    for (int i = 0; i < 60; ++i)
        fees.append(
            {FirstId + i, QStringLiteral("K%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("项目%1").arg(i)});
    return fees;
}

int pointerTo(const QString &window, QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                    QString::number(at.y())});
}

// The identifier of the one hidden item, once the host has ended; otherwise
// what there is instead.
QString hiddenItem(const desktop::HostDatabase &database)
{
    try {
        const int hidden =
            testdb::scalar(database.connection.get(), QStringLiteral("select count(*) from ZK_FYXX where CKBZ = 1"))
                .toInt();
        if (hidden != 1)
            return QStringLiteral("%1 hidden items").arg(hidden);
        return testdb::scalar(database.connection.get(), QStringLiteral("select FYID from ZK_FYXX where CKBZ = 1"))
            .toString();
    } catch (const ado::Error &error) {
        return error.message();
    }
}

int keys(const QStringList &names)
{
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + names);
}

// In code order: 【B超】 BC, 【磁共振】 CGZ, 【血常规】 XCG, 【心电图】 XDT.
QList<testdb::Fee> clinicFees()
{
    return {{21, QStringLiteral("XCG"), QStringLiteral("血常规")},
            {22, QStringLiteral("CGZ"), QStringLiteral("磁共振")},
            {23, QStringLiteral("BC"), QStringLiteral("B超")},
            {24, QStringLiteral("XDT"), QStringLiteral("心电图")}};
}

} // namespace

class TestE2eSearch : public desktop::Fixture {
    Q_OBJECT

private slots:
    void searchBringsCurrentRowIntoView_data() { testdb::addBackendColumn(); }
    void searchBringsCurrentRowIntoView();
    void keysThatTypeNoCharacterLeaveSearch_data();
    void keysThatTypeNoCharacterLeaveSearch();
    void doubleClickOnHeaderModifies();
    void newListAndRightClickPickTheMeantItem();

private:
    // Right-clicks at `at` in the list and hides the item of the row there.
    void hideItemAt(Host &host, const QString &list, QPoint at);
    // Chooses 禁止查看, the fourth entry of the menu just opened, which hides the
    // current row's item; Alt+Y answers the prompt.
    void hideFromOpenMenu(Host &host);
    // Alt+E, the exit button's access key, with the focus on the grid; the host ends.
    void exitWithAccessKey(Host &host, const QString &list);
};

void TestE2eSearch::hideItemAt(Host &host, const QString &list, QPoint at)
{
    QCOMPARE(pointerTo(list, at), 0);
    QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("3")}), 0);
    hideFromOpenMenu(host);
}

void TestE2eSearch::hideFromOpenMenu(Host &host)
{
    QTest::qWait(300); // the menu opens
    QCOMPARE(keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                   QStringLiteral("Return")}),
             0);
    QVERIFY(!host.activeWindow(PromptCaption).isEmpty());
    QCOMPARE(keys({QStringLiteral("alt+y")}), 0);
    QVERIFY2(waitUntilGone(PromptCaption), "the prompt did not close");
    QTest::qWait(200);
}

void TestE2eSearch::exitWithAccessKey(Host &host, const QString &list)
{
    QCOMPARE(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), list}), 0);
    QCOMPARE(keys({QStringLiteral("alt+e")}), 0);
    QVERIFY2(host.exitsCleanly(), "the host did not end normally with exit code 0 after Alt+E");
}

// Row 1 is current after the fill. The wheel scrolls it away; "k" finds K00 in
// row 1 again, which must come back into view: a left click where the first row
// shows then makes the row under the pointer current, and hiding it from the menu
// writes which row that was. Had the grid stayed scrolled, a row further down
// would be hidden.
void TestE2eSearch::searchBringsCurrentRowIntoView()
{
    QFETCH(Backend, backend);
    const QTemporaryDir folder;
    desktop::HostDatabase database;
    QVERIFY_NO_ADO_ERROR(database = desktop::hostDatabase(backend, folder.path(), scrollingFees()));
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());

    const QPoint firstShownRow = desktop::listNameCell(1);
    QCOMPARE(pointerTo(list, desktop::listNameCell(5)), 0);
    QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"),
                      QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("5")}),
             0);
    QTest::qWait(200);
    QCOMPARE(keys({QStringLiteral("k")}), 0);
    QTest::qWait(300);

    QCOMPARE(pointerTo(list, firstShownRow), 0);
    QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("1")}), 0);
    QTest::qWait(200);
    hideItemAt(host, list, firstShownRow);
    exitWithAccessKey(host, list);
    QCOMPARE(hiddenItem(database), QString::number(FirstId));
}

void TestE2eSearch::keysThatTypeNoCharacterLeaveSearch_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("delete") << QStringLiteral("Delete");
    QTest::newRow("alt and a letter that is no access key") << QStringLiteral("alt+x");
}

// "k3" finds K30; a key that typed a character on the grid would end the search
// there (no code begins so), and the "5" after it would find nothing either. As
// it is, "K35" finds row 36, which the menu opened from the keyboard then hides.
void TestE2eSearch::keysThatTypeNoCharacterLeaveSearch()
{
    QFETCH(QString, key);
    const QTemporaryDir folder;
    desktop::HostDatabase database;
    QVERIFY_NO_ADO_ERROR(database = desktop::hostDatabase(Backend::Sqlite, folder.path(), scrollingFees()));
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());

    QCOMPARE(keys({QStringLiteral("k"), QStringLiteral("3"), key, QStringLiteral("5")}), 0);
    QTest::qWait(300);
    QCOMPARE(keys({QStringLiteral("shift+F10")}), 0);
    hideFromOpenMenu(host);
    exitWithAccessKey(host, list);
    QCOMPARE(hiddenItem(database), QString::number(FirstId + 35));
}

// A double click on the header row opens the editor on the current row, as the
// modify entry does.
void TestE2eSearch::doubleClickOnHeaderModifies()
{
    const QTemporaryDir folder;
    desktop::HostDatabase database;
    QVERIFY_NO_ADO_ERROR(database = desktop::hostDatabase(Backend::Sqlite, folder.path(), scrollingFees()));
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());

    QCOMPARE(pointerTo(list, desktop::listNameHeader()), 0);
    QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                      QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}),
             0);
    QVERIFY(!host.activeWindow(EditorCaption).isEmpty());
    QCOMPARE(keys({QStringLiteral("Escape")}), 0);
    QVERIFY2(waitUntilGone(EditorCaption), "the editor did not close on Esc");
    QCOMPARE(pointerTo(list, desktop::listNameCell(2)), 0);
    QCOMPARE(xdotool({QStringLiteral("click"), QStringLiteral("1")}), 0); // the focus on the grid
    QTest::qWait(200);
    exitWithAccessKey(host, list);
}

// "bc" finds B超; F5 reads the list again and empties the box, so "xc" finds 血常规
// (a box still holding "BC" would have found nothing for "BCX" and then 磁共振 for
// "C"), which the menu opened from the keyboard hides. With 血常规 current, a right
// click on 心电图 hides 心电图.
void TestE2eSearch::newListAndRightClickPickTheMeantItem()
{
    const QTemporaryDir folder;
    desktop::HostDatabase database;
    QVERIFY_NO_ADO_ERROR(database = desktop::hostDatabase(Backend::Sqlite, folder.path(), clinicFees()));
    Host host(HostPath, m_folder.path(), database.argument);
    const QString list = host.listWindow();
    QVERIFY(!list.isEmpty());

    QCOMPARE(keys({QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("F5")}), 0);
    QTest::qWait(300); // the list is read again
    QCOMPARE(keys({QStringLiteral("x"), QStringLiteral("c"), QStringLiteral("shift+F10")}), 0);
    hideFromOpenMenu(host);
    hideItemAt(host, list, desktop::listNameCell(4));
    exitWithAccessKey(host, list);
    const auto hidden = [&](const char *aggregate) {
        return testdb::scalar(database.connection.get(), QStringLiteral("select %1(FYID) from ZK_FYXX where CKBZ = 1")
                                                             .arg(QLatin1String(aggregate)))
            .toString();
    };
    QCOMPARE(hidden("count"), QStringLiteral("2"));
    QCOMPARE(hidden("min"), QStringLiteral("21"));
    QCOMPARE(hidden("max"), QStringLiteral("24"));
}

QTEST_MAIN(TestE2eSearch)
#include "tst_e2e_search.moc"
