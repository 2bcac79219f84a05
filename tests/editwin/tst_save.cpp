#include "data/entrytext.h"
#include "editorwindows.h"
#include "flakyconnection.h"
#include "forms/window.h"
#include "schema.h"
#include "sharedstate.h"

#include <QClipboard>

using namespace editorwindows;
using testdb::Backend;

namespace {

// What a test types into the boxes; a null code keeps the generated one, an empty
// one empties the box.
struct Entry {
    // Left null or empty, the name is still handled by fill(), which presses Backspace in its box.
    QString name;
    // Null and empty differ here: {} is null and leaves the code box untouched, while
    // QStringLiteral("") is empty but not null, so fill() clears the box.
    QString code;
    QString unit = QStringLiteral("次");
    // The defaults are valid prices, so a test about names or units can leave them out: {name, {},
    // unit} is saved with the prices 2 and 3.
    QString price = QStringLiteral("2");
    QString standard = QStringLiteral("3");
    // An empty description is not pasted, so the description box stays as it was.
    QString description = QString();
};

// Replaces a box's text by key strokes, so that the editor sees the same events as from a user. It
// relies on the box gaining the focus: a box that has it already gets no new focus event, hence no
// fresh selection, and the text would go in at the cursor.
void typeOver(forms::TextBox *box, const QString &text)
{
    box->setFocus(); // selects the whole text
    // Typing an empty string would send no key at all and leave the old text standing. Backspace
    // removes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        typing::typeText(box, text);
}

// Types each field of `entry` the way a user does; the description is pasted, line
// breaks and all.
void fill(const Entry &entry)
{
    // The name goes first because the code is generated from it. A code given in the entry is then
    // typed over the generated one, as with "gh01" in storedValues_data().
    typeOver(box("txtName"), entry.name);
    if (!entry.code.isNull())
        typeOver(box("txtPinyin"), entry.code);
    typeOver(box("txtUnit"), entry.unit);
    typeOver(box("txtPrice"), entry.price);
    typeOver(box("TxtBZPrice"), entry.standard);
    if (!entry.description.isEmpty()) {
        explainBox()->setFocus();
        // Selecting everything makes the paste replace the old description instead of adding to
        // it. The clipboard must be filled before Ctrl+V is sent, and it keeps the entry's text
        // afterwards.
        explainBox()->selectAll();
        QApplication::clipboard()->setText(entry.description);
        QTest::keyClick(explainBox(), Qt::Key_V, Qt::ControlModifier);
    }
}

// Saves with the mouse. The click is delivered before this returns, message boxes included, so
// callers check the result at once without waiting. The button must be enabled, since a disabled
// one ignores the click.
void clickSave()
{
    QTest::mouseClick(button("cmdOK"), Qt::LeftButton);
}

// Returns the six editor texts in a fixed order, the description last. Tests compare a list taken
// before the save with one taken after it, or with six empty strings for a cleared editor. Null
// and empty strings compare equal here.
QStringList boxTexts()
{
    QStringList texts;
    for (const char *name : {"txtName", "txtPinyin", "txtUnit", "txtPrice", "TxtBZPrice"})
        texts.append(box(name)->text());
    texts.append(explainBox()->text());
    return texts;
}

// Reads one column of the row with this FYID. A column name cannot be a bound parameter, so it is
// put into the statement's text and must be a plain literal from the test. The identifier is
// bound.
QVariant column(ado::_Connection *connection, const char *name, int id)
{
    return testdb::scalar(connection, QStringLiteral("select %1 from ZK_FYXX where FYID=?").arg(QLatin1String(name)),
                          {id});
}

// Counts the stored items, hidden ones included. The standard data holds 3 rows, so 3 after a test
// means nothing was added and 4 means one new item.
int feeCount(ado::_Connection *connection)
{
    return testdb::countRows(connection, QStringLiteral("ZK_FYXX"));
}

// Compares all parts of a message box, and expects the first button as the default in every case.
// A failing QCOMPARE leaves only this function: the test is marked as failed, but the caller runs
// on with its next line. The same holds for the lambdas passed to withEditor.
void verifyPrompt(const forms::MsgPrompt &prompt, const QString &text, const QString &title, forms::MsgIcon icon,
                  forms::MsgButtons buttons = forms::MsgButtons::Ok)
{
    QCOMPARE(prompt.text, text);
    QCOMPARE(prompt.title, title);
    QCOMPARE(prompt.icon, icon);
    QCOMPARE(prompt.buttons, buttons);
    QCOMPARE(prompt.defaultButton, forms::MsgDefault::First);
}

} // namespace

// Lets QFETCH and addColumn carry the type in a QVariant. The macro specialises a Qt template and
// so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(ado::Failure)

class TestSave : public SharedStateFixture {
    Q_OBJECT

private slots:
    void checksStopTheSave_data();
    void checksStopTheSave();
    void accessKeyCheckSelectsTheBox();
    void typingAfterARefusalReplacesTheText();
    void answeringNoWritesNothing_data();
    void answeringNoWritesNothing();
    void duplicates_data();
    void duplicates();
    void storedValues_data();
    void storedValues();
    void addModeStaysOpenForTheNextItem_data();
    void addModeStaysOpenForTheNextItem();
    void editModeClosesWithoutAsking_data();
    void editModeClosesWithoutAsking();
    void storedLineBreaksSurviveAnEdit_data();
    void storedLineBreaksSurviveAnEdit();
    void failuresAreReported_data();
    void failuresAreReported();
    void failedRefreshKeepsTheWrite_data();
    void failedRefreshKeepsTheWrite();
    void lostConnectionIsToldAsSuch_data();
    void lostConnectionIsToldAsSuch();
    void anotherClerksChangeIsNotOverwritten_data();
    void anotherClerksChangeIsNotOverwritten();
    void uniqueRefusalsAreTriedAgain_data();
    void uniqueRefusalsAreTriedAgain();
    void twoClientsNeverShareAnIdentifier_data();
    void twoClientsNeverShareAnIdentifier();
    void refusalCauseGoesToTheLog();
};

