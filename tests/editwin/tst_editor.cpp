#include "data/entrytext.h"
#include "data/pycode.h"
#include "editorwindows.h"
#include "sharedstate.h"

#include <QAccessible>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>

using namespace editorwindows;
using testdb::Backend;

// Qt Test calls the private slots as tests in the order declared, and runs a slot's _data partner
// first to build its rows. A slot without a partner runs once.
class TestEditor : public SharedStateFixture {
    Q_OBJECT

private slots:
    void editModeOpensWithTheStoredRow_data();
    void editModeOpensWithTheStoredRow();
    void eachShowingStartsAfresh_data();
    void eachShowingStartsAfresh();
    void failedLoadLeavesNoControlsBehind();
    void typingTheNameReplacesATypedCode_data();
    void typingTheNameReplacesATypedCode();
    void emptyingTheName_data();
    void emptyingTheName();
    void lengthLimits_data();
    void lengthLimits();
    void leavingTheNameTrimsIt_data();
    void leavingTheNameTrimsIt();
    void overLongStoredNameStaysWhole_data();
    void overLongStoredNameStaysWhole();
    void codeBoxIsTrimmedAndUpperCased_data();
    void codeBoxIsTrimmedAndUpperCased();
    void enterWalksTheFocusOrder_data();
    void enterWalksTheFocusOrder();
    void fastTypingLandsInTheRightBoxes();
    void everyControlHasAnAccessibleName_data();
    void everyControlHasAnAccessibleName();
    void closeGuard_data();
    void closeGuard();
    void realMessageBoxGuardsTheClose_data();
    void realMessageBoxGuardsTheClose();
    void guardOverAnInactiveEditorKeepsTheName();
};

void TestEditor::editModeOpensWithTheStoredRow_data()
{
    // The body does not fetch this column; it asks testdb::currentBackend() which database the
    // current row stands for.
    testdb::addBackendColumn();
}

