#include "flexgrid/firstlinedelegate.h"
#include "flexgrid/flexgrid.h"
#include "forms/twips.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <functional>
#include <memory>
#include <stdexcept>

// Where on the grid a test clicks.
enum class Place { DataRow, BelowRows, RightOfColumns, HeaderRow, VerticalScrollBar, HorizontalScrollBar };
// Lets a Place travel inside a QVariant, which the test tables need for their "place" column and
// QFETCH needs to read it back.
Q_DECLARE_METATYPE(Place)

class TestFlexGrid : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsWithTwoRowsTwoColsRowOneCurrent();
    void formatStringSetsHeaderAndAlignment();
    void rowsAndColsCutAndAddKeepingTexts();
    void clearEmptiesTextsKeepsCounts();
    void valuesShowThroughTheCellFormat_data();
    void valuesShowThroughTheCellFormat();
    void sharedColumnShowsLikeSetValues_data();
    void sharedColumnShowsLikeSetValues();
    void colWidthZeroHidesButKeepsText();
    void rowOutsideDataRowsIsRefused_data();
    void rowOutsideDataRowsIsRefused();
    void clickOnDataRow_data();
    void clickOnDataRow();
    void pressOnHeaderRaisesMouseDown();
    void clickBelowLastRowKeepsCurrentRow_data();
    void clickBelowLastRowKeepsCurrentRow();
    void doubleClickRaisesDblClick_data();
    void doubleClickRaisesDblClick();
    void headerBordersAreDraggedAndFitted();
    void menuKeysPressRightOnCurrentCell_data();
    void menuKeysPressRightOnCurrentCell();
    void keyPressDeliversCharacterCodes_data();
    void keyPressDeliversCharacterCodes();
    void arrowKeysMoveCurrentRow();
    void currentRowIsBroughtIntoView_data();
    void currentRowIsBroughtIntoView();
    void rowSetRightAfterFillIsInView();
    void settingRowHighlightsItAlone_data();
    void settingRowHighlightsItAlone();
    void failuresAreToldInChinese_data();
    void failuresAreToldInChinese();
    void cellChangesReachViewInOneBatch();
    void mousePointerCoversTheCells();
    void cellIsDrawnAsItsFirstLineElided_data();
    void cellIsDrawnAsItsFirstLineElided();
    void accessibleTableHasTheVisibleColumnsOnly();
    void cutCellShowsItsWholeTextInATooltip_data();
    void cutCellShowsItsWholeTextInATooltip();
    void cutsKeepWholeCharacters_data();
    void cutsKeepWholeCharacters();

private:
    // Counts the header in rows: fillNumbered(5, 4) gives a header and four data rows.
    void fillNumbered(int rows, int cols);
    QPoint cellCenter(int row, int col) const;
    bool rowInView(int row) const;
    std::pair<QWidget *, QPoint> pointAt(Place place) const;

    // Owns the window, and through Qt's parent and child tie the grid in it as well.
    std::unique_ptr<QWidget> m_window;
    // Not owning: the grid is a child of m_window and is deleted with it, so this pointer is good
    // only between init() and cleanup().
    flexgrid::FlexGrid *m_grid = nullptr;
};

// Runs before each data row too, so a case never sees the rows, widths or selection that another
// left. The QVERIFY at the end keeps a test from running when the window does not come up.
void TestFlexGrid::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_grid = new flexgrid::FlexGrid(m_window.get());
    m_grid->setGeometry(10, 20, 700, 500);
    m_window->show();
    // Geometry, focus and painting are dependable only once the window is on screen, and the tests
    // that click, scroll or grab an image need all three.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestFlexGrid::cleanup()
{
    // Deletes the grid with its window. Since this happens after the test function has returned,
    // whatever a test hangs on the grid must not be used by it from here on.
    m_window.reset();
}

void TestFlexGrid::fillNumbered(int rows, int cols)
{
    m_grid->setRows(rows);
    m_grid->setCols(cols);
    // Starts at row 0, so the header gets texts as well ("0,0", "0,1"). A text names the place it
    // was written to, which shows at once when a cut, a hidden column or a shifted index brings up
    // the wrong cell.
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            m_grid->setTextMatrix(row, col, QStringLiteral("%1,%2").arg(row).arg(col));
}

QPoint TestFlexGrid::cellCenter(int row, int col) const
{
    // The result is in viewport coordinates, the ones mouse events sent to the viewport use. Grid
    // row 4 becomes model row 3. The cell must be visible, since a hidden one has an empty
    // rectangle.
    return m_grid->visualRect(m_grid->model()->index(row - 1, col)).center();
}

// Whether the whole height of a data row shows in the viewport.
bool TestFlexGrid::rowInView(int row) const
{
    // Measures in the current column because some tests hide column 0. A hidden cell gives an
    // empty QRect with top 0 and bottom -1, which would pass the check below and make the row seem
    // in view.
    const QRect cell = m_grid->visualRect(m_grid->model()->index(row - 1, m_grid->currentIndex().column()));
    return cell.top() >= 0 && cell.bottom() < m_grid->viewport()->height();
}

// A widget of the grid and a point in it; the scroll bars once they show.
std::pair<QWidget *, QPoint> TestFlexGrid::pointAt(Place place) const
{
    // Header sections, cell rectangles and scroll bars have their final places only after pending
    // layout work is done; points taken before that could miss their target.
    QCoreApplication::processEvents(); // the view lays itself out
    QWidget *viewport = m_grid->viewport();
    QHeaderView *header = m_grid->horizontalHeader();
    // A point is relative to the widget returned with it, so callers must send the event to that
    // widget. The empty areas exist only while the content is smaller than the viewport: few rows
    // for BelowRows, narrow columns for RightOfColumns.
    switch (place) {
    case Place::DataRow:
        return {viewport, cellCenter(3, 0)};
    case Place::BelowRows:
        return {viewport, QPoint(10, viewport->height() - 5)};
    case Place::RightOfColumns:
        return {viewport, QPoint(viewport->width() - 5, cellCenter(1, 0).y())};
    case Place::HeaderRow:
        // Five pixels inside section 1, to stay off the border between the sections, where a press
        // could mean resizing.
        return {header->viewport(), QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2)};
    case Place::VerticalScrollBar:
        return {m_grid->verticalScrollBar(), m_grid->verticalScrollBar()->rect().center()};
    case Place::HorizontalScrollBar:
        return {m_grid->horizontalScrollBar(), m_grid->horizontalScrollBar()->rect().center()};
    }
    // Reached only by a value outside the enumeration; the widget is then null.
    return {};
}