// The rows fix the order of the checks: name, code, price, standard price. Rows with two bad
// fields expect the message of the earlier one only, so a blank name with the price "abc" is told
// about the name.
void TestSave::checksStopTheSave_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focusedBox");
    const QString nameMessage = QStringLiteral("费用名称不能为空!");
    const QString codeMessage = QStringLiteral("输入码不能为空!");
    const QString priceMessage = QStringLiteral("价格必须是数字");
    const QString standardMessage = QStringLiteral("标准价格必须是数字");
    // Builds an entry from the four checked fields. The unit keeps its default, so it is never the
    // reason for a refusal here.
    const auto entry = [](const QString &name, const QString &code, const QString &price, const QString &standard) {
        Entry e;
        e.name = name;
        e.code = code;
        e.price = price;
        e.standard = standard;
        return e;
    };
    const QString gh = QStringLiteral("挂号费");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        // row(name) has already filled the backend column, so the values streamed here start with
        // the second column, the entry.
        const auto add = [&](const char *name, const Entry &e, const QString &message, const char *focus) {
            row(name) << e << message << QString::fromLatin1(focus);
        };
        add("name of spaces only", entry(QStringLiteral("   "), {}, "1", "1"), nameMessage, "txtName");
        add("blank name and bad price: the name only", entry({}, {}, "abc", "1"), nameMessage, "txtName");
        // The empty but non-null code makes fill() clear the box. With {} the code generated from
        // 挂号费 would stay and the check would pass.
        add("code box emptied", entry(gh, QStringLiteral(""), "1", "1"), codeMessage, "txtPinyin");
        // Nothing is typed into the code box here. The name passes its own check, but no code can
        // be generated from "+-", so the code check is the one that fails.
        add("name giving no code", entry(QStringLiteral("+-"), {}, "1", "1"), codeMessage, "txtPinyin");
        add("empty price", entry(gh, {}, {}, "1"), priceMessage, "txtPrice");
        add("price with digit grouping", entry(gh, {}, "1,000", "1"), priceMessage, "txtPrice");
        add("price with a currency sign", entry(gh, {}, "￥5", "1"), priceMessage, "txtPrice");
        add("price with letters after it", entry(gh, {}, "12abc", "1"), priceMessage, "txtPrice");
        add("bad price and bad standard price: the price only", entry(gh, {}, "x", "y"), priceMessage, "txtPrice");
        // The price is valid in these last rows, because the standard price is checked only after
        // the price has passed.
        add("empty standard price", entry(gh, {}, "1", {}), standardMessage, "TxtBZPrice");
        add("hexadecimal standard price", entry(gh, {}, "1", "&H1F"), standardMessage, "TxtBZPrice");
    }
}

// One message for the first failing check, the focus in its box with the text
// selected, nothing written, and the window as dirty as before.
void TestSave::checksStopTheSave()
{
    QFETCH(Entry, entry);
    QFETCH(QString, message);
    QFETCH(QString, focusedBox);
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    withAddEditor([&] {
        fill(entry);
        // Taken after filling, so it also holds the code generated from the name. The refused save
        // must leave all six texts as they are.
        const QStringList typed = boxTexts();
        clickSave();
        // The confirm question is missing from the list: the checks run before the user is asked.
        QCOMPARE(prompts.texts(), QStringList{message});
        // "Price" occurs in both txtPrice and TxtBZPrice but in neither txtName nor txtPinyin. It
        // therefore splits the two kinds of message: price errors have their own title and no
        // icon, the others the information title and icon.
        const bool aboutPrices = focusedBox.contains(QStringLiteral("Price"));
        verifyPrompt(prompts.seen().first(), message,
                     aboutPrices ? QStringLiteral("错误提示!") : QStringLiteral("提示信息!"),
                     aboutPrices ? forms::MsgIcon::None : forms::MsgIcon::Information);
        QCOMPARE(focusName(), focusedBox);
        forms::TextBox *focused = box(qPrintable(focusedBox));
        // Also holds for an emptied box, where both texts are empty.
        QCOMPARE(focused->selectedText(), focused->text());
        QCOMPARE(boxTexts(), typed);
        // The save button is enabled only while there are unsaved changes, so this shows that the
        // refusal did not mark the entry as saved.
        QVERIFY(button("cmdOK")->isEnabled());
        QVERIFY(editor().isVisible());
    });
    QCOMPARE(feeCount(m_connection.get()), 3);
}

// Saving with the button's access key while the failing box has the focus: the
// focus goes to the button and back, so the box's text ends up selected as well.
void TestSave::accessKeyCheckSelectsTheBox()
{
    m_connection = openDatabase(Backend::Sqlite);
    Prompts prompts;
    withAddEditor([&] {
        Entry entry;
        entry.name = QStringLiteral("挂号费");
        entry.price = QStringLiteral("1");
        entry.standard = QStringLiteral("12abc");
        fill(entry);
        forms::TextBox *standard = box("TxtBZPrice");
        // Putting the cursor after "12" drops any selection. The full selection found at the end
        // can then only come from the refused save.
        standard->setCursorPosition(2);
        QCOMPARE(focusName(), QStringLiteral("TxtBZPrice"));
        QTest::keyClick(standard, Qt::Key_A, Qt::AltModifier); // 添加(&A)
        // The click from an access key may arrive after the key press has returned, so the prompts
        // are polled here instead of compared once.
        QTRY_COMPARE(prompts.texts(), QStringList{QStringLiteral("标准价格必须是数字")});
        QCOMPARE(focusName(), QStringLiteral("TxtBZPrice"));
        QCOMPARE(standard->selectedText(), standard->text());
    });
    QCOMPARE(feeCount(m_connection.get()), 3);
}

// On a desktop the message box deactivates the editor, and the refused box gets its
// focus back only when the editor is active again: that return selects its text too.
void TestSave::typingAfterARefusalReplacesTheText()
{
    m_connection = openDatabase(Backend::Sqlite);
    Prompts prompts;
    // Runs while the message is up and takes the keyboard from the editor, as a real message box
    // would on a desktop.
    prompts.onPrompt(QStringLiteral("价格必须是数字"), [] { typing::passKeyboardAway(&editor()); });
    withAddEditor([&] {
        Entry entry;
        entry.name = QStringLiteral("挂号费");
        entry.price = QStringLiteral("1,000");
        fill(entry);
        clickSave();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("价格必须是数字")});
        // The focus goes back to the refused box only with this activation, so the checks on focus
        // and typing have to follow it.
        QVERIFY(typing::activateAgain(&editor()));
        QCOMPARE(focusName(), QStringLiteral("txtPrice"));
        // Typed without typeOver(), which would set the focus itself. If the returning focus had
        // not selected "1,000", the 7 would be added to the old text instead of replacing it.
        typing::typeText(box("txtPrice"), QStringLiteral("7"));
        QCOMPARE(box("txtPrice")->text(), QStringLiteral("7"));
    });
}