// 血常规 would generate XCG; the box shows the stored CG01 and the window is clean.
void TestEditor::editModeOpensWithTheStoredRow()
{
    m_connection = openDatabase(testdb::currentBackend());
    withEditor(QStringLiteral("血常规"), [] {
        QCOMPARE(editor().windowTitle(), QStringLiteral("编辑费用"));
        QCOMPARE(button("cmdOK")->text(), QStringLiteral("更新(&U)"));
        QCOMPARE(button("cmdCancel")->text(), QStringLiteral("取消(&C)"));
        // The tag carries the item's id as text: closeGuard looks up the same 血常规 as FYID 3.
        QCOMPARE(box("txtName")->tag(), QStringLiteral("3"));
        QCOMPARE(box("txtName")->text(), QStringLiteral("血常规"));
        QCOMPARE(box("txtPinyin")->text(), QStringLiteral("CG01"));
        QCOMPARE(box("txtUnit")->text(), QStringLiteral("次"));
        // Prices appear in their shortest form, so 15 has no decimals and 12.5 has one.
        QCOMPARE(box("txtPrice")->text(), QStringLiteral("12.5"));
        QCOMPARE(box("TxtBZPrice")->text(), QStringLiteral("15"));
        QCOMPARE(explainBox()->text(), QStringLiteral("空腹\n抽血"));
        // Filling the boxes must not count as an edit. If loading left cmdOK enabled, the close
        // guard would ask about a window nobody had touched.
        QVERIFY(!button("cmdOK")->isEnabled());
        // The whole name is selected on opening, so the first key typed replaces it.
        QCOMPARE(box("txtName")->selectedText(), QStringLiteral("血常规"));
        // alignment() also returns the vertical flags; without the mask the comparison would
        // include them.
        QCOMPARE(box("txtPrice")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(control<QGroupBox>("Frame1")->title(), QStringLiteral("费用资料"));
        QCOMPARE(control<QLabel>("ZeroLabel4")->text(), QStringLiteral("标准价格："));
    });
}

void TestEditor::eachShowingStartsAfresh_data()
{
    testdb::addBackendColumn();
}

// An edited item, then add mode: empty boxes, add-mode captions, no tag left over;
// IsNew keeps its value for the next showing.
void TestEditor::eachShowingStartsAfresh()
{
    m_connection = openDatabase(testdb::currentBackend());
    // Leaves the first showing dirty, with a price, a tag and edit-mode captions that would be
    // noticed if they carried over into the add-mode showing below.
    withEditor(QStringLiteral("挂号"), [] { typeInto(box("txtPrice"), QStringLiteral("9")); });
    withAddEditor([] {
        QCOMPARE(editor().windowTitle(), QStringLiteral("添加费用"));
        QCOMPARE(button("cmdOK")->text(), QStringLiteral("添加(&A)"));
        QCOMPARE(button("cmdCancel")->text(), QStringLiteral("关闭(&C)"));
        // The box's name is passed as the failure message, because the loop would otherwise not
        // tell which of the five still held text.
        for (const char *name : {"txtName", "txtPinyin", "txtUnit", "txtPrice", "TxtBZPrice"})
            QVERIFY2(box(name)->text().isEmpty(), name);
        QVERIFY(explainBox()->text().isEmpty());
        QVERIFY(box("txtName")->tag().isEmpty());
        QVERIFY(!button("cmdOK")->isEnabled());
    });
    // Read after the showing has ended, so this checks the flag that outlives the window's
    // contents.
    QVERIFY(editor().IsNew);
}

// A load that fails (a list row too short to copy) leaves nothing of itself: the
// next showing has one set of controls, as always, and none of what was copied
// (the tag, copied before the failing cell).
void TestEditor::failedLoadLeavesNoControlsBehind()
{
    m_connection = openDatabase(testdb::Backend::Sqlite);
    // The second function prepares a failed showing; the first then checks the add-mode showing
    // that comes after it.
    withEditor(
        QString(),
        [] {
            // Controls left over from the failed load would show up here as a second set, making
            // 10 text boxes instead of 5.
            QCOMPARE(editor().findChildren<forms::TextBox *>().size(), 5);
            QCOMPARE(editor().findChildren<forms::MultiLineTextBox *>().size(), 1);
            QCOMPARE(editor().findChildren<QPushButton *>().size(), 2);
            QVERIFY(box("txtName")->tag().isEmpty());
        },
        [] {
            frmTariff &list = frmTariff::instance();
            // Two columns are too few for the cells that edit mode copies out of the list row, so
            // the copy throws std::out_of_range partway.
            list.Grid->setCols(2);
            // Only edit mode reads the list row; in add mode there would be nothing to fail.
            editor().IsNew = false;
            QVERIFY_THROWS_EXCEPTION(std::out_of_range, editor().showModal());
            QVERIFY(!editor().isVisible());
            // Puts the flag back to add mode for the showing that follows, which expects an empty
            // tag.
            editor().IsNew = true;
        });
}

void TestEditor::typingTheNameReplacesATypedCode_data()
{
    testdb::addBackendColumn();
}

// The generated code wins over a typed one: zz9 is shown as ZZ9, then typing 挂号 into the name
// overwrites it with GH, the first letters of the two readings.
void TestEditor::typingTheNameReplacesATypedCode()
{
    m_connection = openDatabase(testdb::currentBackend());
    withAddEditor([] {
        typeInto(box("txtPinyin"), QStringLiteral("zz9"));
        QCOMPARE(box("txtPinyin")->text(), QStringLiteral("ZZ9"));
        typeInto(box("txtName"), QStringLiteral("挂号"));
        QCOMPARE(box("txtPinyin")->text(), QStringLiteral("GH"));
        QVERIFY(button("cmdOK")->isEnabled());
    });
}

void TestEditor::emptyingTheName_data()
{
    // Calling row() starts a test row with its backend already set, so the values streamed after
    // it begin at the second column.
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("name");
    // A null replacement stands for pressing Backspace over the selected name.
    QTest::addColumn<QString>("replacement"); // typed over the whole name
    QTest::addColumn<bool>("enabledAfter");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        // Emptying the name changes the code from GH to nothing, so the code box's handler runs
        // last and leaves cmdOK enabled although every box is now empty.
        row("code box held text") << QStringLiteral("挂号") << QString() << true;
        // A single space yields no code either, so the code again goes from GH to nothing and
        // cmdOK ends up enabled.
        row("a space left") << QStringLiteral("挂号") << QStringLiteral(" ") << true;
        // The second space empties the name again, but the code box is empty by then.
        row("two spaces left") << QStringLiteral("挂号") << QStringLiteral("  ") << false;
        // The name +- generates no code. Emptying it leaves the code box unchanged, its handler
        // does not run, and the name's own decision to disable cmdOK stands.
        row("code box was empty") << QStringLiteral("+-") << QString() << false;
    }
}

