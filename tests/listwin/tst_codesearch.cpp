#include "listwindow.h"

#include "data/feestore.h"
#include "data/mainconn.h"
#include "forms/msgbox.h"
#include "prompts.h"
#include "sharedstate.h"
#include "typing.h"

#include <QScrollBar>

using testdb::Backend;
using testdb::Fee;
using namespace listwindow;

namespace {

// Codes chosen so that every character with a meaning in some pattern language
// sorts among plain ones. In code order (rows 1 to 13):
// A%C A'B A*G A1 A?E AA AB ABC ABD A[F A_D B CX
QList<Fee> searchFees()
{
    // Deliberately not in code order, so that ids and list rows differ: "AB" gets id 1 but stands
    // in row 7, while "A%C" gets id 3 and stands in row 1. Changing a code here can move the rows
    // that the tests below rely on.
    const QStringList codes = {"AB", "A'B", "A%C", "A_D", "A?E", "A[F", "A*G", "CX", "B", "ABC", "AA", "ABD", "A1"};
    QList<Fee> fees;
    for (int i = 0; i < codes.size(); ++i)
        fees.append({i + 1, codes.at(i), QStringLiteral("项目") + codes.at(i)});
    return fees;
}

// Types `text` as a user would: each character goes to whichever control has the
// focus, and the keystrokes the handlers queue are delivered before the next one.
void typeAsUser(const QString &text)
{
    // The focus widget is asked for anew per character because a search moves the focus: of "ab"
    // typed into the box, "a" goes to the box and "b" to the grid.
    for (const QChar character : text) {
        typing::typeText(QApplication::focusWidget(), QString(character));
        deliverQueuedKeys();
    }
}

// Puts only the focus into the box and leaves its text alone, so the characters add to what is
// there. With an empty text it just moves the focus.
void typeIntoBox(const QString &text)
{
    searchBox()->setFocus();
    typeAsUser(text);
}

// The row the search stands on: the grid's current row and MainRst's position agree.
int searchRow()
{
    // The -1 for a disagreement equals no row number, nor the 0 that rowOfCode returns for an
    // unknown code, so a comparison with either fails.
    const int position = list().MainRst.absolutePosition();
    return position == grid()->row() ? position : -1;
}

// The text of the failure that any use of a closed record set raises.
QString closedRecordSetFailure()
{
    // Never opened, so the call below has to throw. If it did not, the empty string returned at
    // the end would be caught by the caller's check that the text is not empty.
    ado::Recordset closed;
    try {
        closed.recordCount();
    } catch (const ado::Error &error) {
        return error.message();
    }
    return QString();
}

// More items than the grid shows at once, codes K00 to K59 in rows 1 to 60.
QList<Fee> scrollingFees()
{
    // The number is padded to two digits so that code order is number order: i = 7 gives "K07" in
    // row 8. Unpadded, "K10" would sort before "K7".
    QList<Fee> fees;
    for (int i = 0; i < 60; ++i)
        fees.append({i + 1, QStringLiteral("K%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("项目%1").arg(i)});
    return fees;
}

// Whether the whole of a data row shows in the grid.
bool rowInView(int row)
{
    // The grid counts its header as row 0 while the model starts at the first data row, hence row
    // - 1. The rectangle is in viewport pixels and bottom() is its last pixel: a cell from 180 to
    // 199 fits a viewport 200 high, one from 190 to 209 is cut off and does not count.
    const QRect cell = grid()->visualRect(grid()->model()->index(row - 1, listcolumns::Code));
    return cell.top() >= 0 && cell.bottom() < grid()->viewport()->height();
}

} // namespace

class TestCodeSearch : public SharedStateFixture {
    Q_OBJECT

private slots:
    void typedTextFindsFirstCode_data();
    void typedTextFindsFirstCode();
    void failedSearchStartsAgainFromFirst_data() { testdb::addBackendColumn(); }
    void failedSearchStartsAgainFromFirst();
    void shorteningKeepsRowGoingBackFindsNothing_data() { testdb::addBackendColumn(); }
    void shorteningKeepsRowGoingBackFindsNothing();
    void controlCharacterOnGridEmptiesBox_data();
    void controlCharacterOnGridEmptiesBox();
    void clickedRowIsNoSearchPosition_data() { testdb::addBackendColumn(); }
    void clickedRowIsNoSearchPosition();
    void blankOrStarGoesToFirstRow_data();
    void blankOrStarGoesToFirstRow();
    void searchBringsItsRowIntoView_data();
    void searchBringsItsRowIntoView();
    void keysThatTypeNoCharacterLeaveSearch_data();
    void keysThatTypeNoCharacterLeaveSearch();
    void emptyListOnlyUpperCases_data() { testdb::addBackendColumn(); }
    void emptyListOnlyUpperCases();
    void failureDuringSearchIsShownOnce();
    void fullWidthLettersFoldWhereverTheyComeFrom_data();
    void fullWidthLettersFoldWhereverTheyComeFrom();
    void refillEmptiesBoxWithoutSearching_data();
    void refillEmptiesBoxWithoutSearching();
};

void TestCodeSearch::typedTextFindsFirstCode_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("typed"); // the first character into the box, the rest where the focus is
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("foundCode"); // empty: nothing found, row 1
    QTest::addColumn<int>("lastKeystrokes");
    const struct {
        const char *name, *typed, *boxText, *foundCode;
        int lastKeystrokes;
    } cases[] = {
        {"first character after opening", "b", "B", "B", 2},
        {"A then B", "aB", "AB", "AB", 1},
        {"lower case on the grid", "abc", "ABC", "ABC", 1},
        {"capital into the box", "C", "C", "CX", 1},
        {"quote", "A'", "A'", "A'B", 1},
        {"percent", "A%", "A%", "A%C", 1},
        {"underscore", "A_", "A_", "A_D", 1},
        {"question mark", "A?", "A?", "A?E", 1},
        {"bracket", "A[", "A[", "A[F", 1},
        {"star after a letter", "A*", "A*", "A*G", 1},
        {"percent is no wildcard", "A%B", "", "", 2},
        {"underscore is no wildcard", "A_B", "", "", 2},
        {"trailing space is trimmed", "AB ", "AB ", "AB", 1},
        {"no code begins so", "AZ", "", "", 2},
        // Full-width letters, as an input method in full-width mode types them, are
        // folded to ASCII before they are upper-cased, as the input code generator folds them.
        {"full-width small letters", "ｃｘ", "CX", "CX", 1},
        {"full-width capitals", "ＡＢ", "AB", "AB", 1},
        {"full-width on the grid after ASCII", "aｂｃ", "ABC", "ABC", 1},
        {"full-width letter last into the box", "ｃ", "C", "CX", 2},
    };
    for (const auto &c : cases)
        for (const testdb::BackendRow &row : testdb::backendRows())
            row(c.name) << QString::fromUtf8(c.typed) << QString::fromUtf8(c.boxText) << QString::fromUtf8(c.foundCode)
                        << c.lastKeystrokes;
}

void TestCodeSearch::typedTextFindsFirstCode()
{
    QFETCH(Backend, backend);
    QFETCH(QString, typed);
    QFETCH(QString, boxText);
    QFETCH(QString, foundCode);
    QFETCH(int, lastKeystrokes);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([&] {
        KeystrokeCounter keystrokes;
        // All but the last character are typed first and their keystrokes thrown away, so the
        // count below belongs to the last character alone. For "b" nothing precedes it, and this
        // call only focuses the box.
        typeIntoBox(typed.chopped(1));
        keystrokes.take();
        typeAsUser(typed.right(1));
        QCOMPARE(searchBox()->text(), boxText);
        // A search without a match ends on row 1 with an emptied box: "A%" stands on A%C, then
        // "A%B" matches no code, though with % as a wildcard it would match A'B.
        QCOMPARE(searchRow(), foundCode.isEmpty() ? 1 : rowOfCode(foundCode));
        QCOMPARE(grid()->textMatrix(grid()->row(), listcolumns::Code),
                 foundCode.isEmpty() ? QStringLiteral("A%C") : foundCode);
        QCOMPARE(focusName(), QStringLiteral("Grid"));
        // One Left is expected for a plain hit, two when a lower-case letter goes into the box
        // ("b") or when nothing is found ("AZ").
        QCOMPARE(keystrokes.take(), QList<Qt::Key>(lastKeystrokes, Qt::Key_Left));
    }));
}

void TestCodeSearch::failedSearchStartsAgainFromFirst()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([] {
        typeIntoBox(QStringLiteral("cx"));
        QCOMPARE(searchRow(), rowOfCode("CX"));
        // "CXQ" begins no code. CX is the last row, so "AB" in row 7 can be found afterwards only
        // if the failure has also put the record set back to the first record.
        typeAsUser(QStringLiteral("Q"));
        QCOMPARE(searchBox()->text(), QString());
        QCOMPARE(searchRow(), 1);
        typeAsUser(QStringLiteral("ab"));
        QCOMPARE(searchBox()->text(), QStringLiteral("AB"));
        QCOMPARE(searchRow(), rowOfCode("AB"));
    }));
}