// The row count of 2 includes the header, so a new grid has one empty data row, and that row is
// already current.
void TestFlexGrid::startsWithTwoRowsTwoColsRowOneCurrent()
{
    QCOMPARE(m_grid->rows(), 2);
    QCOMPARE(m_grid->cols(), 2);
    QCOMPARE(m_grid->row(), 1);
    QCOMPARE(m_grid->textMatrix(1, 1), QString());
    QVERIFY(m_grid->verticalHeader()->isHidden());
    QCOMPARE(m_grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// A format string is split at "|" into one section per column, and a leading "<" means left
// alignment and is not part of the header text: "ID|<代码|查看" gives three columns, the middle one
// headed "代码".
void TestFlexGrid::formatStringSetsHeaderAndAlignment()
{
    m_grid->setRows(2);
    m_grid->setFormatString(QStringLiteral("ID|<代码|查看"));
    QCOMPARE(m_grid->cols(), 3);
    const QAbstractItemModel *model = m_grid->model();
    QCOMPARE(m_grid->textMatrix(0, 1), QStringLiteral("代码"));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("代码"));
    QCOMPARE(model->rowCount(), 1); // the header row is no data row

    // Masks out the vertical part, so that the comparison holds whatever vertical alignment the
    // model adds to the horizontal one.
    const auto alignmentAt = [&](int col) {
        return model->data(model->index(0, col), Qt::TextAlignmentRole).value<Qt::Alignment>()
               & Qt::AlignHorizontal_Mask;
    };
    // The same number goes into every column, so a difference in alignment can come only from the
    // column's setting.
    for (int col = 0; col < 3; ++col)
        m_grid->setTextMatrix(1, col, QStringLiteral("12.5"));
    QCOMPARE(alignmentAt(0), Qt::AlignRight); // a number in a column of the general alignment
    QCOMPARE(alignmentAt(1), Qt::AlignLeft);
    // Under the general alignment the cell's present text decides, so replacing the number with a
    // word must turn the same cell from right to left.
    m_grid->setTextMatrix(1, 0, QStringLiteral("次"));
    QCOMPARE(alignmentAt(0), Qt::AlignLeft);

    // A section without "<" leaves the column as it was.
    m_grid->setFormatString(QStringLiteral("A|B"));
    // The number of sections also sets the number of columns, here cutting three to two, while
    // column 1 keeps the "<" from the first format string.
    QCOMPARE(m_grid->cols(), 2);
    QCOMPARE(m_grid->textMatrix(0, 1), QStringLiteral("B"));
    QCOMPARE(alignmentAt(1), Qt::AlignLeft);
}

// Texts inside the remaining area survive both cutting and adding, but what was cut off is gone
// for good and does not return when the grid grows again.
void TestFlexGrid::rowsAndColsCutAndAddKeepingTexts()
{
    fillNumbered(5, 4);
    m_grid->setRows(3);
    m_grid->setCols(2);
    QCOMPARE(m_grid->model()->rowCount(), 2);
    QCOMPARE(m_grid->model()->columnCount(), 2);
    QCOMPARE(m_grid->textMatrix(2, 1), QStringLiteral("2,1"));
    // Three rows end at index 2 and two columns at index 1, so these are the first indexes past
    // each edge.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, m_grid->textMatrix(3, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, m_grid->textMatrix(0, 2));

    m_grid->setRows(6);
    m_grid->setCols(3);
    QCOMPARE(m_grid->textMatrix(2, 1), QStringLiteral("2,1"));
    QCOMPARE(m_grid->textMatrix(0, 0), QStringLiteral("0,0"));
    QCOMPARE(m_grid->textMatrix(5, 2), QString());
    QCOMPARE(m_grid->textMatrix(2, 2), QString()); // a cut column comes back empty
    // Zero is refused because the header row is part of the count; the smallest grid has one row.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, m_grid->setRows(0));
}

// The loop begins at row 0 because clear() empties the header texts along with the data.
void TestFlexGrid::clearEmptiesTextsKeepsCounts()
{
    fillNumbered(4, 3);
    m_grid->clear();
    QCOMPARE(m_grid->rows(), 4);
    QCOMPARE(m_grid->cols(), 3);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            QCOMPARE(m_grid->textMatrix(row, col), QString());
}

void TestFlexGrid::valuesShowThroughTheCellFormat_data()
{
    QTest::addColumn<QVariantList>("values"); // into column 0, from row 1 on
    QTest::addColumn<QStringList>("texts");
    // A QVariant built from a type alone is null but still knows its type. Both a numeric and a
    // text null are needed, since either must show as an empty cell and not as "#" or "#0".
    const QVariant nullDouble(QMetaType::fromType<double>());
    const QVariant nullText(QMetaType::fromType<QString>());
    QTest::newRow("doubles and null") << QVariantList{1.5, nullDouble, 2.0} << QStringList{"#1.5", "", "#2"};
    QTest::newRow("texts as they are") << QVariantList{"a", nullText, QString()} << QStringList{"a", "", ""};
    // Two integer types in one column, to show that the first value does not narrow or convert the
    // later ones.
    QTest::newRow("int then long long") << QVariantList{qlonglong(7), int(8), qlonglong(-9)}
                                        << QStringList{"#7", "#8", "#-9"};
    QTest::newRow("a text among numbers")
        << QVariantList{3.25, QStringLiteral("禁看"), 4.0} << QStringList{"#3.25", "禁看", "#4"};
    QTest::newRow("null first, then a number") << QVariantList{nullText, 6.5} << QStringList{"", "#6.5"};
    // Text held as a QByteArray still goes through the format, unlike a QString, so it gets the
    // "#".
    QTest::newRow("other types") << QVariantList{true, QByteArray("ab")} << QStringList{"#true", "#ab"};
}

// Each cell shows its own value whatever the column's other cells hold, also in
// rows added afterwards (empty) and after clear (any type again).
void TestFlexGrid::valuesShowThroughTheCellFormat()
{
    QFETCH(QVariantList, values);
    QFETCH(QStringList, texts);
    // The "#" marks what went through the format. Numbers come out with it, while QString values
    // and nulls must come out without it.
    m_grid->setCellFormat([](const QVariant &value) { return QStringLiteral("#") + value.toString(); });
    m_grid->setCols(1);
    // One more than the number of values, for the header: three values need four rows and fill
    // rows 1 to 3.
    m_grid->setRows(int(values.size()) + 1);
    for (int row = 1; row <= values.size(); ++row)
        m_grid->setValue(row, 0, values.at(row - 1));
    // Adds an empty row below a column that already holds values; with three values that is row 4.
    m_grid->setRows(int(values.size()) + 2);
    for (int row = 1; row <= values.size(); ++row)
        QCOMPARE(m_grid->textMatrix(row, 0), texts.at(row - 1));
    QCOMPARE(m_grid->textMatrix(int(values.size()) + 1, 0), QString());
    // The view draws from the model, so the model's display text must be the formatted one too.
    // Its row 0 is grid row 1.
    QCOMPARE(m_grid->model()->index(0, 0).data().toString(), texts.at(0));

    // Text goes in first and a number second, so a column that held numbers must have forgotten
    // their type. Row 2 exists in every case, as each has at least two values.
    m_grid->clear();
    QCOMPARE(m_grid->textMatrix(1, 0), QString());
    m_grid->setValue(1, 0, QStringLiteral("x"));
    m_grid->setValue(2, 0, 1.0);
    QCOMPARE(m_grid->textMatrix(1, 0), QStringLiteral("x"));
    QCOMPARE(m_grid->textMatrix(2, 0), QStringLiteral("#1"));
    // Values belong to data rows only; the header is reached through setTextMatrix() or the format
    // string.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, m_grid->setValue(0, 0, 1.0));
}

namespace {

// A fixed list behind the interface a shared column reads from. Its rows count from 0 at the first
// data row, so value(0) appears in grid row 1.
class ValueList : public flexgrid::ColumnSource {
public:
    explicit ValueList(QVariantList values) : m_values(std::move(values)) {}
    int size() const override { return int(m_values.size()); }
    // QList::at() does not accept an index outside the list, so callers must stay between 0 and
    // size() - 1.
    QVariant value(int row) const override { return m_values.at(row); }

private:
    QVariantList m_values;
};

} // namespace

void TestFlexGrid::sharedColumnShowsLikeSetValues_data()
{
    // Uses the same cases as setting values one by one, which is what holds the two ways of
    // filling a column to the same result.
    valuesShowThroughTheCellFormat_data();
}

// A shared column shows what setting its values one by one shows; a cell written
// afterwards shows the written text, and rows cut and added again are empty.
void TestFlexGrid::sharedColumnShowsLikeSetValues()
{
    QFETCH(QVariantList, values);
    QFETCH(QStringList, texts);
    const int count = int(values.size());
    m_grid->setCellFormat([](const QVariant &value) { return QStringLiteral("#") + value.toString(); });
    m_grid->setCols(2);
    // A header, one row per value and one row beyond the end of the source. With three values that
    // makes five rows, and row 4 has to read as empty instead of asking the source for a value it
    // lacks.
    m_grid->setRows(count + 2);
    // The test keeps no pointer to the source, so the column must go on showing its values without
    // help from here.
    m_grid->shareColumn(1, std::make_shared<ValueList>(values));
    for (int row = 1; row <= count; ++row)
        QCOMPARE(m_grid->textMatrix(row, 1), texts.at(row - 1));
    QCOMPARE(m_grid->textMatrix(count + 1, 1), QString());
    QCOMPARE(m_grid->model()->index(0, 1).data().toString(), texts.at(0));

    // Writing over the last value must change that cell alone: with three values, row 3 shows "改"
    // and rows 1 and 2 still show what the source gave.
    m_grid->setTextMatrix(count, 1, QStringLiteral("改"));
    QCOMPARE(m_grid->textMatrix(count, 1), QStringLiteral("改"));
    for (int row = 1; row < count; ++row)
        QCOMPARE(m_grid->textMatrix(row, 1), texts.at(row - 1));

    // Cuts down to the header and row 1, then adds the rest again. Row 1 was not the one
    // overwritten, since every case has at least two values, so it still shows the first of them.
    // The source still has values for the later rows, yet these must not come back.
    m_grid->setRows(2);
    m_grid->setRows(count + 2);
    QCOMPARE(m_grid->textMatrix(1, 1), texts.at(0));
    for (int row = 2; row <= count + 1; ++row)
        QCOMPARE(m_grid->textMatrix(row, 1), QString());
    m_grid->clear();
    QCOMPARE(m_grid->textMatrix(1, 1), QString());
}

// A width of 0 hides the column instead of squeezing it, and only its display: its text stays
// readable, and any other width shows it again.
void TestFlexGrid::colWidthZeroHidesButKeepsText()
{
    fillNumbered(3, 3);
    m_grid->setColWidth(0, 0);
    m_grid->setColWidth(1, 1200);
    QVERIFY(m_grid->isColumnHidden(0));
    QCOMPARE(m_grid->colWidth(0), 0);
    QCOMPARE(m_grid->textMatrix(2, 0), QStringLiteral("2,0"));
    // Widths are given in twips but kept in whole pixels, so reading one back can differ from what
    // was set by the rounding.
    QCOMPARE(m_grid->columnWidth(1), forms::twipsToPixelsX(1200));
    QVERIFY(qAbs(m_grid->colWidth(1) - 1200) <= 15); // one pixel's worth of twips
    m_grid->setColWidth(0, 800);
    QVERIFY(!m_grid->isColumnHidden(0));
}

// The test has four rows with the header, so 1 to 3 are the data rows and 0 and 4 lie just outside
// on either side.
void TestFlexGrid::rowOutsideDataRowsIsRefused_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("header row") << 0;
    QTest::newRow("past the last") << 4;
    QTest::newRow("negative") << -1;
}