// The name's handler decides about cmdOK, the code box's handler has the last word
// when the code changes; the close guard reads cmdOK only.
void TestEditor::emptyingTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, replacement);
    QFETCH(bool, enabledAfter);
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    // Registered for every row, but used only where the guard asks; the clean rows must close
    // without it.
    prompts.answer(GuardText, forms::MsgAnswer::Ok);
    withAddEditor([&] {
        forms::TextBox *nameBox = box("txtName");
        typing::typeText(nameBox, name);
        nameBox->selectAll();
        // The name is fully selected at this point, so one Backspace empties it, just as the first
        // typed character would replace it.
        if (replacement.isEmpty())
            QTest::keyClick(nameBox, Qt::Key_Backspace);
        else
            typing::typeText(nameBox, replacement);
        QCOMPARE(box("txtPinyin")->text(), QString());
        QCOMPARE(button("cmdOK")->isEnabled(), enabledAfter);
        QTest::keyClick(nameBox, Qt::Key_Escape);
        QVERIFY(!editor().isVisible());
        // The guard looks at the button and not at the boxes: with enabledAfter true it asks even
        // though there is no text left to lose.
        QCOMPARE(prompts.texts(), enabledAfter ? QStringList{GuardText} : QStringList{});
    });
}

// The name and unit limits fit a count in bytes with two to a hanzi: 20 hanzi of the name make 40,
// two of the unit make 4. The code box stops at 8 letters, and the two price boxes take all 60
// digits.
void TestEditor::lengthLimits_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("shown");
    const QString hanzi = QStringLiteral("挂");
    const QString digits = QString(60, u'7');
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("21st hanzi of the name") << QStringLiteral("txtName") << hanzi.repeated(21) << false << hanzi.repeated(20);
        row("3rd hanzi of the unit") << QStringLiteral("txtUnit") << QStringLiteral("次项次") << false
                                     << QStringLiteral("次项");
        // The a takes one byte and 次 two, which makes 3. 项 would bring it to 5, over the unit's 4,
        // so it is dropped whole and not split.
        row("paste into the unit cut at a character")
            << QStringLiteral("txtUnit") << QStringLiteral("a次项") << true << QStringLiteral("a次");
        row("9th code character") << QStringLiteral("txtPinyin") << QStringLiteral("abcdefghi") << false
                                  << QStringLiteral("ABCDEFGH");
        // One price box is typed into and the other pasted into, so both ways of entry are tried
        // with a long number.
        row("price of any length") << QStringLiteral("txtPrice") << digits << false << digits;
        row("standard price of any length") << QStringLiteral("TxtBZPrice") << digits << true << digits;
    }
}

void TestEditor::lengthLimits()
{
    QFETCH(QString, boxName);
    QFETCH(QString, typed);
    QFETCH(bool, pasted);
    QFETCH(QString, shown);
    m_connection = openDatabase(testdb::currentBackend());
    withAddEditor([&] {
        forms::TextBox *target = box(qPrintable(boxName));
        // The editor opens with the focus in the name box, so any other box has to be given it
        // before keys are sent.
        target->setFocus();
        if (pasted) {
            // The paste goes through the real clipboard and Ctrl+V, so the whole text reaches the
            // box in a single insertion; the other branch types it.
            QApplication::clipboard()->setText(typed);
            QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        } else {
            typing::typeText(target, typed);
        }
        QCOMPARE(target->text(), shown);
    });
}

