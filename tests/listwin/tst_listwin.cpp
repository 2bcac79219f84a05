#include "listwindow.h"

#include "data/feestore.h"
#include "data/mainconn.h"
#include "forms/msgbox.h"
#include "forms/twips.h"
#include "listwin/fillgrid.h"
#include "sharedstate.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>

using testdb::Backend;
using testdb::Fee;
using namespace listwindow;

namespace {

// In column order. The number of entries is also the expected column count, and the blank row of
// an empty table is built from it, so a new column needs an entry here and one in ColWidths.
const QStringList HeaderTexts = {QStringLiteral("FYID"),     QStringLiteral("代码"),     QStringLiteral("费用名称"),
                                 QStringLiteral("费用单位"), QStringLiteral("费用价格"), QStringLiteral("标准价格"),
                                 QStringLiteral("查看"),     QStringLiteral("费用说明")};
// In twips, one for each header text. The width 0 of the first column is what hides it; its cells
// still hold the id and can be read.
const QList<int> ColWidths = {0, 1200, 2100, 800, 1200, 1200, 800, 3000};
// Shown in the 查看 column for a fee whose mark is 1; a mark of 0 leaves that cell blank.
const QString Hidden = QStringLiteral("禁看");

// Fees stored out of code order, with Null in the optional columns and both marks.
QList<Fee> mixedFees()
{
    // By code the order is AB, GH, XCG, so the ids must come out as 41, 2, 7. That is neither the
    // order of insertion (7, 2, 41) nor the order of the ids (2, 7, 41), so a missing or wrong
    // sort shows.
    return {
        {7, QStringLiteral("XCG"), QStringLiteral("血常规"), QStringLiteral("次"), 12.5, 1000000.0, 1,
         QStringLiteral("空腹")},
        {2, QStringLiteral("GH"), QStringLiteral("挂号"), QString(), QVariant(), 0.1, 0, QVariant()},
        {41, QStringLiteral("AB"), QStringLiteral("B超"), QStringLiteral("项"), 30.0, -2.25, 0, QString()},
    };
}

} // namespace

class TestListWindow : public SharedStateFixture {
    Q_OBJECT

private slots:
    void windowAndControlsAsDesigned();
    void columnTableGivesTheGridFormat();
    void emptyTableShowsHeaderAndOneEmptyRow_data() { testdb::addBackendColumn(); }
    void emptyTableShowsHeaderAndOneEmptyRow();
    void fillShowsEveryRecordInCodeOrder_data() { testdb::addBackendColumn(); }
    void fillShowsEveryRecordInCodeOrder();
    void laterActivationDoesNotRefill_data() { testdb::addBackendColumn(); }
    void laterActivationDoesNotRefill();
    void secondShowingRereadsTheTable_data() { testdb::addBackendColumn(); }
    void secondShowingRereadsTheTable();
    void widthsLastUntilTheWindowCloses();
    void everyShowingIsCentredOnTheScreen();
    void everyControlHasAnAccessibleName();
    void iniGridBringsFirstRowIntoView();
    void everyWayOfClosingUnloads_data();
    void everyWayOfClosingUnloads();
    void failedLoadShowsNoWindow();
    void failedFillAtActivationIsShownInRealMessageBox();
    void cellTextOfFieldValues_data();
    void cellTextOfFieldValues();
};