void TestFlexGrid::rowOutsideDataRowsIsRefused()
{
    QFETCH(int, row);
    fillNumbered(4, 2);
    m_grid->setRow(3);
    QCOMPARE(m_grid->row(), 3);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, m_grid->setRow(row));
    // A refused call must change nothing: the row set before it stays current.
    QCOMPARE(m_grid->row(), 3);
}

void TestFlexGrid::clickOnDataRow_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("rowAtMouseDown");
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("left makes the row current") << Qt::LeftButton << Qt::KeyboardModifiers() << 1 << 0 << 2 << 4;
    // Before MouseDown, so that the menu it opens acts on the row under the pointer.
    QTest::newRow("right makes the row current first")
        << Qt::RightButton << Qt::KeyboardModifiers() << 2 << 0 << 4 << 4;
    QTest::newRow("right with shift") << Qt::RightButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2 << 1 << 4
                                      << 4;
    QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers() << 4 << 0 << 2 << 4;
}

void TestFlexGrid::clickOnDataRow()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, code);
    QFETCH(int, shift);
    QFETCH(int, rowAtMouseDown);
    QFETCH(int, rowAfter);
    fillNumbered(8, 3);
    m_grid->setRow(2);
    QSignalSpy downs(m_grid, &flexgrid::FlexGrid::mouseDown);
    int rowSeen = 0;
    connect(m_grid, &flexgrid::FlexGrid::mouseDown, this, [&] { rowSeen = m_grid->row(); });
    const QPoint at = cellCenter(4, 1);
    QTest::mouseClick(m_grid->viewport(), button, modifiers, at);
    QCOMPARE(rowSeen, rowAtMouseDown);
    QCOMPARE(m_grid->row(), rowAfter);
    QCOMPARE(downs.count(), 1);
    const QList<QVariant> down = downs.takeFirst();
    QCOMPARE(down.at(0).toInt(), code);
    QCOMPARE(down.at(1).toInt(), shift);
    // x and y are twips from the grid's own top left, the header and frame included.
    const QPoint inGrid = m_grid->viewport()->mapTo(m_grid, at);
    QVERIFY(qAbs(down.at(2).toFloat() - forms::pixelsToTwipsX(inGrid.x())) < 1);
    QVERIFY(qAbs(down.at(3).toFloat() - forms::pixelsToTwipsY(inGrid.y())) < 1);
}