void TestEditor::leavingTheNameTrimsIt_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("nameAfter");
    QTest::addColumn<QString>("codeAfter");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        // Trimming changes the name, so the code is generated again with the new reading kua: GH
        // becomes KH.
        row("spaces at both ends") << QStringLiteral("  挂号 ") << QStringLiteral("挂号") << QStringLiteral("KH");
        // Only ordinary spaces at the ends are cut. The inner space and the full-width U+3000
        // stay, but losing the last space is still a change, so the code becomes KH.
        row("inner and full-width spaces kept")
            << QStringLiteral("挂 号\u3000 ") << QStringLiteral("挂 号\u3000") << QStringLiteral("KH");
        // The name is left as it is, so the code keeps the GH made from the old reading.
        row("nothing to trim") << QStringLiteral("挂号") << QStringLiteral("挂号") << QStringLiteral("GH");
    }
}

// The reading of 挂 changes while the name is typed: only a trim that changes the
// name regenerates the code, and then from the table as it is now.
void TestEditor::leavingTheNameTrimsIt()
{
    QFETCH(QString, typed);
    QFETCH(QString, nameAfter);
    QFETCH(QString, codeAfter);
    m_connection = openDatabase(testdb::currentBackend());
    withAddEditor([&] {
        typing::typeText(box("txtName"), typed);
        QCOMPARE(box("txtPinyin")->text(), QStringLiteral("GH"));
        m_connection->Execute(QStringLiteral("update GY_HZBM set py=? where hz=?"),
                              {QStringLiteral("kua"), QStringLiteral("挂")});
        // The table is kept for the connection: forgotten, the new reading shows
        // whether the code is generated again.
        MdlTariff::ForgetCharacterTable();
        QTest::keyClick(box("txtName"), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
        QCOMPARE(box("txtName")->text(), nameAfter);
        QCOMPARE(box("txtPinyin")->text(), codeAfter);
    });
}

void TestEditor::overLongStoredNameStaysWhole_data()
{
    QTest::addColumn<Backend>("backend");
    // The name as the database holds it, which is also what withEditor uses to pick the item.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("codeAfter");
    QTest::addColumn<bool>("changed");
    const QString name = QStringLiteral("挂号血常规").repeated(5); // 25 hanzi, 50 bytes
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("nothing to trim") << name << QStringLiteral("LONG") << false;
        // Trimming assigns, and the code is generated afresh (and cut by its own box).
        row("spaces around") << QStringLiteral(" %1 ").arg(name) << QStringLiteral("GHXCGGHX") << true;
    }
}

// A name longer than the box's limit, written by another program: leaving the box
// keeps all of it, trimmed only where it has spaces to trim.
void TestEditor::overLongStoredNameStaysWhole()
{
    QFETCH(QString, stored);
    QFETCH(QString, codeAfter);
    QFETCH(bool, changed);
    // This overload takes the items to store, so the over-long name goes straight into the table
    // without passing through the box's limit.
    m_connection = editorwindow::openDatabase(testdb::currentBackend(),
                                              {{21, QStringLiteral("LONG"), stored, QStringLiteral("次")}});
    Prompts prompts;
    prompts.answer(GuardText, forms::MsgAnswer::Cancel);
    withEditor(stored, [&] {
        forms::TextBox *name = box("txtName");
        // The limit applies to typing and pasting; a stored name is shown in full even when it
        // exceeds it.
        QCOMPARE(name->text(), stored);
        QTest::keyClick(name, Qt::Key_Tab);
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier. Going out and back makes
        // the name box lose the focus once, which is when it trims.
        QTest::keyClick(box("txtPinyin"), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("txtName"));
        QCOMPARE(name->text(), entrytext::trimSpaces(stored));
        // For the row with spaces, 25 hanzi give GHXCG five times over, and the code box keeps the
        // first 8 letters: GHXCGGHX. The other row keeps its stored LONG.
        QCOMPARE(box("txtPinyin")->text(), codeAfter);
        // A trim counts as a change, so merely passing through the name box makes the editor dirty
        // and Esc asks.
        QCOMPARE(button("cmdOK")->isEnabled(), changed);
        QTest::keyClick(name, Qt::Key_Escape);
        QCOMPARE(prompts.texts(), changed ? QStringList{GuardText} : QStringList{});
    });
}

