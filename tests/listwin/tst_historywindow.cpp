// The price history from the list: the menu entry where the database keeps a
// history, and the window that shows an item's history newest first.

#include "listwindow.h"

#include "data/pricehistory.h"
#include "prompts.h"
#include "smartmenu/smartmenu.h"
#include "wait/wait.h"

#include <QMenu>
#include <QPushButton>

using listwindow::grid;
using listwindow::list;
using listwindow::withList;
using testdb::Backend;

namespace {

QList<testdb::Fee> twoFees()
{
    return {{3, QStringLiteral("CG"), QStringLiteral(" 血常规 "), QStringLiteral("次"), 12.5, 15.0},
            {5, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 1.0}};
}

smartmenu::SmartMenuXP *menuXP()
{
    return list().findChild<smartmenu::SmartMenuXP *>(QStringLiteral("MenuXP"));
}

QDialog *historyWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("frmPriceHistory") && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

QStringList historyRow(QDialog *window, int row)
{
    auto *historyGrid = window->findChild<flexgrid::FlexGrid *>(QStringLiteral("Grid"));
    QStringList texts;
    for (int col = 0; col < historyGrid->cols(); ++col)
        texts << historyGrid->textMatrix(row, col);
    return texts;
}

int historyRows(QDialog *window)
{
    return window->findChild<flexgrid::FlexGrid *>(QStringLiteral("Grid"))->rows();
}

void recordPriceChange(int id, const QString &name, double from, double to)
{
    pricehistory::record({pricehistory::Action::Edit, id, name, QStringLiteral("次"), from, to, from + 1, to + 1});
}

// What the history window showed when the menu's entry opened it, read once the
// window shows and its read is over (not inside the read's wait); closed with Esc.
struct ShownHistory {
    bool shown = false;
    QString title;
    int rows = 0;
    QStringList firstRow;
};

ShownHistory historyFromTheMenu()
{
    ShownHistory history;
    listwindow::Poll readWindow([&history] {
        QDialog *window = historyWindow();
        if (history.shown || !window || wait::active())
            return;
        history = {true, window->windowTitle(), historyRows(window), historyRow(window, 1)};
        QTest::keyClick(window, Qt::Key_Escape);
    });
    emit menuXP()->itemClick(8);
    return history;
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void menuOffersTheHistoryOnlyWhereItIsKept_data();
    void menuOffersTheHistoryOnlyWhereItIsKept();
    void windowShowsTheCurrentItemsHistoryNewestFirst_data() { testdb::addBackendColumn(); }
    void windowShowsTheCurrentItemsHistoryNewestFirst();
    void itemWithoutChangesShowsAnEmptyHistory_data() { testdb::addBackendColumn(); }
    void itemWithoutChangesShowsAnEmptyHistory();
    void emptyListOpensNoHistory();
};

void TestHistoryWindow::menuOffersTheHistoryOnlyWhereItIsKept_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("kept");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("with the table") << true;
        row("without the table") << false;
    }
}

void TestHistoryWindow::menuOffersTheHistoryOnlyWhereItIsKept()
{
    QFETCH(Backend, backend);
    QFETCH(bool, kept);
    auto connection = testdb::freshMainConn(backend, twoFees());
    if (kept)
        QVERIFY_NO_ADO_ERROR(testdb::addPriceHistory(connection.get()));
    QVERIFY(withList([kept] {
        const smartmenu::MenuItems &items = menuXP()->menuItems();
        QCOMPARE(items.count(), kept ? 8 : 7);
        if (kept) {
            QCOMPARE(items.at(8).key, QStringLiteral("Hist"));
            QCOMPARE(items.at(8).caption, QStringLiteral("价格历史"));
            QCOMPARE(items.at(8).parentKey, QStringLiteral("Edit"));
        }
    }));
}

void TestHistoryWindow::windowShowsTheCurrentItemsHistoryNewestFirst()
{
    const Backend backend = testdb::currentBackend();
    auto connection = testdb::freshMainConn(backend, twoFees());
    QVERIFY_NO_ADO_ERROR(testdb::addPriceHistory(connection.get()));
    QVERIFY_NO_ADO_ERROR(recordPriceChange(3, QStringLiteral("血常规"), 10, 11));
    QVERIFY_NO_ADO_ERROR(recordPriceChange(5, QStringLiteral("挂号"), 1, 2)); // another item's
    QVERIFY_NO_ADO_ERROR(recordPriceChange(3, QStringLiteral("血常规"), 11, 12.5));
    QVERIFY(withList([] {
        grid()->setRow(1); // 血常规
        const ShownHistory history = historyFromTheMenu();
        QVERIFY(history.shown);
        QCOMPARE(history.title, QStringLiteral("价格历史"));
        QCOMPARE(history.rows, 3); // the header and the item's two changes
        const QStringList &firstRow = history.firstRow;
        QCOMPARE(firstRow.mid(1), (QStringList{QStringLiteral("修改"), QStringLiteral("血常规"), QStringLiteral("次"),
                                               QStringLiteral("11"), QStringLiteral("12.5"), QStringLiteral("12"),
                                               QStringLiteral("13.5"), firstRow.last()}));
        QVERIFY(!firstRow.last().isEmpty()); // the database user or the login
        QVERIFY(QDateTime::fromString(firstRow.first(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        QVERIFY(!historyWindow());
    }));
}

// An item whose price never changed: the window shows its empty grid, nine columns wide.
void TestHistoryWindow::itemWithoutChangesShowsAnEmptyHistory()
{
    auto connection = testdb::freshMainConn(testdb::currentBackend(), twoFees());
    QVERIFY_NO_ADO_ERROR(testdb::addPriceHistory(connection.get()));
    QVERIFY_NO_ADO_ERROR(recordPriceChange(3, QStringLiteral("血常规"), 10, 11)); // another item's
    msgprompts::Prompts prompts;
    QVERIFY(withList([] {
        grid()->setRow(2); // 挂号
        const ShownHistory history = historyFromTheMenu();
        QVERIFY(history.shown);
        QCOMPARE(history.rows, 2); // the header and one empty row
        QCOMPARE(history.firstRow, QStringList(9, QString()));
    }));
    QCOMPARE(prompts.texts(), QStringList());
}

// The one empty row of an empty list is no item: the entry opens nothing and tells nothing.
void TestHistoryWindow::emptyListOpensNoHistory()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite);
    QVERIFY_NO_ADO_ERROR(testdb::addPriceHistory(connection.get()));
    msgprompts::Prompts prompts;
    QVERIFY(withList([] { QVERIFY(!historyFromTheMenu().shown); }));
    QCOMPARE(prompts.texts(), QStringList());
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