void TestFlexGrid::pressOnHeaderRaisesMouseDown()
{
    fillNumbered(5, 2);
    m_grid->setRow(3);
    QSignalSpy downs(m_grid, &flexgrid::FlexGrid::mouseDown);
    QHeaderView *header = m_grid->horizontalHeader();
    // This point is relative to the header's own viewport, not to that of the cells, and has to be
    // mapped from there below.
    const QPoint at(header->sectionViewportPosition(1) + 5, header->height() / 2);
    // The right click comes first, so it is the first entry in the spy. Both presses must be told,
    // and neither may move the current row.
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(downs.count(), 2);
    QCOMPARE(downs.at(0).at(0).toInt(), 2);
    const QPoint inGrid = header->viewport()->mapTo(m_grid, at);
    QVERIFY(qAbs(downs.at(0).at(3).toFloat() - forms::pixelsToTwipsY(inGrid.y())) < 1);
    QCOMPARE(m_grid->row(), 3); // the header row is never current
}

void TestFlexGrid::clickBelowLastRowKeepsCurrentRow_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Place>("place");
    QTest::newRow("left, below the last row") << Qt::LeftButton << Place::BelowRows;
    QTest::newRow("middle, below the last row") << Qt::MiddleButton << Place::BelowRows;
    QTest::newRow("right, below the last row") << Qt::RightButton << Place::BelowRows;
    QTest::newRow("left, right of the last column") << Qt::LeftButton << Place::RightOfColumns;
}

// The user always sees which row is current: it stays so, highlighted.
void TestFlexGrid::clickBelowLastRowKeepsCurrentRow()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(Place, place);
    fillNumbered(4, 2);
    m_grid->setRow(2);
    QSignalSpy downs(m_grid, &flexgrid::FlexGrid::mouseDown);
    // Two columns and three data rows leave free space below and to the right, which the places
    // used here need.
    const auto [widget, at] = pointAt(place);
    QTest::mouseClick(widget, button, Qt::NoModifier, at);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(m_grid->row(), 2);
    // Checks the highlight apart from row(), because Qt keeps the current index and the selection
    // separately and one can be lost without the other. Model row 1 is grid row 2.
    QVERIFY(m_grid->selectionModel()->isRowSelected(1, QModelIndex()));
    QCOMPARE(m_grid->selectionModel()->selectedRows().size(), 1);
}

void TestFlexGrid::doubleClickRaisesDblClick_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<Place>("place");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("doubleClicks");
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("data row") << 5 << Place::DataRow << Qt::LeftButton << 1 << 3;
    QTest::newRow("empty area below the rows") << 5 << Place::BelowRows << Qt::LeftButton << 1 << 2;
    QTest::newRow("header row") << 5 << Place::HeaderRow << Qt::LeftButton << 1 << 2;
    QTest::newRow("header row, right button") << 5 << Place::HeaderRow << Qt::RightButton << 0 << 2;
    QTest::newRow("vertical scroll bar") << 100 << Place::VerticalScrollBar << Qt::LeftButton << 0 << 2;
    QTest::newRow("horizontal scroll bar") << 100 << Place::HorizontalScrollBar << Qt::LeftButton << 0 << 2;
}

void TestFlexGrid::doubleClickRaisesDblClick()
{
    QFETCH(int, rows);
    QFETCH(Place, place);
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, doubleClicks);
    QFETCH(int, rowAfter);
    fillNumbered(rows, 2);
    for (int col = 0; col < 2; ++col)
        m_grid->setColumnWidth(col, 500); // wider than the grid: a horizontal scroll bar
    m_grid->setRow(2);
    QSignalSpy doubles(m_grid, &flexgrid::FlexGrid::dblClick);
    const auto [widget, at] = pointAt(place);
    QTest::mouseDClick(widget, button, Qt::NoModifier, at);
    QCOMPARE(doubles.count(), doubleClicks);
    QCOMPARE(m_grid->row(), rowAfter);
}

// A drag on a border changes the column's width, a double click on it fits the
// column to its cells' first lines and opens nothing; the program still sets
// widths. The hidden first column's border at the second column's left edge
// neither shows it nor moves.
void TestFlexGrid::headerBordersAreDraggedAndFitted()
{
    fillNumbered(3, 3);
    m_grid->setColWidth(0, 0);
    m_grid->setColWidth(1, 1200);
    const QString wide(60, QLatin1Char('W'));
    m_grid->setTextMatrix(1, 1, wide + QStringLiteral("\n第二行"));
    QHeaderView *header = m_grid->horizontalHeader();
    QWidget *viewport = header->viewport();
    const int width = m_grid->columnWidth(1);
    const auto border = [&] {
        return QPoint(header->sectionViewportPosition(1) + m_grid->columnWidth(1) - 1, header->height() / 2);
    };
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    };
    QSignalSpy doubles(m_grid, &flexgrid::FlexGrid::dblClick);
    drag(border(), border() + QPoint(80, 0));
    QCOMPARE(m_grid->columnWidth(1), width + 80);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, border());
    const int textWidth = m_grid->fontMetrics().horizontalAdvance(wide);
    QVERIFY2(m_grid->columnWidth(1) >= textWidth && m_grid->columnWidth(1) < textWidth + 40,
             qPrintable(QStringLiteral("%1 px for a line of %2 px").arg(m_grid->columnWidth(1)).arg(textWidth)));
    QCOMPARE(doubles.count(), 0);
    const QPoint hiddenBorder(header->sectionViewportPosition(1) + 1, header->height() / 2);
    drag(hiddenBorder, hiddenBorder + QPoint(60, 0));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, hiddenBorder);
    QVERIFY(m_grid->isColumnHidden(0));
    QCOMPARE(m_grid->colWidth(0), 0);
    m_grid->setColWidth(1, 2000);
    QCOMPARE(m_grid->columnWidth(1), forms::twipsToPixelsX(2000));
}