void TestEditor::codeBoxIsTrimmedAndUpperCased_data()
{
    testdb::addBackendColumn();
}

// The box rewrites its text after every change: spaces at the ends go, letters become capitals,
// and the caret moves to the end.
void TestEditor::codeBoxIsTrimmedAndUpperCased()
{
    m_connection = openDatabase(testdb::currentBackend());
    withAddEditor([] {
        forms::TextBox *code = box("txtPinyin");
        code->setFocus();
        QTest::keyClicks(code, QStringLiteral("ab"));
        QCOMPARE(code->text(), QStringLiteral("AB"));
        QCOMPARE(code->cursorPosition(), 2);
        // A space at the end is trimmed at once, so it cannot be typed there.
        QTest::keyClick(code, Qt::Key_Space);
        QCOMPARE(code->text(), QStringLiteral("AB"));
        QTest::keyClick(code, Qt::Key_Home);
        QTest::keyClick(code, Qt::Key_Space);
        QCOMPARE(code->text(), QStringLiteral("AB"));
        // The space typed at the start is trimmed away as well, but the caret still lands at 2 and
        // not back at the start.
        QCOMPARE(code->cursorPosition(), 2);
        // Every change puts the caret at the end, so what follows an inner space goes there.
        QTest::keyClick(code, Qt::Key_Left);
        // The caret stands between A and B. The space gives A B and sends the caret to the end, so
        // the c lands after the B.
        QTest::keyClicks(code, QStringLiteral(" c"));
        QCOMPARE(code->text(), QStringLiteral("A BC"));
        QVERIFY(button("cmdOK")->isEnabled());
    });
}

void TestEditor::enterWalksTheFocusOrder_data()
{
    testdb::addBackendColumn();
}

// Enter reaches the focused box, and the Tab queued behind it moves on one box at
// a time; in the description it first breaks the line.
void TestEditor::enterWalksTheFocusOrder()
{
    m_connection = openDatabase(testdb::currentBackend());
    withAddEditor([] {
        for (const char *next : {"txtPinyin", "txtUnit", "txtPrice", "TxtBZPrice", "txtExplain"}) {
            // The key goes to whichever box has the focus now, so each round starts where the
            // previous one ended, beginning with the name.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // The Tab is queued and not sent directly, so the focus moves only once the event loop
            // runs; QTRY_COMPARE runs it while waiting.
            QTRY_COMPARE(focusName(), QString::fromLatin1(next));
            QTest::qWait(20); // no second Tab follows
            QCOMPARE(focusName(), QString::fromLatin1(next));
        }
        // Five Enters have moved the focus without changing any text, so the editor is still
        // clean.
        QVERIFY(!button("cmdOK")->isEnabled());
        QTest::keyClick(explainBox(), Qt::Key_Return);
        QCOMPARE(explainBox()->text(), QStringLiteral("\n"));
        // The line break is an edit, so cmdOK is enabled before the queued Tab is handled. A
        // disabled button would be skipped in the Tab order.
        QVERIFY(button("cmdOK")->isEnabled());
        QTRY_COMPARE(focusName(), QStringLiteral("cmdOK"));
        QTest::keyClick(button("cmdOK"), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("cmdCancel"));
        QTest::keyClick(button("cmdCancel"), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("txtName"));
    });
}