void TestSave::answeringNoWritesNothing_data()
{
    testdb::addBackendColumn();
}

// The entry duplicates 血常规: a No comes before the duplicate check, which never runs.
void TestSave::answeringNoWritesNothing()
{
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    // Has to be set before the click, as the question is answered during it. The tests that set no
    // answer get their entry saved, so No must be asked for.
    prompts.answer(ConfirmText, forms::MsgAnswer::No);
    withAddEditor([&] {
        fill({QStringLiteral("血常规"), {}, QStringLiteral("次")});
        const QStringList typed = boxTexts();
        clickSave();
        // A duplicate check that had run would have added its warning as a second text.
        QCOMPARE(prompts.texts(), QStringList{ConfirmText});
        verifyPrompt(prompts.seen().first(), ConfirmText, QStringLiteral("保存提示!"), forms::MsgIcon::Information,
                     forms::MsgButtons::YesNo);
        QCOMPARE(boxTexts(), typed);
        QVERIFY(button("cmdOK")->isEnabled());
        QVERIFY(editor().isVisible());
    });
    QCOMPARE(feeCount(m_connection.get()), 3);
}

// Two items are duplicates when both the trimmed name and the unit agree. An edited item is not
// compared with itself, and hidden items count. {} gives a null string, which stands for add mode,
// an untouched box or an accepted save, depending on the column.
void TestSave::duplicates_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("edited");    // empty: add mode
    QTest::addColumn<QString>("name");      // typed over the name; null keeps it
    QTest::addColumn<QString>("unit");      // typed over the unit; null keeps it
    QTest::addColumn<QString>("refusedAs"); // the name in the warning; null: saved
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        const auto add = [&](const char *name, const QString &edited, const QString &typedName, const QString &unit,
                             const QString &refusedAs) { row(name) << edited << typedName << unit << refusedAs; };
        add("add: same trimmed name and unit", {}, QStringLiteral(" 血常规 "), QStringLiteral(" 次"),
            QStringLiteral("血常规"));
        // 血常规 is stored with the unit 次, so under 项 it counts as a new item and is saved.
        add("add: same name, other unit", {}, QStringLiteral("血常规"), QStringLiteral("项"), {});
        add("add: a hidden item counts", {}, QStringLiteral("检查"), QStringLiteral("项"), QStringLiteral("检查"));
        add("edit: own name and unit", QStringLiteral("血常规"), {}, {}, {});
        // Only the name is typed over. The unit kept from 挂号 is the same as that of 血常规, which
        // makes the pair a duplicate.
        add("edit: another item's name and unit", QStringLiteral("挂号"), QStringLiteral("血常规"), {},
            QStringLiteral("血常规"));
    }
}

void TestSave::duplicates()
{
    QFETCH(QString, edited);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, refusedAs);
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    const bool refused = !refusedAs.isNull();
    withEditor(edited, [&] {
        if (!name.isNull())
            typeOver(box("txtName"), name);
        if (!unit.isNull())
            typeOver(box("txtUnit"), unit);
        // The price 99 marks the entry: no standard item has it, so counting the rows with DJ=99
        // finds the written one in add and edit mode alike. It also gives the row that keeps its
        // own name and unit a change to save.
        typeOver(box("txtPrice"), QStringLiteral("99"));
        // A new item starts without a standard price and would be stopped by the price check. An
        // edited one brings its stored value.
        if (edited.isEmpty())
            typeOver(box("TxtBZPrice"), QStringLiteral("99"));
        clickSave();
        if (!refused) {
            QCOMPARE(prompts.texts(), QStringList{ConfirmText});
            // Leaves only the lambda. The counts after withEditor are still checked for a saved
            // entry.
            return;
        }
        const QString warning = QStringLiteral("费用 【%1】已经存在，请重新输入。").arg(refusedAs);
        // The question comes before the warning, so the duplicate check runs after the user has
        // agreed to save.
        QCOMPARE(prompts.texts(), (QStringList{ConfirmText, warning}));
        verifyPrompt(prompts.seen().last(), warning, QStringLiteral("警告!"), forms::MsgIcon::Warning);
        QVERIFY(editor().isVisible());
        QVERIFY(button("cmdOK")->isEnabled());
        QCOMPARE(box("txtPrice")->text(), QStringLiteral("99"));
    });
    const int written =
        testdb::scalar(m_connection.get(), QStringLiteral("select count(*) from ZK_FYXX where DJ=99")).toInt();
    QCOMPARE(written, refused ? 0 : 1);
    // The count becomes 4 only for an accepted add. An accepted edit changes a row in place, and a
    // refusal writes nothing.
    QCOMPARE(feeCount(m_connection.get()), refused || !edited.isEmpty() ? 3 : 4);
}

// Each row pairs what is typed with what must be stored. Names, units and prices lose their outer
// spaces, while the description keeps its spaces and line breaks exactly.
void TestSave::storedValues_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("price");
    QTest::addColumn<double>("standard");
    QTest::addColumn<QString>("description");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        // " 12.50 " is stored as 12.5 and "1e3" as 1000. The code is left null, so GHF is the one
        // generated from the name.
        row("blanks around a price, exponent, line breaks kept")
            << Entry{QStringLiteral(" 挂号费 "), {},
                     QStringLiteral(" 次 "),     QStringLiteral(" 12.50 "),
                     QStringLiteral("1e3"),      QStringLiteral(" 第一行 \n第二行\n")}
            << QStringLiteral("GHF") << 12.5 << 1000.0 << QStringLiteral("第一行 \n第二行\n");
        // Signs are accepted in both prices: "-0.5" stays negative and "+7" becomes 7. The typed
        // code "gh01" is stored in capitals, and a description of two line breaks is not treated
        // as empty.
        row("signs, typed code, description of line breaks")
            << Entry{QStringLiteral("挂号费"), QStringLiteral("gh01"), QStringLiteral("项"),
                     QStringLiteral("-0.5"),   QStringLiteral("+7"),   QStringLiteral("\n\n")}
            << QStringLiteral("GH01") << -0.5 << 7.0 << QStringLiteral("\n\n");
    }
}