void TestListWindow::windowAndControlsAsDesigned()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite);
    // A check that fails inside the callback returns from the callback only, so the bool from
    // withList has to be verified out here.
    QVERIFY(withList([] {
        QCOMPARE(list().windowTitle(), QStringLiteral("收费列表"));
        // Sizes are given in twips and converted by the same helpers as the rectangles below. At
        // 15 twips to a pixel this is 670 by 435 pixels.
        QCOMPARE(list().size(), forms::twipsSize(10050, 6525));
        QCOMPARE(list().minimumSize(), list().maximumSize()); // fixed border
        QVERIFY(!list().windowIcon().isNull());
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
        QCOMPARE(list().findChild<QLabel *>(QStringLiteral("ZeroLabel"))->text(), QStringLiteral("输入码："));
        QCOMPARE(exitButton()->text(), QStringLiteral("退出(&E)"));
        // Qt makes a button in a dialog auto-default unless told otherwise, and Enter in the
        // search box could then press it and close the list.
        QVERIFY(!exitButton()->autoDefault());
        QCOMPARE(grid()->geometry(), forms::twipsRect(30, 480, 9975, 5925));
        QCOMPARE(searchBox()->geometry(), forms::twipsRect(1020, 53, 1320, 330));
        QCOMPARE(exitButton()->geometry(), forms::twipsRect(8790, 30, 1080, 360));
        QCOMPARE(searchBox()->nextInFocusChain(), exitButton());
        QCOMPARE(exitButton()->nextInFocusChain(), grid());
    }));
}

// The format string and the widths exactly, alignment markers included.
void TestListWindow::columnTableGivesTheGridFormat()
{
    // A bar separates the columns and "<" aligns one to the left. The id and the 查看 column carry
    // no marker.
    QCOMPARE(listcolumns::formatString(),
             QStringLiteral("FYID|<代码|<费用名称|<费用单位|<费用价格|<标准价格|查看|<费用说明"));
    QList<int> widths;
    for (const listcolumns::Layout &layout : listcolumns::Layouts)
        widths << layout.widthTwips;
    QCOMPARE(widths, ColWidths);
}

// A width the clerk dragged survives the list being filled again; the next showing
// starts from the designed widths.
void TestListWindow::widthsLastUntilTheWindowCloses()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, mixedFees());
    QVERIFY(withList([&] {
        const int dragged = grid()->columnWidth(listcolumns::Name) + 70;
        grid()->horizontalHeader()->resizeSection(listcolumns::Name, dragged);
        QVERIFY(list().RefreshList());
        QCOMPARE(grid()->columnWidth(listcolumns::Name), dragged);
        QVERIFY(grid()->isColumnHidden(listcolumns::Id));
    }));
    QVERIFY(withList([] {
        for (int col = 0; col < ColWidths.size(); ++col)
            QVERIFY2(qAbs(grid()->colWidth(col) - ColWidths.at(col)) <= 15, qPrintable(HeaderTexts.at(col)));
    }));
}

void TestListWindow::emptyTableShowsHeaderAndOneEmptyRow()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend);
    QVERIFY(withList([] {
        // The header counts as a row, so an empty table gives two. Row 1 exists and is current
        // even though no record stands behind it.
        QCOMPARE(grid()->rows(), 2);
        QCOMPARE(grid()->cols(), int(HeaderTexts.size()));
        QCOMPARE(rowTexts(0), HeaderTexts);
        QCOMPARE(rowTexts(1), QStringList(HeaderTexts.size(), QString()));
        QCOMPARE(grid()->row(), 1);
        QVERIFY(list().MainRst.eof());
    }));
}

void TestListWindow::fillShowsEveryRecordInCodeOrder()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, mixedFees());
    QVERIFY(withList([] {
        // Three records and the header.
        QCOMPARE(grid()->rows(), 4);
        QCOMPARE(rowTexts(0), HeaderTexts);
        // Stands for a blank cell: a Null field must leave the cell empty and not show as 0 or as
        // some word for Null.
        const QString null;
        QCOMPARE(rowTexts(1), (QStringList{"41", "AB", "B超", "项", "30", "-2.25", null, null}));
        QCOMPARE(rowTexts(2), (QStringList{"2", "GH", "挂号", null, null, "0.1", null, null}));
        QCOMPARE(rowTexts(3), (QStringList{"7", "XCG", "血常规", "次", "12.5", "1000000", Hidden, "空腹"}));
        // The grid may round a width to whole pixels, so it can differ from the table by up to 15
        // twips, which is one pixel at 96 dpi.
        for (int col = 0; col < ColWidths.size(); ++col)
            QVERIFY2(qAbs(grid()->colWidth(col) - ColWidths.at(col)) <= 15, qPrintable(HeaderTexts.at(col)));
        QVERIFY(grid()->isColumnHidden(listcolumns::Id));
        QCOMPARE(grid()->row(), 1);
        // The fill reads up to the end and leaves the record set there, with its count still
        // available.
        QVERIFY(list().MainRst.eof());
        QCOMPARE(list().MainRst.recordCount(), 3);
    }));
}