// "pq", Enter, "rs" typed faster than the editor handles them: the Tab queued by
// Enter comes before "rs", so the name is "pq" and the code box gets "RS".
void TestEditor::fastTypingLandsInTheRightBoxes()
{
    m_connection = openDatabase(Backend::Sqlite);
    withAddEditor([] {
        typing::postTyping(&editor(), QStringLiteral("pq\rrs"));
        // Waited for first because RS is the last of the queued keys to take effect; once it
        // shows, the name and the focus below are final.
        QTRY_COMPARE(box("txtPinyin")->text(), QStringLiteral("RS"));
        QCOMPARE(box("txtName")->text(), QStringLiteral("pq"));
        QCOMPARE(focusName(), QStringLiteral("txtPinyin"));
    });
}

void TestEditor::everyControlHasAnAccessibleName_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::newRow("add mode") << true;
    QTest::newRow("edit mode") << false;
}

// Screen readers and UI automation find each control of the editor by its name:
// a box by its label without the colon, a button or the frame by its caption. The
// walk covers the window's controls; the parts of a box (its scroll bars) are Qt's.
void TestEditor::everyControlHasAnAccessibleName()
{
    QFETCH(bool, isNew);
    m_connection = openDatabase(Backend::Sqlite);
    // A null name opens the editor in add mode, any other name opens that item.
    withEditor(isNew ? QString() : QStringLiteral("挂号"), [] {
        QStringList unnamed;
        // The nodes still to visit, taken from the front while children are added at the back. The
        // walk starts at the window itself, so that is counted too.
        QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(&editor())};
        int controls = 0;
        while (!pending.isEmpty()) {
            QAccessibleInterface *node = pending.takeFirst();
            ++controls;
            // An editable text is counted but not entered, which keeps its inner parts out of both
            // the count and the list of unnamed nodes.
            for (int child = 0; node->role() != QAccessible::EditableText && child < node->childCount(); ++child)
                pending.append(node->child(child));
            if (node->text(QAccessible::Name).isEmpty())
                unnamed.append(node->object() ? node->object()->objectName() + u'/'
                                                    + QString::fromLatin1(node->object()->metaObject()->className())
                                              : QStringLiteral("?"));
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u',')));
        // Adds up to 16. Without this count, a walk that ended early would find nothing unnamed
        // and pass.
        QCOMPARE(controls, 1 + 1 + 6 + 6 + 2); // window, frame, labels, boxes, buttons
        const auto nameOf = [](QObject *control) {
            return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        };
        const std::pair<const char *, QString> boxNames[] = {
            {"txtName", QStringLiteral("费用名称")},    {"txtPinyin", QStringLiteral("输入码")},
            {"txtUnit", QStringLiteral("单位")},        {"txtPrice", QStringLiteral("价格")},
            {"TxtBZPrice", QStringLiteral("标准价格")}, {"txtExplain", QStringLiteral("费用说明")},
        };
        // The label of TxtBZPrice reads 标准价格： on screen; the accessible name is the same text
        // without the colon.
        for (const auto &[name, accessibleName] : boxNames)
            QCOMPARE(nameOf(control<QWidget>(name)), accessibleName);
        // The caption 添加(&A) loses its ampersand here, which only marks the access key.
        QCOMPARE(nameOf(button("cmdOK")), editor().IsNew ? QStringLiteral("添加(A)") : QStringLiteral("更新(U)"));
    });
}

enum class Closer { EscKey, CancelButton, AccessKey, TitleBar };
// Lets QTest store the enum in a data column and QFETCH read it back, so it has to come before
// closeGuard_data uses the type.
Q_DECLARE_METATYPE(Closer)