// Texts trimmed of spaces only, prices as numbers, the next identifier, CKBZ from
// the table's default.
void TestSave::storedValues()
{
    QFETCH(Entry, entry);
    QFETCH(QString, code);
    QFETCH(double, price);
    QFETCH(double, standard);
    QFETCH(QString, description);
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    withAddEditor([&] {
        fill(entry);
        clickSave();
        QCOMPARE(prompts.texts(), QStringList{ConfirmText});
    });
    ado::_Connection *db = m_connection.get();
    QCOMPARE(feeCount(db), 4);
    // The highest identifier in the standard data is 8, so the new item is found under 9.
    QCOMPARE(column(db, "FYMC", 9).toString(), QStringLiteral("挂号费"));
    QCOMPARE(column(db, "FYDM", 9).toString(), code);
    QCOMPARE(column(db, "DW", 9).toString(), entrytext::trimSpaces(entry.unit));
    QCOMPARE(column(db, "DJ", 9).toDouble(), price);
    QCOMPARE(column(db, "BZJG", 9).toDouble(), standard);
    QCOMPARE(column(db, "SM", 9).toString(), description);
    // No box of the editor holds this column, so the new row has the default, 0.
    QCOMPARE(column(db, "CKBZ", 9).toInt(), 0);
}

void TestSave::addModeStaysOpenForTheNextItem_data()
{
    testdb::addBackendColumn();
}

// Two saves in one opening of the editor. The first must clear the boxes and refresh the list, and
// the second shows that the cleared editor works like a fresh one.
void TestSave::addModeStaysOpenForTheNextItem()
{
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    withAddEditor([&] {
        fill({QStringLiteral("挂号费"), {}, QStringLiteral("次"), QStringLiteral("4.5")});
        clickSave();
        QCOMPARE(prompts.texts(), QStringList{ConfirmText});
        QVERIFY(editor().isVisible());
        QCOMPARE(editor().windowTitle(), QStringLiteral("添加费用"));
        // The unit and the prices are cleared as well, not just the name and the code.
        QCOMPARE(boxTexts(), QStringList(6, QString()));
        // The cleared boxes count as unchanged, so there is nothing to save until the next typing.
        QVERIFY(!button("cmdOK")->isEnabled());
        QCOMPARE(focusName(), QStringLiteral("txtName"));
        QCOMPARE(forms::mousePointer(&editor()), forms::MousePointer::Default);
        // The list shows the item before the editor is clean again.
        const int row = listRowOf(QStringLiteral("挂号费"));
        QVERIFY(row > 0);
        QCOMPARE(frmTariff::instance().Grid->textMatrix(row, listcolumns::Price), QStringLiteral("4.5"));
        // The refresh puts the list back on its first row and does not follow the new item.
        QCOMPARE(frmTariff::instance().Grid->row(), 1);
        QCOMPARE(frmTariff::instance().MainRst.recordCount(), 4);

        // The same name as a stored item but with another unit, so the second save also passes the
        // duplicate check. It gets identifier 10, one above the item saved just before.
        fill({QStringLiteral("血常规"), {}, QStringLiteral("项")});
        clickSave();
        QVERIFY(listRowOf(QStringLiteral("血常规")) > 0);
        QCOMPARE(frmTariff::instance().MainRst.recordCount(), 5);
    });
    QCOMPARE(column(m_connection.get(), "FYMC", 9).toString(), QStringLiteral("挂号费"));
    QCOMPARE(column(m_connection.get(), "DW", 10).toString(), QStringLiteral("项"));
}

void TestSave::editModeClosesWithoutAsking_data()
{
    testdb::addBackendColumn();
}

// 检查 is hidden: the update keeps the mark, the identifier and the stored code.
void TestSave::editModeClosesWithoutAsking()
{
    // Only the price and the unit are typed. The other columns of row 8 are compared afterwards to
    // show that the update leaves them alone.
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    withEditor(QStringLiteral("检查"), [&] {
        typeOver(box("txtPrice"), QStringLiteral("31.25"));
        typeOver(box("txtUnit"), QStringLiteral("次"));
        clickSave();
        QCOMPARE(prompts.texts(), QStringList{ConfirmText});
        QVERIFY(!editor().isVisible());
        // The list already shows the new price when the editor has closed.
        const int row = listRowOf(QStringLiteral("检查"));
        QCOMPARE(frmTariff::instance().Grid->textMatrix(row, listcolumns::Price), QStringLiteral("31.25"));
        QCOMPARE(frmTariff::instance().Grid->row(), 1);
    });
    ado::_Connection *db = m_connection.get();
    QCOMPARE(feeCount(db), 3);
    QCOMPARE(column(db, "DJ", 8).toDouble(), 31.25);
    QCOMPARE(column(db, "DW", 8).toString(), QStringLiteral("次"));
    // The code is generated while a name is typed. The name is not touched here, so the stored JC
    // must come back unchanged.
    QCOMPARE(column(db, "FYDM", 8).toString(), QStringLiteral("JC"));
    QCOMPARE(column(db, "BZJG", 8).toDouble(), 35.0);
    QCOMPARE(column(db, "CKBZ", 8).toInt(), 1);
}

void TestSave::storedLineBreaksSurviveAnEdit_data()
{
    testdb::addBackendColumn();
}

// A description written with CR LF shows one line per break and is written back
// exactly as it was when only the price changes.
void TestSave::storedLineBreaksSurviveAnEdit()
{
    m_connection = openDatabase(testdb::currentBackend());
    const QString stored = QStringLiteral("空腹\r\n抽血\r\n");
    // Written straight into the row before the editor opens, so the CR LF pairs do not depend on
    // how the description box handles line breaks.
    m_connection->Execute(QStringLiteral("update ZK_FYXX set SM = ? where FYID = 8"), {stored});
    Prompts prompts;
    withEditor(QStringLiteral("检查"), [&] {
        // The text gives three blocks: 空腹, 抽血 and the empty one after the last break. Counting CR
        // and LF as separate breaks would give five.
        QCOMPARE(explainBox()->document()->blockCount(), 3);
        // Loading the description must not count as a change, even though the box may hold its
        // line breaks in another form than the table.
        QVERIFY(!button("cmdOK")->isEnabled());
        typeOver(box("txtPrice"), QStringLiteral("31.25"));
        clickSave();
        QVERIFY(!editor().isVisible());
    });
    QCOMPARE(column(m_connection.get(), "SM", 8).toString(), stored);
    QCOMPARE(column(m_connection.get(), "DJ", 8).toDouble(), 31.25);
}

// How the save is made to fail: the database refuses the insert, the list's identifier cell holds
// no number, or the session is ended on the server. It is separate from ado::Failure, which tells
// a FlakyConnection what to raise.
enum class Failure { RefusingTrigger, IdentifierNotANumber, ConnectionTerminated };
Q_DECLARE_METATYPE(Failure)