void TestListWindow::laterActivationDoesNotRefill()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, mixedFees());
    QVERIFY(withList([&] {
        // Two traces that a refill would wipe out: this edited cell would show 挂号 again, and the
        // fee inserted next would raise the row count from 4 to 5.
        grid()->setTextMatrix(2, listcolumns::Name, QStringLiteral("changed here"));
        testdb::insertFee(connection.get(), {9, QStringLiteral("ZZ"), QStringLiteral("新项")});
        QWidget other;
        other.show();
        other.activateWindow();
        // Activation arrives as an event some time after the request. Without this wait the list
        // might never lose it, and the test would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.hide();
        list().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&list()));
        QCOMPARE(grid()->textMatrix(2, listcolumns::Name), QStringLiteral("changed here"));
        QCOMPARE(grid()->rows(), 4);
    }));
}

void TestListWindow::secondShowingRereadsTheTable()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, mixedFees());
    QVERIFY(withList([] {
        // Leaves a current row and a search text behind, so that the second showing has something
        // to reset.
        grid()->setRow(3);
        searchBox()->assignText(QStringLiteral("X"));
    }));
    QCOMPARE(list().MainRst.state(), int(ado::adStateClosed));
    // AA sorts before AB, so the new fee must appear in row 1 and push the three others down,
    // which makes five rows with the header.
    testdb::insertFee(connection.get(), {9, QStringLiteral("AA"), QStringLiteral("新项")});
    QVERIFY(withList([] {
        QCOMPARE(grid()->rows(), 5);
        QCOMPARE(grid()->textMatrix(1, listcolumns::Name), QStringLiteral("新项"));
        QCOMPARE(grid()->row(), 1);
        QCOMPARE(searchBox()->text(), QString());
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
    }));
}

// Each showing is a first showing: wherever the user moved the window, the
// next one starts at the centre of the screen again, its frame included.
void TestListWindow::everyShowingIsCentredOnTheScreen()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, mixedFees());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(withList([&] { list().move(screen.topLeft() + QPoint(7, 9)); })); // dragged aside
    // The second showing follows the move above and the third follows the move at the end of this
    // loop, so each one starts from a window left in the corner.
    for (int showing = 2; showing <= 3; ++showing) {
        QVERIFY(withList([&] {
            const QPoint offCentre = list().frameGeometry().center() - screen.center();
            // QRect::center() rounds to whole pixels, so a frame or screen of even size can be one
            // pixel off although it is centred.
            QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
                     qPrintable(QStringLiteral("showing %1 is off the centre by %2, %3")
                                    .arg(showing)
                                    .arg(offCentre.x())
                                    .arg(offCentre.y())));
            list().move(screen.topLeft() + QPoint(7, 9));
        }));
    }
}

// For screen readers and automation: each visible control has a name, the text
// of its label or its caption without the access key mark.
void TestListWindow::everyControlHasAnAccessibleName()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, mixedFees());
    QVERIFY(withList([] {
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&list());
        QVERIFY(window);
        QStringList names;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface *control = window->child(i);
            const auto *widget = qobject_cast<const QWidget *>(control->object());
            // The window may have children that are hidden or are no widgets; a screen reader does
            // not present them, so they need no name.
            if (!widget || !widget->isVisible())
                continue;
            const QString name = control->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
            names << widget->objectName() + QLatin1Char('=') + name;
        }
        // Fixes the order of the children as well as their names. The search box borrows the text
        // of its label, and the button's "退出(&E)" loses its ampersand.
        QCOMPARE(names, (QStringList{QStringLiteral("ZeroLabel=输入码："), QStringLiteral("txtPinyin=输入码："),
                                     QStringLiteral("cmdFinish=退出(E)"), QStringLiteral("Grid=费用列表")}));
    }));
}