void TestEditor::closeGuard_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<Closer>("closer");
    QTest::addColumn<forms::MsgAnswer>("answer");
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        const auto add = [&](const char *name, bool dirty, Closer closer, forms::MsgAnswer answer) {
            row(name) << dirty << closer << answer;
        };
        // The answer in the two clean rows is never asked for; the body checks that no prompt was
        // seen.
        add("clean, Esc closes at once", false, Closer::EscKey, forms::MsgAnswer::Ok);
        add("clean, title bar closes at once", false, Closer::TitleBar, forms::MsgAnswer::Ok);
        add("dirty, Esc, Cancel stays", true, Closer::EscKey, forms::MsgAnswer::Cancel);
        add("dirty, Esc, OK closes", true, Closer::EscKey, forms::MsgAnswer::Ok);
        add("dirty, cancel button, Cancel stays", true, Closer::CancelButton, forms::MsgAnswer::Cancel);
        add("dirty, Alt+C, OK closes", true, Closer::AccessKey, forms::MsgAnswer::Ok);
        add("dirty, title bar, Cancel stays", true, Closer::TitleBar, forms::MsgAnswer::Cancel);
        add("dirty, title bar, OK closes", true, Closer::TitleBar, forms::MsgAnswer::Ok);
    }
}

void TestEditor::closeGuard()
{
    QFETCH(bool, dirty);
    QFETCH(Closer, closer);
    QFETCH(forms::MsgAnswer, answer);
    m_connection = openDatabase(testdb::currentBackend());
    Prompts prompts;
    prompts.answer(GuardText, answer);
    withEditor(QStringLiteral("血常规"), [&] {
        if (dirty)
            typeInto(box("txtPrice"), QStringLiteral("20"));
        // Taken after the edit, so Esc and Alt+C go to the box the user would be in, the price box
        // in the dirty rows.
        QWidget *focus = QApplication::focusWidget();
        switch (closer) {
        case Closer::EscKey:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Closer::CancelButton:
            QTest::mouseClick(button("cmdCancel"), Qt::LeftButton);
            break;
        case Closer::AccessKey: // an access key clicks its button after a short animation
            QTest::keyClick(focus, Qt::Key_C, Qt::AltModifier);
            QTest::qWait(300);
            break;
        case Closer::TitleBar:
            // close() sends the window a close event, as its title bar button does, so this path
            // bypasses both the keys and cmdCancel.
            editor().close();
            break;
        }
        // The editor survives only a dirty close answered with Cancel; the other combinations end
        // with it hidden.
        const bool stays = dirty && answer == forms::MsgAnswer::Cancel;
        QCOMPARE(editor().isVisible(), stays);
        QCOMPARE(prompts.seen().size(), dirty ? 1 : 0);
        if (dirty) {
            const forms::MsgPrompt &guard = prompts.seen().first();
            QCOMPARE(guard.text, GuardText);
            QCOMPARE(guard.title, QStringLiteral("信息提示!"));
            QCOMPARE(guard.icon, forms::MsgIcon::Information);
            QCOMPARE(guard.buttons, forms::MsgButtons::OkCancel);
            // The second button is Cancel, so a hasty Enter on the prompt keeps the entry.
            QCOMPARE(guard.defaultButton, forms::MsgDefault::Second);
        }
        if (stays) {
            QCOMPARE(editor().windowTitle(), QStringLiteral("编辑费用"));
            QCOMPARE(box("txtName")->tag(), QStringLiteral("3"));
            QCOMPARE(box("txtName")->text(), QStringLiteral("血常规"));
            // Still the stored code and not the XCG the name would generate: the refused close has
            // not touched the name.
            QCOMPARE(box("txtPinyin")->text(), QStringLiteral("CG01"));
            QCOMPARE(box("txtPrice")->text(), QStringLiteral("20"));
            QVERIFY(button("cmdOK")->isEnabled());
        }
    });
    // Closing never saves. The 20 typed in the dirty rows is gone or still unsaved, and the table
    // keeps 12.5.
    QCOMPARE(testdb::scalar(m_connection.get(), QStringLiteral("select DJ from ZK_FYXX where FYID=3")).toDouble(),
             12.5);
}