// Deleting in the box: "AB" becomes "A", which the current record still begins
// with although earlier ones do too; then "AA" lies before it and is not found.
void TestCodeSearch::shorteningKeepsRowGoingBackFindsNothing()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([] {
        typeIntoBox(QStringLiteral("AB"));
        const int abRow = rowOfCode("AB");
        QCOMPARE(searchRow(), abRow);
        // The click brings the focus back from the grid to the box but may put the cursor anywhere
        // in the text; End makes sure that Backspace removes the "B".
        QTest::mouseClick(searchBox(), Qt::LeftButton);
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
        QTest::keyClick(searchBox(), Qt::Key_End);
        QTest::keyClick(searchBox(), Qt::Key_Backspace);
        deliverQueuedKeys();
        QCOMPARE(searchBox()->text(), QStringLiteral("A"));
        // The search looks at the current record before moving on: AB in row 7 still begins with
        // "A", so it stays there instead of going to A%C in row 1.
        QCOMPARE(searchRow(), abRow);
        // Searching runs forward only. AA stands in row 6, just before the current row 7, so "AA"
        // counts as not found although the code exists.
        typeAsUser(QStringLiteral("A"));
        QCOMPARE(searchBox()->text(), QString());
        QCOMPARE(searchRow(), 1);
    }));
}