namespace {

// Makes each insert into ZK_FYXX fail with an error while updates still pass, so it suits add mode
// only. PostgreSQL needs a function for the trigger to call. It is created with "or replace"
// because dropRefusingTrigger() removes just the trigger and leaves the function behind.
void createRefusingTrigger(ado::_Connection *connection, Backend backend)
{
    if (backend == Backend::Sqlite) {
        connection->Execute(QStringLiteral(
            "create trigger refuse_fee before insert on ZK_FYXX begin select raise(abort, 'refused'); end"));
        return;
    }
    connection->Execute(QStringLiteral("create or replace function refuse_fee() returns trigger language plpgsql "
                                       "as $$ begin raise exception 'refused'; end $$"));
    connection->Execute(QStringLiteral(
        "create trigger refuse_fee before insert on ZK_FYXX for each row execute function refuse_fee()"));
}

// PostgreSQL names a trigger together with its table, while SQLite knows it by its name alone.
void dropRefusingTrigger(ado::_Connection *connection, Backend backend)
{
    connection->Execute(backend == Backend::Sqlite ? QStringLiteral("drop trigger refuse_fee")
                                                   : QStringLiteral("drop trigger refuse_fee on ZK_FYXX"));
}

// Whether the test database lets new sessions in. Set from a session of another
// database, so that it can let them in again.
void admitSessions(bool admitted)
{
    // The setting belongs to the database and outlives both this connection and the test. A call
    // with false therefore has to be followed by one with true, or later tests cannot connect. The
    // role used needs the right to update pg_database.
    ado::ConnectionTarget target = testdb::postgresTarget();
    const QString database = target.database;
    target.database = QStringLiteral("postgres");
    const ComPtr<ado::Connection> admin = ado::Connection::create();
    admin->open(target);
    admin->Execute(QStringLiteral("update pg_database set datallowconn = ? where datname = ?"), {admitted, database});
}

// Ends the connection's backend with no way back: the connection cannot open a new
// session until admitSessions(true).
void terminateConnection(ado::_Connection *victim)
{
    // Asked on the victim itself, since pg_backend_pid() gives the process of the session that
    // calls it.
    const QVariant pid = testdb::scalar(victim, QStringLiteral("select pg_backend_pid()"));
    // Must be opened before new sessions are shut out. Sessions that already exist are not
    // affected by that, so this one can still end the victim.
    const ComPtr<ado::Connection> other = testdb::sameDatabase(Backend::Postgres);
    admitSessions(false);
    testdb::scalar(other.get(), QStringLiteral("select pg_terminate_backend(?)"), {pid});
}

} // namespace

// waitCursorAtMessage tells how far the save had got. The trigger fails during the write, when the
// pointer is already the hourglass. The other two fail before it is set.
void TestSave::failuresAreReported_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<bool>("waitCursorAtMessage");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("write refused by a trigger") << Failure::RefusingTrigger << true;
        row("identifier not a number") << Failure::IdentifierNotANumber << false;
        // SQLite runs inside the program and has no server session to end.
        if (row.backend == Backend::Postgres)
            row("connection terminated") << Failure::ConnectionTerminated << false;
    }
}

// One message, the normal pointer afterwards, the entry left for another try.
void TestSave::failuresAreReported()
{
    QFETCH(Backend, backend);
    QFETCH(Failure, failure);
    QFETCH(bool, waitCursorAtMessage);
    m_connection = openDatabase(backend);
    ado::_Connection *db = m_connection.get();
    // A connection that cannot be opened again is told as lost, any other failure as a failed save.
    const bool lost = failure == Failure::ConnectionTerminated;
    const QString message = lost ? QStringLiteral("与数据库的连接已断开，数据未保存，请稍后再试。") : FailureText;
    Prompts prompts;
    forms::MousePointer pointerAtMessage = forms::MousePointer::Default;
    // The pointer is read while the message is up. After the click it is back to normal in every
    // case, so the difference would be lost.
    prompts.onPrompt(message, [&] { pointerAtMessage = forms::mousePointer(&editor()); });
    if (failure == Failure::RefusingTrigger)
        createRefusingTrigger(db, backend);
    // Ends the session when the question appears: the entry has been filled in and has passed its
    // checks, and the next statement of the save meets the broken connection.
    if (failure == Failure::ConnectionTerminated)
        prompts.onPrompt(ConfirmText, [db] { terminateConnection(db); });
    // The identifier case needs an edit, because a new item takes no identifier from the list.
    const bool addMode = failure != Failure::IdentifierNotANumber;
    // Overwrites the identifier in the list's current row. "5x" begins with the digit of the real
    // one, so it also shows that a partly numeric text is not read as 5.
    const auto breakTag = [] {
        frmTariff &list = frmTariff::instance();
        list.Grid->setTextMatrix(list.Grid->row(), listcolumns::Id, QStringLiteral("5x"));
    };
    withEditor(
        addMode ? QString() : QStringLiteral("挂号"),
        [&] {
            if (addMode)
                fill({QStringLiteral("挂号费"), {}, QStringLiteral("次"), QStringLiteral("6")});
            else
                typeOver(box("txtPrice"), QStringLiteral("6"));
            const QStringList typed = boxTexts();
            clickSave();
            QCOMPARE(prompts.texts(), (QStringList{ConfirmText, message}));
            verifyPrompt(prompts.seen().last(), message, QStringLiteral("错误提示"),
                         lost ? forms::MsgIcon::Warning : forms::MsgIcon::None);
            QCOMPARE(pointerAtMessage == forms::MousePointer::Hourglass, waitCursorAtMessage);
            QCOMPARE(forms::mousePointer(&editor()), forms::MousePointer::Default);
            QVERIFY(editor().isVisible());
            QCOMPARE(boxTexts(), typed);
            QVERIFY(button("cmdOK")->isEnabled());
            // Only the trigger can be taken away while the editor is open. The other two cases end
            // here.
            if (failure != Failure::RefusingTrigger)
                return;
            // With the cause gone, the same entry is saved by a second click without retyping. The
            // three prompts are those of both tries: question and failure, then the question
            // alone.
            dropRefusingTrigger(db, backend);
            clickSave();
            QCOMPARE(prompts.texts(), (QStringList{ConfirmText, FailureText, ConfirmText}));
        },
        addMode ? std::function<void()>() : breakTag);
    // Stands outside the lambda on purpose: a failed check in there leaves only the lambda, so the
    // database is opened to new sessions again in any case.
    if (failure == Failure::ConnectionTerminated) {
        admitSessions(true);
        return;
    }
    // A connection of its own sees only what has been committed, so a write left in an open
    // transaction would not be counted.
    const ComPtr<ado::Connection> check = testdb::sameDatabase(backend);
    // 4 for the trigger, whose second try was saved. In the identifier case nothing is written,
    // and 挂号 keeps its price of 1 instead of the typed 6.
    QCOMPARE(feeCount(check.get()), failure == Failure::RefusingTrigger ? 4 : 3);
    QCOMPARE(column(check.get(), "DJ", 5).toDouble(), 1.0);
}