// The user scrolled the list to its end: a refill shows row 1 again, which
// was current all along.
void TestListWindow::iniGridBringsFirstRowIntoView()
{
    QList<Fee> fees;
    // The number is padded to two digits, C01 to C60, so that code order equals id order. Sixty
    // rows are more than the grid can show, which the check of the scroll range confirms.
    for (int id = 1; id <= 60; ++id)
        fees.append({id, QStringLiteral("C%1").arg(id, 2, 10, QLatin1Char('0')), QStringLiteral("项目")});
    auto connection = testdb::freshMainConn(Backend::Sqlite, fees);
    QVERIFY(withList([] {
        QScrollBar *scrollBar = grid()->verticalScrollBar();
        QVERIFY(scrollBar->maximum() > 0);
        scrollBar->setValue(scrollBar->maximum());
        QCOMPARE(grid()->row(), 1);
        // The first fill left the record set at its end; the requery gives IniGrid records to read
        // again.
        QVERIFY_NO_ADO_ERROR(list().MainRst.requery());
        list().IniGrid();
        QCOMPARE(grid()->row(), 1);
        // Row 1 was current before and after, so making it current changes nothing. The grid has
        // to be scrolled back in its own right.
        QCOMPARE(scrollBar->value(), 0);
    }));
}

void TestListWindow::everyWayOfClosingUnloads_data()
{
    // Each row carries the action itself, which the test runs while the window is shown.
    QTest::addColumn<std::function<void()>>("closeWindow");
    QTest::newRow("esc in the search box")
        << std::function<void()>([] { QTest::keyClick(searchBox(), Qt::Key_Escape); });
    QTest::newRow("esc on the grid") << std::function<void()>([] {
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_Escape);
    });
    QTest::newRow("exit button") << std::function<void()>([] { QTest::mouseClick(exitButton(), Qt::LeftButton); });
    QTest::newRow("access key") << std::function<void()>([] { QTest::keyClick(&list(), Qt::Key_E, Qt::AltModifier); });
    QTest::newRow("access key on the grid") << std::function<void()>([] {
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_E, Qt::AltModifier);
    });
    QTest::newRow("title-bar close") << std::function<void()>([] { list().close(); });
}

void TestListWindow::everyWayOfClosingUnloads()
{
    QFETCH(std::function<void()>, closeWindow);
    auto connection = testdb::freshMainConn(Backend::Sqlite, mixedFees());
    int clicks = 0;
    // The slot refers to a local of this test, so the connection is kept in order to be cut once
    // the showing is over.
    const auto counting = connect(exitButton(), &QPushButton::clicked, this, [&] { ++clicks; });
    // Stays false if the wait in the callback fails, since that returns before the assignment.
    bool closed = false;
    QVERIFY(withList([&] {
        closeWindow();
        QTRY_VERIFY(!list().isVisible());
        closed = true;
    }));
    disconnect(counting);
    QVERIFY(closed);
    QCOMPARE(clicks, 1); // every way goes through the exit button
    QCOMPARE(list().MainRst.state(), int(ado::adStateClosed));
}

void TestListWindow::failedLoadShowsNoWindow()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite);
    connection->Execute(QStringLiteral("drop table ZK_FYXX"));
    bool shown = false;
    // Would run in the window's modal loop if the window came up by mistake. It then notes that
    // and closes it, so the test fails instead of hanging.
    QTimer::singleShot(0, &list(), [&] {
        shown = list().isVisible();
        list().close();
    });
    QVERIFY_THROWS_EXCEPTION(ado::Error, list().showModal());
    QVERIFY(!list().isVisible());
    // showModal threw before any event loop ran, so the timer is still pending. It must fire
    // before its finding is read, and before the local it writes to goes away.
    QCoreApplication::processEvents();
    QVERIFY(!shown);
}