void TestCodeSearch::controlCharacterOnGridEmptiesBox_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("key");
    const std::pair<const char *, int> keys[] = {{"backspace", Qt::Key_Backspace},
                                                 {"enter", Qt::Key_Return},
                                                 {"keypad enter", Qt::Key_Enter}};
    for (const auto &[name, key] : keys)
        for (const testdb::BackendRow &row : testdb::backendRows())
            row(name) << key;
}

void TestCodeSearch::controlCharacterOnGridEmptiesBox()
{
    QFETCH(Backend, backend);
    QFETCH(int, key);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([&] {
        typeIntoBox(QStringLiteral("AB"));
        QCOMPARE(focusName(), QStringLiteral("Grid"));
        // The key goes to the grid, not the box, so Backspace does not shorten "AB" to "A": it
        // ends the search like a character that matches nothing.
        QTest::keyClick(grid(), Qt::Key(key));
        deliverQueuedKeys();
        QCOMPARE(searchBox()->text(), QString());
        QCOMPARE(searchRow(), 1);
        // Return and Enter on the grid must not close the window either.
        QVERIFY(list().isVisible());
    }));
}

void TestCodeSearch::clickedRowIsNoSearchPosition()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([] {
        typeIntoBox(QStringLiteral("A"));
        QCOMPARE(searchRow(), 1);
        const int clicked = rowOfCode("A_D");
        // Clicking moves the grid's row to 11 but is not expected to move the record set, so the
        // next line compares the grid's row alone instead of using searchRow.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, nameCellCenter(clicked));
        QCOMPARE(grid()->row(), clicked);
        typeAsUser(QStringLiteral("B"));
        QCOMPARE(searchBox()->text(), QStringLiteral("AB"));
        // AB in row 7 lies before the clicked row 11. A search starting from the click would have
        // missed it and emptied the box.
        QCOMPARE(searchRow(), rowOfCode("AB"));
    }));
}

void TestCodeSearch::blankOrStarGoesToFirstRow_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("typed"); // into the emptied box; "" just empties it
    // The quotes in the row names keep entries that differ only in spaces apart in the test
    // output.
    for (const char *typed : {"", "*", " * ", "  ", "* "})
        for (const testdb::BackendRow &row : testdb::backendRows())
            row(QStringLiteral("'%1'").arg(QLatin1String(typed))) << QString::fromLatin1(typed);
}