void TestFlexGrid::menuKeysPressRightOnCurrentCell_data()
{
    QTest::addColumn<bool>("contextMenuKey"); // else Shift+F10
    QTest::newRow("context-menu key") << true;
    QTest::newRow("Shift+F10") << false;
}

void TestFlexGrid::menuKeysPressRightOnCurrentCell()
{
    QFETCH(bool, contextMenuKey);
    fillNumbered(8, 3);
    m_grid->setRow(5);
    m_grid->setFocus();
    QSignalSpy downs(m_grid, &flexgrid::FlexGrid::mouseDown);
    int characters = 0;
    connect(m_grid, &flexgrid::FlexGrid::keyPress, this, [&characters](quint16 &) { ++characters; });
    if (contextMenuKey) {
        // An arbitrary point away from the current cell. The signal must report the cell's
        // position, so a grid that passed on the event's own point would fail.
        const QPoint anywhere(1, 1);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, anywhere, m_grid->mapToGlobal(anywhere));
        QApplication::sendEvent(m_grid->viewport(), &event);
    } else {
        QTest::keyClick(m_grid, Qt::Key_F10, Qt::ShiftModifier);
    }
    // One press exactly, though a key could reach the grid both as a key event and as a request
    // for a menu.
    QCOMPARE(downs.count(), 1);
    const QList<QVariant> down = downs.takeFirst();
    QCOMPARE(down.at(0).toInt(), 2);
    // At the current cell, whichever column is current.
    const QRect cell = m_grid->visualRect(m_grid->currentIndex());
    const QPoint inGrid = m_grid->viewport()->mapTo(m_grid, cell.center());
    QVERIFY(qAbs(down.at(3).toFloat() - forms::pixelsToTwipsY(inGrid.y())) < 1);
    QCOMPARE(m_grid->row(), 5);
    QCOMPARE(characters, 0); // no character for the search
    // The handler refers to the local counter, and the grid outlives this function until
    // cleanup(), so the connection is ended while the counter still exists.
    disconnect(m_grid, &flexgrid::FlexGrid::keyPress, this, nullptr);
}

// The key and its text are given separately because what is delivered depends on both: Delete has
// a text yet delivers nothing, and a letter delivers nothing while Alt or Meta is held. Backspace
// and Enter do count as characters, 8 and 13.
void TestFlexGrid::keyPressDeliversCharacterCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delivered"); // -1: no KeyPress
    const Qt::KeyboardModifiers none;
    QTest::newRow("letter") << int(Qt::Key_A) << none << QStringLiteral("a") << int('a');
    QTest::newRow("digit") << int(Qt::Key_7) << none << QStringLiteral("7") << int('7');
    QTest::newRow("space") << int(Qt::Key_Space) << none << QStringLiteral(" ") << 32;
    QTest::newRow("quote") << int(Qt::Key_Apostrophe) << none << QStringLiteral("'") << int('\'');
    QTest::newRow("shifted letter") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringLiteral("A")
                                    << int('A');
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << QStringLiteral("\b") << 8;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << QStringLiteral("\r") << 13;
    QTest::newRow("esc is the window's") << int(Qt::Key_Escape) << none << QStringLiteral("\x1b") << -1;
    QTest::newRow("tab is the window's") << int(Qt::Key_Tab) << none << QStringLiteral("\t") << -1;
    // What an X keyboard delivers for these: Delete carries the DEL character.
    QTest::newRow("delete is no character") << int(Qt::Key_Delete) << none << QStringLiteral("\x7f") << -1;
    QTest::newRow("alt and a letter is an access key")
        << int(Qt::Key_X) << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("x") << -1;
    QTest::newRow("alt and a digit is an access key")
        << int(Qt::Key_3) << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("3") << -1;
    QTest::newRow("meta and a letter is no character")
        << int(Qt::Key_X) << Qt::KeyboardModifiers(Qt::MetaModifier) << QStringLiteral("x") << -1;
    // AltGr is needed to type this character on some keyboards, so unlike Alt it must not suppress
    // the delivery.
    QTest::newRow("altgr types its character")
        << int(Qt::Key_At) << Qt::KeyboardModifiers(Qt::GroupSwitchModifier) << QStringLiteral("@") << int('@');
}

void TestFlexGrid::keyPressDeliversCharacterCodes()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    QFETCH(int, delivered);
    fillNumbered(5, 2);
    m_grid->setFocus();
    m_grid->setRow(2);
    QList<int> codes;
    connect(m_grid, &flexgrid::FlexGrid::keyPress, this, [&](quint16 &keyAscii) { codes.append(keyAscii); });
    // Sent as a hand-made event so that the text is exactly the one in the table.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(m_grid, &press);
    QCOMPARE(codes, delivered < 0 ? QList<int>() : QList<int>{delivered});
    // A key the grid does not deliver must be left unaccepted, so that Qt offers it to the parent;
    // that is how Esc, Tab and the access keys reach the window.
    QCOMPARE(press.isAccepted(), delivered >= 0);
    // Qt's item views by default jump to a row that matches typed text, which would change the
    // current row behind the program's back.
    QCOMPARE(m_grid->row(), 2); // no keyboard search moved the row
}