void TestEditor::realMessageBoxGuardsTheClose_data()
{
    testdb::addBackendColumn();
}

// The real box: Cancel keeps the entry as typed (the name keeps its spaces, since
// the focus never left its box), OK closes.
void TestEditor::realMessageBoxGuardsTheClose()
{
    m_connection = openDatabase(testdb::currentBackend());
    withAddEditor([] {
        typing::typeText(box("txtName"), QStringLiteral(" 挂号 "));
        // The same showing is closed twice: Cancel must leave it fit for a second attempt, which
        // OK then completes.
        for (const QMessageBox::StandardButton pressed : {QMessageBox::Cancel, QMessageBox::Ok}) {
            bool answered = false;
            // Scheduled before Esc is sent, because the key click returns only after the message
            // box has closed. The timer fires inside the box's own event loop and answers it from
            // there.
            QTimer::singleShot(0, [&] {
                const auto *messageBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                // The cast gives null while the active modal widget is not a message box, so this
                // retries until the box is up.
                QTRY_VERIFY(messageBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
                QCOMPARE(messageBox->text(), GuardText);
                QCOMPARE(messageBox->windowTitle(), QStringLiteral("信息提示!"));
                QCOMPARE(messageBox->icon(), QMessageBox::Information);
                QCOMPARE(messageBox->defaultButton(), messageBox->button(QMessageBox::Cancel));
                QTest::mouseClick(messageBox->button(pressed), Qt::LeftButton);
                answered = true;
            });
            QTest::keyClick(box("txtName"), Qt::Key_Escape);
            // A failed check inside the timer's function leaves only that function, so this flag
            // shows whether it got as far as pressing the button.
            QVERIFY(answered);
            if (pressed == QMessageBox::Cancel) {
                QVERIFY(editor().isVisible());
                QCOMPARE(box("txtName")->text(), QStringLiteral(" 挂号 "));
                QCOMPARE(box("txtPinyin")->text(), QStringLiteral("GH"));
            }
        }
        QVERIFY(!editor().isVisible());
    });
}

// The guard's box deactivates the editor; Cancel returns to the name box as it was:
// untrimmed, its code not regenerated, its selection kept.
void TestEditor::guardOverAnInactiveEditorKeepsTheName()
{
    m_connection = openDatabase(Backend::Sqlite);
    Prompts prompts;
    prompts.answer(GuardText, forms::MsgAnswer::Cancel);
    // The scripted prompt opens no window of its own, so the keyboard focus is taken from the
    // editor by hand while the question is up, as a real box would do.
    prompts.onPrompt(GuardText, [] { typing::passKeyboardAway(&editor()); });
    withAddEditor([&] {
        forms::TextBox *name = box("txtName");
        typing::typeText(name, QStringLiteral(" 挂号 "));
        // Makes an unwanted regeneration visible: a code generated from now on would be KH instead
        // of GH.
        m_connection->Execute(QStringLiteral("update GY_HZBM set py=? where hz=?"),
                              {QStringLiteral("kua"), QStringLiteral("挂")});
        // Start 1, length 2: this selects 挂号 without the spaces around it, so a selection that was
        // reset to the whole text would be noticed.
        name->setSelection(1, 2);
        QTest::keyClick(name, Qt::Key_Escape);
        QCOMPARE(prompts.texts(), QStringList{GuardText});
        // The focus checks below need the editor active again, because an inactive window has no
        // focus widget to report.
        QVERIFY(typing::activateAgain(&editor()));
        QCOMPARE(focusName(), QStringLiteral("txtName"));
        // Leaving the box for another one would have trimmed this to 挂号; losing the focus to a
        // prompt must not.
        QCOMPARE(name->text(), QStringLiteral(" 挂号 "));
        QCOMPARE(name->selectedText(), QStringLiteral("挂号"));
        QCOMPARE(box("txtPinyin")->text(), QStringLiteral("GH"));
    });
}

// Supplies main(), which creates the application object and runs the slots. The moc file is
// included after it because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same unit.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