void TestCodeSearch::blankOrStarGoesToFirstRow()
{
    QFETCH(Backend, backend);
    QFETCH(QString, typed);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([&] {
        // Starts from the last row, so that ending on row 1 proves a move.
        typeIntoBox(QStringLiteral("CX"));
        QCOMPARE(searchRow(), rowOfCode("CX"));
        searchBox()->setFocus();
        searchBox()->selectAll();
        QTest::keyClick(searchBox(), Qt::Key_Backspace);
        deliverQueuedKeys();
        typeAsUser(typed);
        // The text stays as typed, spaces included. No code begins with a star or a space, so an
        // ordinary search would have failed and emptied the box.
        QCOMPARE(searchBox()->text(), typed);
        QCOMPARE(searchRow(), 1);
        QCOMPARE(focusName(), QStringLiteral("Grid"));
    }));
}

void TestCodeSearch::searchBringsItsRowIntoView_data()
{
    QTest::addColumn<QString>("before"); // typed before the grid is scrolled away
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("row");
    QTest::newRow("first row, already current") << QString() << QStringLiteral("k") << 1;
    // "K4" already finds K40 in row 41, and "K40" stays on it. In the next case "K" stands on row
    // 1 and "K3" moves to K30 in row 31.
    QTest::newRow("a found row found again") << QStringLiteral("K4") << QStringLiteral("0") << 41;
    QTest::newRow("another row") << QStringLiteral("K") << QStringLiteral("3") << 31;
}

// The grid scrolled away from its current row, as by the mouse wheel: the search
// brings the row it lands on into view, also when that row was current already.
void TestCodeSearch::searchBringsItsRowIntoView()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, row);
    auto connection = testdb::freshMainConn(Backend::Sqlite, scrollingFees());
    QVERIFY(withList([&] {
        typeIntoBox(before);
        QScrollBar *scrollBar = grid()->verticalScrollBar();
        // If all rows fitted, nothing could be scrolled away and the test would prove nothing.
        QVERIFY(scrollBar->maximum() > 0);
        // Scrolls to whichever end is away from the current row: down when row 1 shows, up when
        // the search for "K4" has already brought row 41 into view. The check after it confirms
        // that the target row is really hidden.
        scrollBar->setValue(rowInView(1) ? scrollBar->maximum() : 0);
        QVERIFY(!rowInView(row));
        typeAsUser(after);
        QCOMPARE(searchRow(), row);
        QVERIFY(rowInView(row));
    }));
}

void TestCodeSearch::keysThatTypeNoCharacterLeaveSearch_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text"); // as an X keyboard gives it
    QTest::newRow("delete") << int(Qt::Key_Delete) << Qt::KeyboardModifiers() << QStringLiteral("\x7f");
    QTest::newRow("alt and a letter that is no access key")
        << int(Qt::Key_X) << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("x");
}

void TestCodeSearch::keysThatTypeNoCharacterLeaveSearch()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    auto connection = testdb::freshMainConn(Backend::Sqlite, searchFees());
    QVERIFY(withList([&] {
        typeIntoBox(QStringLiteral("AB"));
        QCOMPARE(focusName(), QStringLiteral("Grid"));
        // sendKeyEvent takes the text explicitly, so the grid receives a key that carries a
        // character and must still ignore it. Had it counted as typed, "ABX" would match nothing
        // and empty the box.
        QTest::sendKeyEvent(QTest::Click, grid(), Qt::Key(key), text, modifiers);
        deliverQueuedKeys();
        QCOMPARE(searchBox()->text(), QStringLiteral("AB"));
        QCOMPARE(searchRow(), rowOfCode("AB"));
        QVERIFY(list().isVisible());
    }));
}

void TestCodeSearch::emptyListOnlyUpperCases()
{
    QFETCH(Backend, backend);
    auto connection = testdb::freshMainConn(backend);
    QVERIFY(withList([] {
        // Created inside the body, after withList has delivered the Left from filling the grid, so
        // that one is not counted.
        KeystrokeCounter keystrokes;
        typeIntoBox(QStringLiteral("ab*"));
        QCOMPARE(searchBox()->text(), QStringLiteral("AB*"));
        // With no records there is no search to move the focus, so all three characters went into
        // the box, and no keystroke was queued.
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
        QCOMPARE(grid()->row(), 1);
        QVERIFY(list().MainRst.eof());
        QCOMPARE(keystrokes.take(), QList<Qt::Key>());
    }));
}