void TestFlexGrid::arrowKeysMoveCurrentRow()
{
    fillNumbered(6, 3);
    // With column 0 hidden, the cursor stands in a visible column, and the Left key below has a
    // hidden one it must not enter.
    m_grid->setColWidth(0, 0);
    m_grid->setFocus();
    m_grid->setRow(2);
    int presses = 0;
    connect(m_grid, &flexgrid::FlexGrid::keyPress, this, [&](quint16 &) { ++presses; });
    // Two steps down lead from row 2 to 4. Left then keeps the row and Up leads to 3, with no
    // character reported for any of the four keys.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(m_grid->row(), 4);
    QTest::keyClick(m_grid, Qt::Key_Left);
    QTest::keyClick(m_grid, Qt::Key_Up);
    QCOMPARE(m_grid->row(), 3);
    QCOMPARE(presses, 0);
    QVERIFY(m_grid->currentIndex().column() != 0); // the hidden column never holds the cursor
}

// In three cases the current row does not change, so there is no change of current index that
// would scroll the view by itself; the grid has to do it nonetheless.
void TestFlexGrid::currentRowIsBroughtIntoView_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("key"); // 0: `Row` set to setTo
    QTest::addColumn<int>("setTo");
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("setting the current row again") << 1 << 0 << 1 << 1;
    QTest::newRow("setting another row") << 1 << 0 << 5 << 5;
    QTest::newRow("left on the current row") << 1 << int(Qt::Key_Left) << 0 << 1;
    QTest::newRow("up on the first row") << 1 << int(Qt::Key_Up) << 0 << 1;
    QTest::newRow("down") << 10 << int(Qt::Key_Down) << 0 << 11;
}

// The list scrolled away from the current row, as by the mouse wheel: setting
// `Row` and the arrow keys bring it back, also when it stays the same row.
void TestFlexGrid::currentRowIsBroughtIntoView()
{
    QFETCH(int, current);
    QFETCH(int, key);
    QFETCH(int, setTo);
    QFETCH(int, rowAfter);
    fillNumbered(100, 3);
    // The current cell then lies in a visible column, the one rowInView() measures.
    m_grid->setColWidth(0, 0);
    m_grid->setFocus();
    m_grid->setRow(current);
    QScrollBar *scrollBar = m_grid->verticalScrollBar();
    // The scroll range is known only after the view has laid out its 100 rows; before that the
    // maximum would be 0 and the scrolling below would do nothing.
    QTRY_VERIFY(scrollBar->maximum() > 0);
    scrollBar->setValue(scrollBar->maximum());
    // Makes sure that the row really is out of sight first, or the last check would prove nothing.
    QVERIFY(!rowInView(current));
    if (key == 0)
        m_grid->setRow(setTo);
    else
        QTest::keyClick(m_grid, Qt::Key(key));
    QCOMPARE(m_grid->row(), rowAfter);
    QVERIFY(rowInView(rowAfter));
}

// A row set right after the rows were added is in view before the view has laid
// itself out again.
void TestFlexGrid::rowSetRightAfterFillIsInView()
{
    fillNumbered(2, 3);
    // Lets the view settle with one data row. The jump to 200 rows then finds it with an outdated
    // layout, and no events are handled before the row is set.
    QCoreApplication::processEvents();
    m_grid->setRows(200);
    m_grid->setRow(190);
    QVERIFY(rowInView(190));
}