void TestSave::failedRefreshKeepsTheWrite_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("addMode");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("add") << true;
        row("edit") << false;
    }
}

// The list cannot be read again after the write: the clerk is told once that the
// entry is saved, the editor does what a save does, and the list keeps its rows
// until the next refresh reads it again.
void TestSave::failedRefreshKeepsTheWrite()
{
    QFETCH(Backend, backend);
    QFETCH(bool, addMode);
    m_connection = openDatabase(backend);
    // The program works through the wrapper, while the test's own queries go to m_connection
    // directly and cannot set off the planned failure. The wrapper has to be in place before the
    // editor opens.
    const ComPtr<FlakyConnection> flaky = FlakyConnection::over(m_connection.get());
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(flaky.get()));
    Prompts prompts;
    const QString notRefreshed = QStringLiteral("数据已保存，但费用列表未能刷新。");
    frmTariff &list = frmTariff::instance();
    withEditor(addMode ? QString() : QStringLiteral("挂号"), [&] {
        if (addMode)
            fill({QStringLiteral("换药"), {}, QStringLiteral("次"), QStringLiteral("6")});
        else
            typeOver(box("txtPrice"), QStringLiteral("6"));
        // Planned only now, after the list was read for opening the editor, so the next reading is
        // the one that follows the write.
        flaky->failNext(feestore::ListQuery, ado::Failure::Refused);
        clickSave();
        QCOMPARE(prompts.texts(), (QStringList{ConfirmText, notRefreshed}));
        verifyPrompt(prompts.seen().last(), notRefreshed, QStringLiteral("提示信息!"), forms::MsgIcon::Information);
        QCOMPARE(list.MainRst.state(), int(ado::adStateOpen));
        QCOMPARE(list.MainRst.recordCount(), 3); // the rows read before
        QCOMPARE(forms::mousePointer(&editor()), forms::MousePointer::Default);
        // The editor behaves as after a normal save: it stays open in add mode and closes after an
        // edit, although the list is out of date.
        QCOMPARE(editor().isVisible(), addMode);
        if (!addMode)
            return;
        QCOMPARE(boxTexts(), QStringList(6, QString()));
        QVERIFY(!button("cmdOK")->isEnabled());
        // The next save reads the list again, with both items.
        fill({QStringLiteral("血常规"), {}, QStringLiteral("项")});
        clickSave();
        // 3 standard items and both new ones. The failure was planned for one reading only, so
        // this refresh brings in the item that the first one missed.
        QCOMPARE(list.MainRst.recordCount(), 5);
        QVERIFY(listRowOf(QStringLiteral("换药")) > 0);
    });
    QCOMPARE(prompts.texts().count(notRefreshed), 1);
    QCOMPARE(feeCount(m_connection.get()), addMode ? 5 : 3);
    // The new item has identifier 9, the edited 挂号 has 5, and both carry the typed price 6.
    QCOMPARE(column(m_connection.get(), "DJ", addMode ? 9 : 5).toDouble(), 6.0);
}

void TestSave::lostConnectionIsToldAsSuch_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("addMode");
    QTest::addColumn<QString>("statement"); // the failing statement's beginning
    QTest::addColumn<ado::Failure>("failure");
    QTest::addColumn<bool>("afterRunning");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("written");
    const QString notWritten = QStringLiteral("与数据库的连接已断开，数据未保存，请稍后再试。");
    const QString unknown = QStringLiteral("与数据库的连接中断，无法确定数据是否已保存，请在列表中查看。");
    const QString insert = QStringLiteral("insert into ZK_FYXX");
    const QString update = QStringLiteral("update ZK_FYXX");
    const QString commit = QStringLiteral("commit");
    const QString duplicateQuery = QStringLiteral("select FYID from ZK_FYXX where");
    const auto lost = ado::Failure::ConnectionLost;
    const auto outcomeUnknown = ado::Failure::OutcomeUnknown;
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("add: insert not sent") << true << insert << lost << false << notWritten << false;
        // The add's own transaction: an insert cut off is never committed, only the commit's outcome is unknown.
        row("add: insert done, answer lost") << true << insert << outcomeUnknown << true << notWritten << false;
        row("add: insert lost on its way") << true << insert << outcomeUnknown << false << notWritten << false;
        row("add: commit done, answer lost") << true << commit << outcomeUnknown << true << unknown << true;
        row("add: commit lost on its way") << true << commit << outcomeUnknown << false << unknown << false;
        row("add: duplicate query") << true << duplicateQuery << lost << false << notWritten << false;
        row("edit: update done, answer lost") << false << update << outcomeUnknown << true << unknown << true;
        row("edit: update not sent") << false << update << lost << false << notWritten << false;
        row("add: refused") << true << insert << ado::Failure::Refused << false << FailureText << false;
    }
}