// The fill at the first activation fails (its record set was closed under it):
// the error's text appears in a real message box, and once that is answered the
// window is still there and works; closing the box does not fill again.
void TestListWindow::failedFillAtActivationIsShownInRealMessageBox()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, mixedFees());
    QVERIFY_NO_ADO_ERROR(list().load());
    // The load succeeded, but the fill waits for the first activation and now finds a closed
    // record set.
    list().MainRst.close();
    QString expectedText;
    try {
        // Raises the error that the fill will meet, so the expected text comes from the record set
        // and is not written out here.
        list().MainRst.recordCount();
    } catch (const ado::Error &error) {
        expectedText = error.message();
    }
    QVERIFY(!expectedText.isEmpty());

    QStringList boxesSeen;
    // A message box waits in an event loop of its own, so it has to be answered from a callback
    // that runs inside that loop.
    const Poll answerer(
        [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxesSeen << box->windowTitle() + QLatin1Char('|') + box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        },
        10);
    list().show();
    list().activateWindow();
    QTRY_COMPARE(boxesSeen.size(), 1);
    list().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list()));
    // Gives the poll time to run again, so that a second box would be caught before the list of
    // boxes is compared.
    QTest::qWait(20);
    QCOMPARE(boxesSeen, QStringList{QStringLiteral("错误提示|") + expectedText});

    // Opens the set again and fills by hand, which shows that the failed fill left the window
    // usable.
    QVERIFY_NO_ADO_ERROR(feestore::openList(list().MainRst));
    list().IniGrid();
    QCOMPARE(grid()->rows(), 4);
    QTest::mouseClick(exitButton(), Qt::LeftButton);
    QVERIFY(!list().isVisible());
    QCOMPARE(list().MainRst.state(), int(ado::adStateClosed));
}

void TestListWindow::cellTextOfFieldValues_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << QVariant() << QString();
    // A QVariant that has the type QString but holds no value; it must give the same blank text as
    // one without a type.
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << QString();
    QTest::newRow("text as it is") << QVariant(QStringLiteral(" 空腹\t")) << QStringLiteral(" 空腹\t");
    QTest::newRow("integer") << QVariant(qint32(-42)) << QStringLiteral("-42");
    QTest::newRow("large integer") << QVariant(qlonglong(12345678901)) << QStringLiteral("12345678901");
    QTest::newRow("price") << QVariant(12.5) << QStringLiteral("12.5");
    QTest::newRow("whole price") << QVariant(30.0) << QStringLiteral("30");
    QTest::newRow("no digit grouping") << QVariant(1234567.0) << QStringLiteral("1234567");
    QTest::newRow("tenth") << QVariant(0.1) << QStringLiteral("0.1");
    QTest::newRow("small") << QVariant(0.0001) << QStringLiteral("0.0001");
    // As many digits as are needed to read the same double back: sixteen here, but one for 0.1.
    QTest::newRow("all digits") << QVariant(1.0 / 3) << QStringLiteral("0.3333333333333333");
    QTest::newRow("huge") << QVariant(1e300) << QStringLiteral("1e+300");
}

void TestListWindow::cellTextOfFieldValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const QLocale before;
    // With this locale 12.5 would be written 12,5 and 1234567 would be written 1.234.567, so text
    // that follows the default locale is caught.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // decimal comma, "." grouping
    const QString shown = MdlTariff::cellText(value);
    // The default locale belongs to the whole process. It is put back before the comparison, which
    // returns from the test when it fails.
    QLocale::setDefault(before);
    QCOMPARE(shown, text);
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(shown.toDouble(), value.toDouble());
}

QTEST_MAIN(TestListWindow)
#include "tst_listwin.moc"