// A record-set failure during a search (its record set closed under it) is shown
// once, with its own text, and the window goes on working.
void TestCodeSearch::failureDuringSearchIsShownOnce()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, searchFees());
    // Exists before the window opens, so it is in place when the failure is reported during the
    // search.
    const msgprompts::Prompts prompts;
    QVERIFY(withList([&] {
        // Closes the record set behind the window's back, so the next typed character makes the
        // search fail.
        list().MainRst.close();
        typeIntoBox(QStringLiteral("a"));
        QCOMPARE(prompts.seen().size(), 1);
        QCOMPARE(prompts.seen().first().title, QStringLiteral("错误提示"));
        QCOMPARE(prompts.seen().first().text, closedRecordSetFailure());
        QVERIFY(!prompts.seen().first().text.isEmpty());
        QCOMPARE(searchBox()->text(), QStringLiteral("A"));
        QVERIFY(list().isVisible());
        // Reopens the list's record set by hand, since the search needs an open one. "B" then
        // extends the remaining "A" to "AB", and the count of prompts must still be 1.
        QVERIFY_NO_ADO_ERROR(
            list().MainRst.open(feestore::ListQuery, MdlTariff::MainConn(), ado::adOpenStatic, ado::adLockReadOnly));
        typeIntoBox(QStringLiteral("B"));
        QCOMPARE(searchRow(), rowOfCode("AB"));
        QCOMPARE(prompts.seen().size(), 1);
    }));
}

void TestCodeSearch::fullWidthLettersFoldWhereverTheyComeFrom_data()
{
    QTest::addColumn<std::function<void(const QString &)>>("enter");
    const auto commit = [](QWidget *target, const QString &text) {
        target->setFocus();
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(target, &event);
        deliverQueuedKeys();
    };
    QTest::newRow("pasted into the box") << std::function<void(const QString &)>([](const QString &text) {
        searchBox()->setFocus();
        searchBox()->insert(text);
        deliverQueuedKeys();
    });
    QTest::newRow("an input method into the box")
        << std::function<void(const QString &)>([commit](const QString &text) { commit(searchBox(), text); });
    QTest::newRow("an input method on the grid")
        << std::function<void(const QString &)>([commit](const QString &text) { commit(grid(), text); });
}

void TestCodeSearch::fullWidthLettersFoldWhereverTheyComeFrom()
{
    QFETCH(std::function<void(const QString &)>, enter);
    auto connection = testdb::freshMainConn(Backend::Sqlite, searchFees());
    QVERIFY(withList([&] {
        enter(QStringLiteral("ｃｘ"));
        QCOMPARE(searchBox()->text(), QStringLiteral("CX"));
        QCOMPARE(searchRow(), rowOfCode("CX"));
        QCOMPARE(focusName(), QStringLiteral("Grid"));
        QVERIFY(grid()->testAttribute(Qt::WA_InputMethodEnabled)); // an input method can type there
    }));
}

void TestCodeSearch::refillEmptiesBoxWithoutSearching_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<std::function<void()>>("refill");
    const std::pair<const char *, std::function<void()>> refills[] = {
        {"F5", [] { QTest::keyClick(&list(), Qt::Key_F5); }},
        {"refresh after a save", [] { QVERIFY(list().RefreshList()); }},
    };
    for (const testdb::BackendRow &row : testdb::backendRows())
        for (const auto &[name, refill] : refills)
            row(name) << refill;
}

// "AB" stays in the box until the list is filled again; then the box is empty, the
// focus stays where it was and only the fill's own keystroke is queued. "c" typed
// next is a new search: it finds CX, where the old text would have gone on to ABC.
void TestCodeSearch::refillEmptiesBoxWithoutSearching()
{
    QFETCH(Backend, backend);
    QFETCH(std::function<void()>, refill);
    auto connection = testdb::freshMainConn(backend, searchFees());
    QVERIFY(withList([&] {
        typeIntoBox(QStringLiteral("AB"));
        QCOMPARE(searchRow(), rowOfCode("AB"));
        searchBox()->setFocus();
        searchBox()->end(false);
        KeystrokeCounter keystrokes;
        refill();
        QCOMPARE(searchBox()->text(), QString());
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
        QCOMPARE(keystrokes.take(), QList<Qt::Key>{Qt::Key_Left});
        deliverQueuedKeys();
        typeAsUser(QStringLiteral("c"));
        QCOMPARE(searchBox()->text(), QStringLiteral("C"));
        QCOMPARE(searchRow(), rowOfCode("CX"));
    }));
}

// A Q_OBJECT class defined in a source file needs its generated meta-object code included after
// it, as done below.
QTEST_MAIN(TestCodeSearch)
#include "tst_codesearch.moc"