// A lost connection is named as the cause, an unknown outcome as unknown; the entry
// stays in the editor, and after an unknown outcome the list shows whether it landed.
void TestSave::lostConnectionIsToldAsSuch()
{
    QFETCH(Backend, backend);
    QFETCH(bool, addMode);
    QFETCH(QString, statement);
    QFETCH(ado::Failure, failure);
    QFETCH(bool, afterRunning);
    QFETCH(QString, message);
    QFETCH(bool, written);
    m_connection = openDatabase(backend);
    const ComPtr<FlakyConnection> flaky = FlakyConnection::over(m_connection.get());
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(flaky.get()));
    Prompts prompts;
    const QString name = addMode ? QStringLiteral("换药") : QStringLiteral("挂号");
    withEditor(addMode ? QString() : name, [&] {
        if (addMode)
            fill({name, {}, QStringLiteral("次"), QStringLiteral("6")});
        else
            typeOver(box("txtPrice"), QStringLiteral("6"));
        const QStringList typed = boxTexts();
        flaky->failNext(statement, failure,
                        afterRunning ? FlakyConnection::When::After : FlakyConnection::When::Before);
        // Each failure leaves its cause in the log, an unknown outcome too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^feeledger: 数据库操作未成功")));
        clickSave();
        QCOMPARE(flaky->failuresRaised(), 1);
        QCOMPARE(prompts.texts(), (QStringList{ConfirmText, message}));
        QVERIFY(editor().isVisible());
        QCOMPARE(boxTexts(), typed);
        QVERIFY(button("cmdOK")->isEnabled());
        QCOMPARE(forms::mousePointer(&editor()), forms::MousePointer::Default);
        if (failure == ado::Failure::OutcomeUnknown) {
            const int row = listRowOf(name);
            QCOMPARE(row > 0 && frmTariff::instance().Grid->textMatrix(row, listcolumns::Price) == "6", written);
        }
    });
    QCOMPARE(feeCount(m_connection.get()), addMode && written ? 4 : 3);
    QCOMPARE(testdb::scalar(m_connection.get(), QStringLiteral("select count(*) from ZK_FYXX where DJ=6")).toInt(),
             written ? 1 : 0);
}

// The other user's statement touches the price, the description or the whole row of 挂号, identifier
// 5. A change and a deletion have different messages, and only the deletion lowers the count to 2.
void TestSave::anotherClerksChangeIsNotOverwritten_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("otherClerk"); // run on a second connection once the editor is open
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("rowsAfter");
    const QString changed = QStringLiteral("费用【挂号】在列表读出后已被其他用户修改，数据未保存。"
                                           "列表已刷新，请关闭编辑窗口后重新打开此费用。");
    const QString deleted = QStringLiteral("费用【挂号】已被其他用户删除，数据未保存。列表已刷新。");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("price changed") << QStringLiteral("update ZK_FYXX set DJ=7.5 where FYID=5") << changed << 3;
        row("description written") << QStringLiteral("update ZK_FYXX set SM='另' where FYID=5") << changed << 3;
        row("deleted") << QStringLiteral("delete from ZK_FYXX where FYID=5") << deleted << 2;
    }
}

// Clerk A edits only the description while clerk B changes the item: A's save is
// refused (also when tried again), B's row stays, the list shows B's work, and
// opening the item afresh loads it.
void TestSave::anotherClerksChangeIsNotOverwritten()
{
    QFETCH(Backend, backend);
    QFETCH(QString, otherClerk);
    QFETCH(QString, message);
    QFETCH(int, rowsAfter);
    m_connection = openDatabase(backend);
    const ComPtr<ado::Connection> other = testdb::sameDatabase(backend);
    Prompts prompts;
    QList<QStringList> rowsSeen;
    withEditor(QStringLiteral("挂号"), [&] {
        // Must run after the editor has opened, so that the editor holds the values from before
        // the other user's change.
        QVERIFY_NO_ADO_ERROR(other->Execute(otherClerk));
        explainBox()->setFocus();
        // Only the description is typed, yet a price changed by the other user stops the save too:
        // the conflict concerns the row, not just the field edited here.
        typing::typeText(explainBox(), QStringLiteral("甲的说明"));
        clickSave();
        QCOMPARE(prompts.texts(), (QStringList{ConfirmText, message}));
        verifyPrompt(prompts.seen().last(), message, QStringLiteral("警告!"), forms::MsgIcon::Warning);
        QVERIFY(editor().isVisible());
        QCOMPARE(explainBox()->text(), QStringLiteral("甲的说明"));
        QVERIFY(button("cmdOK")->isEnabled());
        QCOMPARE(forms::mousePointer(&editor()), forms::MousePointer::Default);
        QCOMPARE(frmTariff::instance().MainRst.recordCount(), rowsAfter);
        // The list has been refreshed by now, but the open editor still rests on the old values. A
        // second try must not pass because of the newer list.
        clickSave();
        QCOMPARE(prompts.texts().count(message), 2);
    });
    QCOMPARE(feeCount(m_connection.get()), rowsAfter);
    // A deleted item cannot be opened again, so the rest applies only to the changed ones.
    if (rowsAfter == 3) {
        QVERIFY(column(m_connection.get(), "SM", 5).toString() != QStringLiteral("甲的说明"));
        // Opened afresh, the item shows what is stored now, and saves.
        withEditor(QStringLiteral("挂号"), [&] {
            // In the first row this is 7.5, the other user's price, read from the list as
            // refreshed.
            QCOMPARE(box("txtPrice")->text(), column(m_connection.get(), "DJ", 5).toString());
            typeOver(box("txtUnit"), QStringLiteral("人次"));
            clickSave();
            QVERIFY(!editor().isVisible());
        });
        QCOMPARE(column(m_connection.get(), "DW", 5).toString(), QStringLiteral("人次"));
    }
}

// Up to five writes are tried, so four refusals still end in a saved item and five end in the
// failure message. The same limit holds for adding and editing.
void TestSave::uniqueRefusalsAreTriedAgain_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("addMode");
    QTest::addColumn<int>("refusals"); // of the write by a unique key
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("add, once") << true << 1;
        row("add, four times") << true << 4;
        row("add, five times: given up") << true << 5;
        row("edit, once") << false << 1;
        row("edit, five times: given up") << false << 5;
    }
}

// Each refusal by a unique key that the duplicate check does not explain is tried
// again without a question, an add under the next identifier, up to five writes.
void TestSave::uniqueRefusalsAreTriedAgain()
{
    QFETCH(Backend, backend);
    QFETCH(bool, addMode);
    QFETCH(int, refusals);
    m_connection = openDatabase(backend);
    const ComPtr<FlakyConnection> flaky = FlakyConnection::over(m_connection.get());
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(flaky.get()));
    Prompts prompts;
    const bool givenUp = refusals >= 5;
    withEditor(addMode ? QString() : QStringLiteral("挂号"), [&] {
        if (addMode)
            fill({QStringLiteral("换药"), {}, QStringLiteral("次"), QStringLiteral("6")});
        else
            typeOver(box("txtPrice"), QStringLiteral("6"));
        // Raised before the statement runs, so a refused try leaves nothing in the table. The last
        // argument is how many writes in a row are refused.
        flaky->failNext(addMode ? QStringLiteral("insert into ZK_FYXX") : QStringLiteral("update ZK_FYXX"),
                        ado::Failure::UniqueViolation, FlakyConnection::When::Before, refusals);
        clickSave();
        // With five refusals planned, a sixth write would go through, as none would be left to
        // raise. Together with the count of 0 rows below, this shows that the program stops after
        // the fifth.
        QCOMPARE(flaky->failuresRaised(), refusals);
        // The question appears once, however often the write is repeated.
        QCOMPARE(prompts.texts(), givenUp ? (QStringList{ConfirmText, FailureText}) : QStringList{ConfirmText});
        QCOMPARE(editor().isVisible(), addMode || givenUp);
        // After giving up, the entry stays for another try. After a save the box has been cleared
        // for the next item.
        if (addMode)
            QCOMPARE(box("txtName")->text(), givenUp ? QStringLiteral("换药") : QString());
    });
    QCOMPARE(feeCount(m_connection.get()), addMode && !givenUp ? 4 : 3);
    QCOMPARE(testdb::scalar(m_connection.get(), QStringLiteral("select count(*) from ZK_FYXX where DJ=6")).toInt(),
             givenUp ? 0 : 1);
}