void TestFlexGrid::settingRowHighlightsItAlone_data()
{
    using Change = std::function<void(flexgrid::FlexGrid &)>;
    // Each case carries a function that upsets the selection before the row is set. Indexes in
    // them are model rows, so 2 is the current grid row 3 and 6 is grid row 7.
    QTest::addColumn<Change>("change"); // made while row 3 is current
    QTest::addColumn<int>("setTo");
    QTest::newRow("nothing, the same row") << Change([](auto &) {}) << 3;
    QTest::newRow("nothing, another row") << Change([](auto &) {}) << 5;
    QTest::newRow("selection cleared") << Change([](auto &grid) { grid.selectionModel()->clearSelection(); }) << 3;
    QTest::newRow("one cell of the row deselected") << Change([](auto &grid) {
        // Leaves the row current but with a gap in its highlight, which setting the same row must
        // close.
        grid.selectionModel()->select(grid.model()->index(2, 1), QItemSelectionModel::Deselect);
    }) << 3;
    QTest::newRow("another row selected too") << Change([](auto &grid) {
        grid.selectionModel()->select(grid.model()->index(6, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }) << 3;
    QTest::newRow("only one cell of the row selected") << Change([](auto &grid) {
        // Without the Rows flag the selection shrinks to a single cell while the row stays
        // current.
        grid.selectionModel()->select(grid.model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
    }) << 3;
    QTest::newRow("current column hidden") << Change([](auto &grid) { grid.setColWidth(0, 0); }) << 3;
}

// Whatever the selection was, the row set is current, in its first visible
// column where its column is hidden, and highlighted alone across every column.
void TestFlexGrid::settingRowHighlightsItAlone()
{
    QFETCH(std::function<void(flexgrid::FlexGrid &)>, change);
    QFETCH(int, setTo);
    fillNumbered(10, 3);
    m_grid->setRow(3);
    change(*m_grid);
    m_grid->setRow(setTo);
    QCOMPARE(m_grid->row(), setTo);
    QVERIFY(!m_grid->isColumnHidden(m_grid->currentIndex().column()));
    const QItemSelection selection = m_grid->selectionModel()->selection();
    // One unbroken range is required, from the first to the last column. For row 3 it covers model
    // row 2, columns 0 to 2, with column 0 included even when it is hidden.
    QCOMPARE(selection.size(), 1);
    QCOMPARE(selection.first(),
             QItemSelectionRange(m_grid->model()->index(setTo - 1, 0), m_grid->model()->index(setTo - 1, 2)));
}

// The test fills three rows and two columns, so column 9, row 9 and column 5 do not exist. Each
// function makes one failing call, and the text beside it is compared whole.
void TestFlexGrid::failuresAreToldInChinese_data()
{
    using Failing = std::function<void(flexgrid::FlexGrid &)>;
    QTest::addColumn<Failing>("failing");
    QTest::addColumn<QString>("text");
    const QString noColumn = QStringLiteral("表格没有这一列");
    QTest::newRow("width of a missing column") << Failing([](auto &grid) { grid.setColWidth(9, 100); }) << noColumn;
    QTest::newRow("width read of a missing column") << Failing([](auto &grid) { grid.colWidth(-1); }) << noColumn;
    QTest::newRow("header row made current")
        << Failing([](auto &grid) { grid.setRow(0); }) << QStringLiteral("表格没有这一数据行");
    QTest::newRow("missing cell") << Failing([](auto &grid) { grid.textMatrix(9, 0); })
                                  << QStringLiteral("表格在这一行这一列没有单元格");
    QTest::newRow("missing cell set") << Failing([](auto &grid) { grid.setTextMatrix(0, 5, QString()); })
                                      << QStringLiteral("表格在这一行这一列没有单元格");
    QTest::newRow("no header row") << Failing([](auto &grid) { grid.setRows(0); })
                                   << QStringLiteral("表格至少要有标题行");
    QTest::newRow("negative column count")
        << Failing([](auto &grid) { grid.setCols(-1); }) << QStringLiteral("表格的列数不能为负数");
}

// The texts can reach a message box (a handler's last-resort guard shows them).
void TestFlexGrid::failuresAreToldInChinese()
{
    using Failing = std::function<void(flexgrid::FlexGrid &)>;
    QFETCH(Failing, failing);
    QFETCH(QString, text);
    fillNumbered(3, 2);
    // Only std::out_of_range is caught, so the type of the failure is checked along with its text,
    // which is read as UTF-8.
    try {
        failing(*m_grid);
        QFAIL("nothing failed");
    } catch (const std::out_of_range &failure) {
        QCOMPARE(QString::fromUtf8(failure.what()), text);
    }
}

void TestFlexGrid::cellChangesReachViewInOneBatch()
{
    m_grid->setRows(1001);
    m_grid->setCols(8);
    // Handles what changing the counts has queued, so that the spies see only the notices caused
    // by the writes below.
    QCoreApplication::processEvents();
    QSignalSpy dataChanges(m_grid->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy headerChanges(m_grid->model(), &QAbstractItemModel::headerDataChanged);
    // Makes 8008 writes, 8 of them in the header row, which is why the header has its own single
    // notice.
    for (int row = 0; row < 1001; ++row)
        for (int col = 0; col < 8; ++col)
            m_grid->setTextMatrix(row, col, QString::number(row));
    // No event has been handled since the writes began, so the notice must still be waiting.
    // Reading does not wait for it: model row 999, which is grid row 1000, already gives its new
    // text.
    QCOMPARE(dataChanges.count(), 0);
    QCOMPARE(m_grid->model()->data(m_grid->model()->index(999, 3)).toString(), QStringLiteral("1000"));
    QTRY_COMPARE(dataChanges.count(), 1);
    QCOMPARE(headerChanges.count(), 1);
    // The second argument of dataChanged is the bottom right corner of the changed area, here the
    // last data row and the last column.
    const QModelIndex last = dataChanges.first().at(1).toModelIndex();
    QCOMPARE(last.row(), 999);
    QCOMPARE(last.column(), 7);
}

// The cells lie in the viewport, a widget of its own inside the grid, so the pointer has to be in
// force there as well as on the grid.
void TestFlexGrid::mousePointerCoversTheCells()
{
    m_grid->setMousePointer(forms::MousePointer::Hourglass);
    QCOMPARE(forms::mousePointer(m_grid->viewport()), forms::MousePointer::Hourglass);
    QCOMPARE(forms::mousePointer(m_grid), forms::MousePointer::Hourglass);
    m_grid->setMousePointer(forms::MousePointer::Default);
    QCOMPARE(forms::mousePointer(m_grid->viewport()), forms::MousePointer::Default);
}

void TestFlexGrid::cellIsDrawnAsItsFirstLineElided_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("drawnAs");
    const QString line = QStringLiteral("检查前准备、检查过程与结果报告");
    QTest::newRow("first of two lines, LF") << QStringLiteral("挂号\n诊查") << QStringLiteral("挂号…");
    QTest::newRow("first of two lines, CR LF") << QStringLiteral("挂号\r\n诊查") << QStringLiteral("挂号…");
    QTest::newRow("first of two lines, a lone CR") << QStringLiteral("挂号\r诊查") << QStringLiteral("挂号…");
    QTest::newRow("a line break first") << QStringLiteral("\n挂号") << QStringLiteral("…");
    // A line far wider than the cell shows as much of itself as a shorter one still too wide.
    QTest::newRow("one line of 350,000 characters") << line.repeated(350000 / line.size()) << line.repeated(10);
    QTest::newRow("one short line") << QStringLiteral("挂号") << QStringLiteral("挂号");
}

namespace {

// Keeps the text of each cell the grid hands to the style to draw.
class DrawnTexts : public QProxyStyle {
public:
    // Sees what the grid passes on for drawing, which the finished image cannot tell: a long text
    // cut off late looks the same as one shortened beforehand.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // The cast gives null for options of another kind, so other controls are drawn without
        // being counted.
        if (const auto *cell = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            cell && element == CE_ItemViewItem)
            longest = std::max(longest, cell->text.size());
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // The longest text seen since the last reset. It is mutable because drawControl() is const.
    mutable qsizetype longest = 0;
};

} // namespace

// A cell holding the text looks as one holding what it is drawn as, and no more
// characters are laid out than the cell has pixels (and the "…"); the cell still
// holds its whole text.
void TestFlexGrid::cellIsDrawnAsItsFirstLineElided()
{
    QFETCH(QString, held);
    QFETCH(QString, drawnAs);
    DrawnTexts style;
    m_grid->setStyle(&style);
    // The grid does not own the style, which lives on this function's stack. The guard is declared
    // after it and so runs before it is destroyed, also when a check returns early.
    const auto restoreStyle = qScopeGuard([this] { m_grid->setStyle(nullptr); });
    // Sets everything up anew for each text, so that two images can differ only through the text
    // in the cell.
    const auto image = [&](const QString &text) {
        m_grid->setFormatString(QStringLiteral("<说明"));
        m_grid->setRows(2);
        m_grid->setColWidth(0, 2400);
        m_grid->setTextMatrix(1, 0, text);
        QCoreApplication::processEvents();
        return m_grid->viewport()->grab().toImage();
    };
    const QImage drawn = image(drawnAs);
    // Drops what the comparison text has counted, so the limit below applies to the held text
    // alone.
    style.longest = 0;
    QCOMPARE(image(held), drawn);
    // A width of 2400 twips is 160 pixels at 15 twips each, so at most 162 characters may reach
    // the style, even for the text of almost 350,000.
    QVERIFY2(style.longest <= m_grid->columnWidth(0) + 2,
             qPrintable(QStringLiteral("%1 characters drawn in %2 px").arg(style.longest).arg(m_grid->columnWidth(0))));
    QCOMPARE(m_grid->textMatrix(1, 0), held);
}

// The hidden column is no part of the table: accessible column i is the grid's
// i-th visible column, its header the column's header text.
void TestFlexGrid::accessibleTableHasTheVisibleColumnsOnly()
{
    fillNumbered(4, 4);
    // Leaves grid columns 1 and 3, which become accessible columns 0 and 1.
    m_grid->setColWidth(0, 0);
    m_grid->setColWidth(2, 0);
    m_grid->setRow(2);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_grid);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    QAccessibleTableInterface *cells = table->tableInterface();
    QCOMPARE(cells->columnCount(), 2);
    // The header is left out of the row count, though its cells are among the children below.
    QCOMPARE(cells->rowCount(), 3);
    QCOMPARE(cells->columnDescription(0), QStringLiteral("0,1"));
    QCOMPARE(cells->columnDescription(1), QStringLiteral("0,3"));
    // Accessible rows count from 0 at the first data row, so grid row 2 is reported as 1.
    QCOMPARE(cells->selectedRows(), QList<int>{1});
    QStringList children;
    // Children run row by row with the header first: 2 header cells and 3 times 2 data cells make
    // 8. Looking up each child's index must lead back to the same place, and a star marks the
    // selected ones.
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface *child = table->child(i);
        QCOMPARE(child->parent(), table);
        QCOMPARE(table->indexOfChild(child), i);
        children << child->text(QAccessible::Name) + (child->state().selected ? QStringLiteral("*") : QString());
    }
    QCOMPARE(children, (QStringList{"0,1", "0,3", "1,1", "1,3", "2,1*", "2,3*", "3,1", "3,3"}));
    QCOMPARE(table->child(0)->role(), QAccessible::ColumnHeader);
    // Row 2 and column 1 here mean grid row 3 and grid column 3, hence the text "3,3".
    QAccessibleTableCellInterface *cell = cells->cellAt(2, 1)->tableCellInterface();
    QVERIFY(cell);
    QCOMPARE(cells->cellAt(2, 1)->text(QAccessible::Name), QStringLiteral("3,3"));
    QCOMPARE(cell->rowIndex(), 2);
    QCOMPARE(cell->columnIndex(), 1);
    QCOMPARE(cell->columnHeaderCells().value(0)->text(QAccessible::Name), QStringLiteral("0,3"));
    // The model still counts hidden columns, so the same cell is column 3 here.
    const QRect shown = m_grid->visualRect(m_grid->model()->index(2, 3));
    // childAt() takes screen coordinates. The comparison is between pointers, so finding a cell by
    // place and by number must give the same object.
    QCOMPARE(table->childAt(m_grid->viewport()->mapToGlobal(shown.center()).x(),
                            m_grid->viewport()->mapToGlobal(shown.center()).y()),
             cells->cellAt(2, 1));
}

void TestFlexGrid::cutCellShowsItsWholeTextInATooltip_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("widthTwips");
    QTest::addColumn<QString>("tooltip"); // empty: none
    QTest::addColumn<QString>("readAs");  // by a screen reader: the first line, not cut to the width
    QStringList lines;
    for (int line = 1; line <= 20; ++line)
        lines << QStringLiteral("第%1行").arg(line);
    QTest::newRow("a text that fits") << QStringLiteral("挂号") << 2400 << QString() << QStringLiteral("挂号");
    QTest::newRow("a code elided by the width")
        << QStringLiteral("ABCDEFGH") << 400 << QStringLiteral("ABCDEFGH") << QStringLiteral("ABCDEFGH");
    QTest::newRow("a short first line of three")
        << QStringLiteral("第一行\r\n第二行\r第三行") << 2400 << QStringLiteral("第一行\n第二行\n第三行")
        << QStringLiteral("第一行…");
    QTest::newRow("the first twelve of twenty lines")
        << lines.join(QLatin1Char('\n')) << 2400 << lines.mid(0, 12).join(QLatin1Char('\n')) + QStringLiteral("…")
        << QStringLiteral("第1行…");
    QTest::newRow("markup shows as written") << QStringLiteral("<b>加急</b>\n另收") << 2400
                                             << QStringLiteral("<b>加急</b>\n另收") << QStringLiteral("<b>加急</b>…");
}