void TestSave::twoClientsNeverShareAnIdentifier_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("otherId");
    QTest::addColumn<QString>("otherName");
    QTest::addColumn<QString>("warning"); // empty: saved under the next identifier
    // On SQLite no other client writes between the duplicate check and the insert: the
    // add holds the file's write lock from the one to the other.
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        if (row.backend == Backend::Sqlite)
            continue;
        row("same identifier") << 9 << QStringLiteral("其他") << QString();
        row("same name and unit") << 20 << QStringLiteral("挂号费")
                                  << QStringLiteral("费用 【挂号费】已经存在，请重新输入。");
    }
}

// A second client takes the identifier that the editor has just computed, in the
// moment before its insert (the wait cursor comes between the two), or adds the same
// name and unit under another one: the editor takes the next identifier without a
// word, or warns of the duplicate as its own check does.
void TestSave::twoClientsNeverShareAnIdentifier()
{
    const Backend backend = testdb::currentBackend();
    QFETCH(int, otherId);
    QFETCH(QString, otherName);
    QFETCH(QString, warning);
    m_connection = openDatabase(backend);
    // The editor's own duplicate check has already passed when the other client writes. Only this
    // unique index can then refuse the second 挂号费 with the unit 次.
    QVERIFY_NO_ADO_ERROR(demodb::createNameAndUnitIndexIfMissing(m_connection.get()));
    const ComPtr<ado::Connection> other = testdb::sameDatabase(backend);
    Prompts prompts;
    bool raced = false;
    // Calls its action when the watched window gets the hourglass, the one visible sign between
    // computing the identifier and the insert. Going back to the normal pointer raises the same
    // event, hence the test of the pointer. Returning false lets the event go on to the window.
    struct WaitCursorHook : QObject {
        std::function<void()> action;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::CursorChange
                && forms::mousePointer(static_cast<QWidget *>(watched)) == forms::MousePointer::Hourglass)
                action();
            return false;
        }
    } hook;
    // The hourglass may be set more than once, and the same row must not be inserted twice. The
    // flag is set before the insert, so the other client acts exactly once.
    hook.action = [&] {
        if (raced)
            return;
        raced = true;
        testdb::insertFee(other.get(), {otherId, QStringLiteral("QT"), otherName, QStringLiteral("次")});
    };
    editor().installEventFilter(&hook);
    withAddEditor([&] {
        fill({QStringLiteral("挂号费"), {}, QStringLiteral("次"), QStringLiteral("6")});
        clickSave();
        // Tells a race that never took place from a wrong outcome of one that did.
        QVERIFY(raced);
        QCOMPARE(prompts.texts(), warning.isEmpty() ? QStringList{ConfirmText} : (QStringList{ConfirmText, warning}));
        QCOMPARE(box("txtName")->text(), warning.isEmpty() ? QString() : QStringLiteral("挂号费"));
        QCOMPARE(forms::mousePointer(&editor()), forms::MousePointer::Default);
    });
    editor().removeEventFilter(&hook);
    ado::_Connection *db = m_connection.get();
    // The difference is 0 only if no two rows share an identifier.
    QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) - count(distinct FYID) from ZK_FYXX")).toInt(), 0);
    QCOMPARE(column(db, "FYMC", otherId).toString(), otherName);
    // 3 standard items, the other client's and, unless it was refused as a duplicate, the editor's
    // own: 5 or 4.
    QCOMPARE(feeCount(db), warning.isEmpty() ? 5 : 4);
    if (warning.isEmpty())
        QCOMPARE(column(db, "FYMC", 10).toString(), QStringLiteral("挂号费"));
}

// A clerk whose role may only read: the save is refused as any other failure, and
// the host's log names the cause with its SQLSTATE.
void TestSave::refusalCauseGoesToTheLog()
{
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG"))
        QFAIL("needs the PostgreSQL test server (FEELEDGER_TEST_PG)");
    m_connection = openDatabase(Backend::Postgres);
    const QString role = QStringLiteral("feeledger_reader_%1").arg(QCoreApplication::applicationPid());
    QVERIFY_NO_ADO_ERROR(m_connection->Execute(
        QStringLiteral("do $$ begin create role %1 login; exception when duplicate_object then null; end $$")
            .arg(role)));
    QVERIFY_NO_ADO_ERROR(m_connection->Execute(QStringLiteral("grant select on ZK_FYXX, GY_HZBM to %1").arg(role)));
    ado::ConnectionTarget target = testdb::postgresTarget();
    target.user = role;
    const ComPtr<ado::Connection> reader = ado::Connection::create();
    QVERIFY_NO_ADO_ERROR(reader->open(target));
    testdb::makeMainConn(reader.get());
    Prompts prompts;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("42501.*permission denied")));
    withAddEditor([&] {
        fill({QStringLiteral("挂号费"), {}, QStringLiteral("盒"), QStringLiteral("6")});
        clickSave();
        QCOMPARE(prompts.texts(), (QStringList{ConfirmText, FailureText}));
    });
    QCOMPARE(feeCount(m_connection.get()), 3);
    MdlTariff::SetMainConn(nullptr);
    reader->close();
    m_connection->Execute(QStringLiteral("revoke all on ZK_FYXX, GY_HZBM from %1").arg(role));
    m_connection->Execute(QStringLiteral("drop role %1").arg(role));
}

QTEST_MAIN(TestSave)
#include "tst_save.moc"