// The tooltip tells what the cell's drawing cut off; a screen reader reads the
// cell's first line whole, however narrow the cell.
void TestFlexGrid::cutCellShowsItsWholeTextInATooltip()
{
    QFETCH(QString, held);
    QFETCH(int, widthTwips);
    QFETCH(QString, tooltip);
    QFETCH(QString, readAs);
    m_grid->setFormatString(QStringLiteral("<说明"));
    m_grid->setRows(2);
    m_grid->setColWidth(0, widthTwips);
    m_grid->setTextMatrix(1, 0, held);
    QCoreApplication::processEvents();
    const QPoint at = cellCenter(1, 0);
    QHelpEvent help(QEvent::ToolTip, at, m_grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(m_grid->viewport(), &help);
    if (tooltip.isEmpty()) {
        QTRY_VERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), Qt::convertFromPlainText(tooltip, Qt::WhiteSpacePre));
    }
    QToolTip::hideText();
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(m_grid);
    QCOMPARE(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), readAs);
}

void TestFlexGrid::cutsKeepWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines"); // 1: firstLinePart
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("part");
    const QString face = QStringLiteral("a\U0001F600b");
    QTest::newRow("first line, not half a pair") << face << 1 << 2 << QStringLiteral("a…");
    QTest::newRow("first line, the whole pair") << face << 1 << 3 << QStringLiteral("a\U0001F600…");
    QTest::newRow("first line ends at a lone CR") << QStringLiteral("ab\rcd") << 1 << 10 << QStringLiteral("ab…");
    QTest::newRow("lines, not half a pair") << face << 3 << 2 << QStringLiteral("a…");
    QTest::newRow("lines, each break one") << QStringLiteral("a\r\nb\rc\nd") << 3 << 20 << QStringLiteral("a\nb\nc…");
    QTest::newRow("lines, all of them") << QStringLiteral("a\nb") << 3 << 20 << QStringLiteral("a\nb");
}

void TestFlexGrid::cutsKeepWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(int, maxLength);
    QFETCH(QString, part);
    QCOMPARE(maxLines == 1 ? flexgrid::firstLinePart(text, maxLength)
                           : flexgrid::leadingLines(text, maxLines, maxLength),
             part);
}

// Supplies main() with the QApplication that widgets need, and runs the tests of the class.
QTEST_MAIN(TestFlexGrid)
#include "tst_flexgrid.moc"
