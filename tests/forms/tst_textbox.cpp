#include "forms/msgbox.h"
#include "forms/sendkeys.h"
#include "forms/textbox.h"
#include "typing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Queues `key` behind each Enter pressed in `box`, as a window with key preview does.
class EnterQueues : public QObject {
public:
    // The filter is not owned by the box. It has to outlive the typing it watches, so the test
    // keeps it on the stack beside the window.
    EnterQueues(QWidget *box, Qt::Key key) : m_key(key) { box->installEventFilter(this); }

protected:
    // Runs before the box handles the key, so the extra key is already queued when Enter itself
    // takes effect. Returning false lets Enter and other events go on to the box.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return)
            forms::SendKeys(m_key);
        return false;
    }

private:
    Qt::Key m_key;
};

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data fills a table first, and
// its partner then runs once per row and reads the columns with QFETCH by name and type.
class TestTextBox : public QObject {
    Q_OBJECT

private slots:
    void changeRaisedOnlyForRealChanges();
    void changeRunsBeforeSetTextReturns();
    void assigningTheHeldTextResetsTheEditing_data();
    void assigningTheHeldTextResetsTheEditing();
    void typingStopsAtByteLimit_data();
    void typingStopsAtByteLimit();
    void pasteIsCutAtCharacterBoundary();
    void singleLineKeepsTheFirstLineOfWhatComesIn_data();
    void singleLineKeepsTheFirstLineOfWhatComesIn();
    void textPutInByCodeKeepsItsLineBreaks();
    void altOrMetaWithAKeyTypesNothing_data();
    void altOrMetaWithAKeyTypesNothing();
    void setTextCutsToLimit_data();
    void setTextCutsToLimit();
    void textHeldWhenLimitIsSetStaysWhole();
    void multiLineLimitAndChanges();
    void editsOfAHeldOverLongText_data();
    void editsOfAHeldOverLongText();
    void multiLineKeepsTheFormOfItsLineBreaks_data();
    void multiLineKeepsTheFormOfItsLineBreaks();
    void crLfBreakCountsTwoBytes();
    void focusEventsBelongToMovesBetweenControls_data();
    void focusEventsBelongToMovesBetweenControls();
    void popupMenuRaisesNoFocusEvents();
    void queuedKeystrokeGoesToFocusAtDelivery();
    void queuedKeystrokeComesBeforeKeysTypedAfterIt_data();
    void queuedKeystrokeComesBeforeKeysTypedAfterIt();
    void realMessageBoxIsShownAndAnswered();
};

void TestTextBox::changeRaisedOnlyForRealChanges()
{
    forms::TextBox box(nullptr);
    QSignalSpy changes(&box, &forms::TextBox::change);
    box.assignText(QStringLiteral("挂号"));
    box.assignText(QStringLiteral("挂号"));
    // The second assignment repeats the held text, so the count stays at 1. Emptying the box below
    // is a real change and makes it 2.
    QCOMPARE(changes.count(), 1);
    box.assignText(QString());
    QCOMPARE(changes.count(), 2);
}

void TestTextBox::changeRunsBeforeSetTextReturns()
{
    // A handler that rewrites its own box runs nested and has the last word.
    forms::TextBox box(nullptr);
    int runs = 0;
    // The nesting ends because an unchanged assignment raises nothing: "ab" raises run 1, which
    // assigns "AB" and raises run 2, which assigns "AB" again and stops there.
    QObject::connect(&box, &forms::TextBox::change, &box, [&] {
        ++runs;
        box.assignText(box.text().toUpper());
    });
    box.assignText(QStringLiteral("ab"));
    QCOMPARE(box.text(), QStringLiteral("AB"));
    QCOMPARE(runs, 2);
}

void TestTextBox::assigningTheHeldTextResetsTheEditing_data()
{
    using Editing = std::function<void(forms::TextBox &)>;
    // A row holds a function to run on the box. It must leave the text as "AB", since the test is
    // about assigning text that is already held.
    QTest::addColumn<Editing>("editing");
    QTest::newRow("nothing since the last assignment") << Editing([](forms::TextBox &) {});
    // Emptying the box first makes "AB" the work of key presses, so there is an undo history and a
    // modified mark for the assignment to clear.
    QTest::newRow("typed by the user") << Editing([](forms::TextBox &box) {
        box.assignText(QString());
        box.setFocus();
        QTest::keyClicks(&box, QStringLiteral("AB"));
        box.clearFocus();
    });
    // Typing C gives "ABC" and undoing it returns to "AB". The text is as before, but a redo step
    // is left over, which the assignment must drop.
    QTest::newRow("an edit undone") << Editing([](forms::TextBox &box) {
        box.setFocus();
        QTest::keyClick(&box, Qt::Key_C);
        box.undo();
        box.clearFocus();
    });
    QTest::newRow("caret moved") << Editing([](forms::TextBox &box) { box.setCursorPosition(0); });
    QTest::newRow("part selected") << Editing([](forms::TextBox &box) { box.setSelection(0, 1); });
    QTest::newRow("marked modified") << Editing([](forms::TextBox &box) { box.setModified(true); });
}

// Assigning the text a box holds changes nothing and raises no change, yet leaves
// the box as any assignment does: caret at the end, no selection, no undo history.
void TestTextBox::assigningTheHeldTextResetsTheEditing()
{
    // The type is spelled out because the alias in the data function is local to it. It has to be
    // the same type as the column or the fetch fails.
    QFETCH(std::function<void(forms::TextBox &)>, editing);
    QWidget window;
    auto *box = new forms::TextBox(&window);
    window.show();
    // Key presses and setFocus act as they do for a user once the window is active, so the test
    // waits for that before editing.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->assignText(QStringLiteral("AB"));
    editing(*box);
    QCOMPARE(box->text(), QStringLiteral("AB"));
    // Attached after the editing, so changes raised by the first assignment or by the typed keys
    // are not counted.
    QSignalSpy changes(box, &forms::TextBox::change);
    box->assignText(QStringLiteral("AB"));
    QCOMPARE(box->text(), QStringLiteral("AB"));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(box->cursorPosition(), 2);
    QVERIFY(!box->hasSelectedText());
    QVERIFY(!box->isUndoAvailable());
    QVERIFY(!box->isRedoAvailable());
    QVERIFY(!box->isModified());
}

// Expected texts come from adding up bytes. 21 hanzi need 42 bytes, so 20 fit in 40. In "a次项" the
// first two characters take 3 of 4 bytes, and the last needs two where one is left. A limit of 0
// means no limit.
void TestTextBox::typingStopsAtByteLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    const QString hanzi21 = QString(21, QChar(0x6302)); // 挂 x 21
    QTest::newRow("name: 21st hanzi refused") << 40 << hanzi21 << QString(20, QChar(0x6302));
    QTest::newRow("unit: 3rd hanzi refused") << 4 << QStringLiteral("次项次") << QStringLiteral("次项");
    QTest::newRow("odd byte left after ASCII") << 4 << QStringLiteral("a次项") << QStringLiteral("a次");
    QTest::newRow("ASCII to the byte") << 8 << QStringLiteral("ABCDEFGHIJ") << QStringLiteral("ABCDEFGH");
    QTest::newRow("no limit") << 0 << QStringLiteral("1234567890.5") << QStringLiteral("1234567890.5");
}

void TestTextBox::typingStopsAtByteLimit()
{
    QFETCH(int, limit);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    forms::TextBox box(nullptr);
    box.setByteLimit(limit);
    QSignalSpy changes(&box, &forms::TextBox::change);
    typing::typeText(&box, typed);
    QCOMPARE(box.text(), shown);
    // One change is expected per accepted character: the first row types 21 and counts 20. The
    // size works as that count because each character used here is a single QChar.
    QCOMPARE(changes.count(), shown.size()); // a refused key is no change
}

void TestTextBox::pasteIsCutAtCharacterBoundary()
{
    forms::TextBox box(nullptr);
    box.setByteLimit(5);
    box.assignText(QStringLiteral("A"));
    // The caret goes behind the "A" so that the paste appends to it.
    box.setCursorPosition(1);
    QApplication::clipboard()->setText(QStringLiteral("血常规检查"));
    box.paste();
    // 1 + 2 + 2 bytes: the third hanzi would split the limit and is cut whole.
    QCOMPARE(box.text(), QStringLiteral("A血常"));
}

// Declared at namespace scope because Q_DECLARE_METATYPE cannot be used inside a function, and a
// test column needs a type known to the meta-type system.
enum class Input { Paste, InputMethod };
Q_DECLARE_METATYPE(Input)

void TestTextBox::singleLineKeepsTheFirstLineOfWhatComesIn_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("pasted, LF") << Input::Paste << "" << 0 << "血常规\n检查" << 0 << "血常规";
    // Only "12" is taken, and it goes in at the caret between "a" and "b" without disturbing the
    // "b" after it.
    QTest::newRow("pasted into the middle, CR LF") << Input::Paste << "ab" << 1 << "12\r\n34" << 0 << "a12b";
    QTest::newRow("pasted, paragraph separator") << Input::Paste << "" << 0 << "甲\u2029乙" << 0 << "甲";
    // The first line of the pasted text is empty, so nothing is inserted and no change may be
    // raised.
    QTest::newRow("pasted, a break first") << Input::Paste << "ab" << 2 << "\nxy" << 0 << "ab";
    // Both rules apply: the break leaves "血常规" with 6 bytes, and the limit of 4 then cuts it to
    // two hanzi.
    QTest::newRow("pasted, first line then the limit") << Input::Paste << "" << 0 << "血常规\n检查" << 4 << "血常";
    QTest::newRow("typed through an input method") << Input::InputMethod << "a" << 1 << "甲\n乙" << 0 << "a甲";
}

void TestTextBox::singleLineKeepsTheFirstLineOfWhatComesIn()
{
    QFETCH(Input, input);
    QFETCH(QString, held);
    QFETCH(int, caret);
    QFETCH(QString, added);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    forms::TextBox box(nullptr);
    // The order matters: assigning moves the caret to the end, so the caret is placed after it,
    // and the spy comes last to leave the setup uncounted.
    box.assignText(held);
    box.setByteLimit(limit);
    box.setCursorPosition(caret);
    QSignalSpy changes(&box, &forms::TextBox::change);
    if (input == Input::Paste) {
        QApplication::clipboard()->setText(added);
        box.paste();
    } else {
        // A commit arrives as one event holding the whole string, not as key presses, so it
        // reaches the box by a different route from typing.
        QInputMethodEvent commit;
        commit.setCommitString(added);
        QApplication::sendEvent(&box, &commit);
    }
    QCOMPARE(box.text(), shown);
    // However many characters come in, they count as a single change. The row that starts with a
    // break expects none.
    QCOMPARE(changes.count(), shown == held ? 0 : 1);
}

// A stored name copied in by code stays as it is, breaks and all.
void TestTextBox::textPutInByCodeKeepsItsLineBreaks()
{
    forms::TextBox box(nullptr);
    box.assignText(QStringLiteral("挂号\n费"));
    QCOMPARE(box.text(), QStringLiteral("挂号\n费"));
    // The same must hold with a limit set. The text below needs 2 + 2 + 2 = 6 of the 40 bytes, so
    // no cut can hide a lost break.
    box.setByteLimit(40);
    box.assignText(QStringLiteral("挂\r\n号"));
    QCOMPARE(box.text(), QStringLiteral("挂\r\n号"));
}

enum class BoxKind { SingleLine, MultiLine };
Q_DECLARE_METATYPE(BoxKind)

// Key presses as an X keyboard delivers them, a clipboard shortcut and an input
// method's commit, into each kind of box holding "ab" with the caret at its end.
void TestTextBox::altOrMetaWithAKeyTypesNothing_data()
{
    using Input = std::function<void(QWidget *)>;
    QTest::addColumn<BoxKind>("kind");
    QTest::addColumn<Input>("input");
    QTest::addColumn<QString>("shown");
    const auto press = [](int key, Qt::KeyboardModifiers modifiers, const QString &text) {
        return Input([=](QWidget *box) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
            QApplication::sendEvent(box, &event);
        });
    };
    const auto commit = Input([](QWidget *box) {
        QInputMethodEvent event;
        event.setCommitString(QStringLiteral("挂号"));
        QApplication::sendEvent(box, &event);
    });
    const auto paste = Input([](QWidget *box) {
        QApplication::clipboard()->setText(QStringLiteral("粘"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    });
    const std::pair<BoxKind, const char *> kinds[] = {{BoxKind::SingleLine, "single-line"},
                                                      {BoxKind::MultiLine, "multi-line"}};
    for (const auto &[kind, name] : kinds) {
        const auto row = [&](const char *what) -> QTestData & { return QTest::addRow("%s, %s", name, what) << kind; };
        row("a letter") << press(Qt::Key_U, Qt::NoModifier, QStringLiteral("u")) << "abu";
        row("alt and a letter") << press(Qt::Key_U, Qt::AltModifier, QStringLiteral("u")) << "ab";
        row("alt, shift and a letter") << press(Qt::Key_U, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("U"))
                                       << "ab";
        row("alt and a digit") << press(Qt::Key_3, Qt::AltModifier, QStringLiteral("3")) << "ab";
        row("meta and a letter") << press(Qt::Key_X, Qt::MetaModifier, QStringLiteral("x")) << "ab";
        row("altgr types its character") << press(Qt::Key_At, Qt::GroupSwitchModifier, QStringLiteral("@")) << "ab@";
        row("altgr held with alt types its character")
            << press(Qt::Key_At, Qt::AltModifier | Qt::GroupSwitchModifier, QStringLiteral("@")) << "ab@";
        row("ctrl and v pastes") << paste << "ab粘";
        row("an input method commits") << commit << "ab挂号";
    }
}

void TestTextBox::altOrMetaWithAKeyTypesNothing()
{
    QFETCH(BoxKind, kind);
    QFETCH(std::function<void(QWidget *)>, input);
    QFETCH(QString, shown);
    QWidget window;
    // Both boxes are declared after their parent window, so they are destroyed first and detach
    // themselves. In the opposite order the window would try to delete objects on the stack.
    forms::TextBox single(&window);
    forms::MultiLineTextBox multi(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The two box types share no pointer type that the conditional operator could pick by itself,
    // so one side is cast to the common base.
    QWidget *box = kind == BoxKind::SingleLine ? static_cast<QWidget *>(&single) : &multi;
    const auto text = [&] { return kind == BoxKind::SingleLine ? single.text() : multi.text(); };
    single.assignText(QStringLiteral("ab"));
    multi.assignText(QStringLiteral("ab"));
    // The expected texts append to "ab", so the caret must stand behind it.
    multi.moveCursor(QTextCursor::End);
    box->setFocus();
    QSignalSpy singleChanges(&single, &forms::TextBox::change);
    QSignalSpy multiChanges(&multi, &forms::MultiLineTextBox::change);
    input(box);
    QCOMPARE(text(), shown);
    // Adding both counts also checks that the box not under test stays silent.
    QCOMPARE(singleChanges.count() + multiChanges.count(), shown == QStringLiteral("ab") ? 0 : 1);
}

void TestTextBox::setTextCutsToLimit_data()
{
    // With the limit of 8 set by the test, nine letters lose the last one. Seven letters and a
    // hanzi make 9 bytes, so the hanzi goes whole and 7 bytes remain.
    QTest::addColumn<QString>("assigned");
    QTest::addColumn<QString>("held");
    QTest::newRow("long code") << QStringLiteral("XCGJCXMFY") << QStringLiteral("XCGJCXMF");
    QTest::newRow("hanzi at the edge") << QStringLiteral("ABCDEFG血") << QStringLiteral("ABCDEFG");
    QTest::newRow("fits") << QStringLiteral("GHF") << QStringLiteral("GHF");
}

void TestTextBox::setTextCutsToLimit()
{
    QFETCH(QString, assigned);
    QFETCH(QString, held);
    forms::TextBox box(nullptr);
    box.setByteLimit(8);
    QString seen;
    // Records the text as the handler finds it, which would show a box that raised its change
    // first and cut the text afterwards.
    QObject::connect(&box, &forms::TextBox::change, &box, [&] { seen = box.text(); });
    box.assignText(assigned);
    QCOMPARE(box.text(), held);
    QCOMPARE(seen, held); // the handler never sees the over-long text
}

void TestTextBox::textHeldWhenLimitIsSetStaysWhole()
{
    forms::TextBox box(nullptr);
    // Ten bytes are assigned before the limit of 8 exists. In the opposite order the assignment
    // would be cut.
    box.assignText(QStringLiteral("ABCDEFGHIJ"));
    box.setByteLimit(8);
    QCOMPARE(box.text(), QStringLiteral("ABCDEFGHIJ"));
    // Deleting from an over-long text is allowed; growing it is not.
    box.end(false);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QStringLiteral("ABCDEFGHI"));
    // The text is down to 9 bytes but still over the limit, so the "Z" that would bring it back to
    // 10 is refused.
    QTest::keyClicks(&box, QStringLiteral("Z"));
    QCOMPARE(box.text(), QStringLiteral("ABCDEFGHI"));
}

void TestTextBox::multiLineLimitAndChanges()
{
    forms::MultiLineTextBox box(nullptr);
    QSignalSpy changes(&box, &forms::MultiLineTextBox::change);
    box.assignText(QStringLiteral("第一行\n"));
    box.assignText(QStringLiteral("第一行\n"));
    QCOMPARE(changes.count(), 1);
    // The text held here is three hanzi and a line feed, 7 bytes, which leaves 3 for typing.
    box.setByteLimit(10);
    box.moveCursor(QTextCursor::End);
    typing::typeText(&box, QStringLiteral("ab血c"));
    // 7 + 2 bytes; the hanzi would make 11 and is refused, the "c" still fits.
    QCOMPARE(box.text(), QStringLiteral("第一行\nabc"));
    // Tab has to move on to the next control instead of putting a tab character into the text.
    QVERIFY(box.tabChangesFocus());
}

// A description held before its limit was set, 2,000 lines long: an edit may not
// make it longer in bytes, anywhere in it; one that keeps or shortens it stands.
void TestTextBox::editsOfAHeldOverLongText_data()
{
    // In a line "ab甲" the letters are at 0 and 1, the hanzi at 2 and the break at 3, although the
    // break is stored as two characters.
    QTest::addColumn<int>("from"); // shown positions: a line break is one
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("a letter typed in the middle") << 2 << 0 << "x"
                                                  << "ab甲";
    // The selected "a" is removed although the "乙" typed over it is refused: it would need two
    // bytes where one was freed.
    QTest::newRow("a hanzi over a letter") << 0 << 1 << "乙"
                                           << "b甲";
    // The letter needs one byte where the hanzi freed two, so the text gets shorter and the edit
    // stands, even far above the limit.
    QTest::newRow("a letter over a hanzi") << 2 << 1 << "x"
                                           << "abx";
    QTest::newRow("a letter over a letter") << 1 << 1 << "x"
                                            << "ax甲";
    QTest::newRow("a hanzi over a hanzi") << 2 << 1 << "乙"
                                          << "ab乙";
    QTest::newRow("a backspace") << 2 << 0 << "\b"
                                 << "a甲";
}

void TestTextBox::editsOfAHeldOverLongText()
{
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, typed);
    QFETCH(QString, firstLine);
    const QString line = QStringLiteral("ab甲\r\n");
    forms::MultiLineTextBox box(nullptr);
    // One line takes 1 + 1 + 2 + 2 = 6 bytes, so 12,000 bytes are held against a limit of 255. The
    // limit must come second, as it would otherwise cut the assignment.
    box.assignText(line.repeated(2000));
    box.setByteLimit(255);
    box.setFocus();
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(from);
    // Keeping the anchor selects the given number of positions. With a length of 0 it is a plain
    // caret.
    cursor.setPosition(from + length, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    if (typed == QStringLiteral("\b"))
        QTest::keyClick(&box, Qt::Key_Backspace);
    else
        typing::typeText(&box, typed);
    // Comparing the whole text also shows that the other 1,999 lines and their breaks were left
    // alone.
    QCOMPARE(box.text(), firstLine + QStringLiteral("\r\n") + line.repeated(1999));
}

void TestTextBox::multiLineKeepsTheFormOfItsLineBreaks_data()
{
    QTest::addColumn<QString>("assigned");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("afterTypedBreak"); // the text once a break is typed at the end
    // Two breaks give three lines, since the last break opens an empty one. A CR LF read as two
    // breaks would give five.
    QTest::newRow("CR LF, as written on Windows")
        << QStringLiteral("空腹\r\n抽血\r\n") << 3 << QStringLiteral("空腹\r\n抽血\r\n\r\n");
    QTest::newRow("LF") << QStringLiteral("空腹\n抽血\n") << 3 << QStringLiteral("空腹\n抽血\n\n");
    QTest::newRow("no break: LF for typed ones") << QStringLiteral("空腹") << 1 << QStringLiteral("空腹\n");
}

// A stored description comes back out exactly: one shown line per break, in the
// form it was read with, typed breaks included.
void TestTextBox::multiLineKeepsTheFormOfItsLineBreaks()
{
    QFETCH(QString, assigned);
    QFETCH(int, lines);
    QFETCH(QString, afterTypedBreak);
    forms::MultiLineTextBox box(nullptr);
    box.assignText(assigned);
    QCOMPARE(box.document()->blockCount(), lines);
    QCOMPARE(box.text(), assigned);
    QSignalSpy changes(&box, &forms::MultiLineTextBox::change);
    // Assigning the text in the form it was read with must count as the held text, even though the
    // document itself keeps lines and not CR LF pairs.
    box.assignText(assigned);
    QCOMPARE(changes.count(), 0);
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.text(), afterTypedBreak);
}

void TestTextBox::crLfBreakCountsTwoBytes()
{
    forms::MultiLineTextBox box(nullptr);
    box.assignText(QStringLiteral("第一\r\n"));
    box.setByteLimit(9); // 4 + 2 bytes held
    box.moveCursor(QTextCursor::End);
    // From 6 bytes, "a" and "b" reach 8, the hanzi would make 10 and is refused, and "c" fills the
    // ninth.
    typing::typeText(&box, QStringLiteral("ab血c"));
    QCOMPARE(box.text(), QStringLiteral("第一\r\nabc"));
    // A typed break takes two bytes too: one byte left is not enough for it.
    box.assignText(QStringLiteral("第一\r\nab"));
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.text(), QStringLiteral("第一\r\nab"));
    // Assigned text is cut before a break rather than inside it: 8 bytes, then the
    // CR would make 9 and its LF 10.
    box.assignText(QStringLiteral("第一\r\nxy\r\nd"));
    QCOMPARE(box.text(), QStringLiteral("第一\r\nxy"));
}

namespace {

// A window with two boxes and a button, and what the boxes raise from now on.
struct FocusWindow {
    // The members are set up before this body runs, so the spies already listen when the first box
    // gets its text and focus.
    FocusWindow()
    {
        first->assignText(QStringLiteral("1,000"));
        window.show();
        first->setFocus();
    }
    // Any name other than the two boxes gives the button, the empty one too, so callers test for
    // an empty name first.
    QWidget *control(const QString &name) const
    {
        return name == QLatin1String("first")    ? static_cast<QWidget *>(first)
               : name == QLatin1String("second") ? static_cast<QWidget *>(second)
                                                 : button;
    }
    // Members are initialised in the order they are declared: the window must come before the
    // controls it owns, and the boxes before the spies attached to them.
    QDialog window;
    forms::TextBox *first = new forms::TextBox(&window);
    forms::TextBox *second = new forms::TextBox(&window);
    QPushButton *button = new QPushButton(QStringLiteral("确定"), &window);
    QSignalSpy firstGot{first, &forms::TextBox::gotFocus};
    QSignalSpy firstLost{first, &forms::TextBox::lostFocus};
    QSignalSpy secondGot{second, &forms::TextBox::gotFocus};
};

// The reasons of the focus events a widget receives.
struct FocusReasons : QObject {
    // Watches the raw focus events, which a box receives even where it raises no signal of its
    // own. They are passed on unchanged.
    explicit FocusReasons(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            seen.append(static_cast<QFocusEvent *>(event)->reason());
        return false;
    }
    QList<Qt::FocusReason> seen;
};

} // namespace

void TestTextBox::focusEventsBelongToMovesBetweenControls_data()
{
    QTest::addColumn<QString>("heldAtDeactivation");
    QTest::addColumn<QString>("focusedWhileInactive"); // "" for none
    QTest::addColumn<int>("firstGot");
    QTest::addColumn<int>("firstLost");
    QTest::addColumn<int>("secondGot");
    // The three numbers are the expected counts for the first box gaining focus, the first box
    // losing it and the second box gaining it.
    QTest::newRow("the box gets its focus back") << "first"
                                                 << "" << 0 << 0 << 0;
    QTest::newRow("code moves the focus to another box") << "first"
                                                         << "second" << 0 << 1 << 1;
    // A refused save: the button took the focus, the check puts it back into the box.
    QTest::newRow("code puts the focus into the box") << "button"
                                                      << "first" << 1 << 1 << 0;
}

// Another window takes the keyboard and gives it back: only a move between the
// controls of the window raises anything, and the box left raises LostFocus when
// the move is made, before its window is active again.
void TestTextBox::focusEventsBelongToMovesBetweenControls()
{
    QFETCH(QString, heldAtDeactivation);
    QFETCH(QString, focusedWhileInactive);
    QFETCH(int, firstGot);
    QFETCH(int, firstLost);
    QFETCH(int, secondGot);
    FocusWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QVERIFY(w.first->hasFocus());
    // Opening the window put the focus into the first box. Clearing the spy leaves that out, so
    // the rows count the later moves alone.
    w.firstGot.clear();
    // Nothing moves if the first box is named, as it has the focus already. If the button is
    // named, the first box loses its focus here, which is the one loss that row expects.
    w.control(heldAtDeactivation)->setFocus();
    // Selects ",0" out of "1,000", to be compared at the end when the focus has simply come back.
    w.first->setSelection(1, 2);
    typing::passKeyboardAway(&w.window);
    if (!focusedWhileInactive.isEmpty())
        w.control(focusedWhileInactive)->setFocus();
    // Checked before the window is active again and once more afterwards, so a loss that is raised
    // late or raised twice would be noticed.
    QCOMPARE(w.firstLost.count(), firstLost);
    QVERIFY(typing::activateAgain(&w.window));
    QCOMPARE(QApplication::focusWidget(),
             w.control(focusedWhileInactive.isEmpty() ? heldAtDeactivation : focusedWhileInactive));
    QCOMPARE(w.firstGot.count(), firstGot);
    QCOMPARE(w.firstLost.count(), firstLost);
    QCOMPARE(w.secondGot.count(), secondGot);
    if (heldAtDeactivation == QLatin1String("first") && focusedWhileInactive.isEmpty())
        QCOMPARE(w.first->selectedText(), QStringLiteral(",0")); // the selection stays as it was
}

// The box's own context menu takes the keyboard for a while: nothing moves.
void TestTextBox::popupMenuRaisesNoFocusEvents()
{
    FocusWindow w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.firstGot.clear();
    // Proves that the menu really took the keyboard and gave it back. Without it, the zero counts
    // below would also pass if no focus event had happened.
    FocusReasons reasons(w.first);
    QMenu menu(&w.window);
    menu.addAction(QStringLiteral("复制"));
    menu.popup(w.window.mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(menu.isVisible());
    menu.close();
    // One event for the focus going out as the menu opens and one for it coming in as the menu
    // closes. The extra parentheses keep the comma in the braces from splitting the macro's
    // arguments.
    QTRY_COMPARE(reasons.seen, (QList<Qt::FocusReason>{Qt::PopupFocusReason, Qt::PopupFocusReason}));
    QVERIFY(w.first->hasFocus());
    QCOMPARE(w.firstGot.count(), 0);
    QCOMPARE(w.firstLost.count(), 0);
}

void TestTextBox::queuedKeystrokeGoesToFocusAtDelivery()
{
    QDialog window;
    auto *first = new forms::TextBox(&window);
    auto *second = new forms::TextBox(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    // Created before the key is queued so that it can see it.
    typing::KeystrokeCounter queued;
    forms::SendKeys(Qt::Key_Tab);
    QCOMPARE(queued.take(), QList<Qt::Key>{Qt::Key_Tab});
    QVERIFY(first->hasFocus()); // not delivered before the event loop runs
    // Waiting runs the event loop, which delivers the Tab to the first box and moves the focus on
    // to the second.
    QTRY_VERIFY(second->hasFocus());
}

void TestTextBox::queuedKeystrokeComesBeforeKeysTypedAfterIt_data()
{
    QTest::addColumn<Qt::Key>("queued");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QString>("secondText");
    QTest::newRow("Tab moves on") << Qt::Key_Tab << "ab"
                                  << "cd";
    // "ab" is typed, Left puts the caret between the two letters, and "cd" goes in there, giving
    // "acdb".
    QTest::newRow("Left moves the caret") << Qt::Key_Left << "acdb"
                                          << "";
}

// Keys typed faster than they are handled are all waiting when Enter is handled:
// the key that Enter queues still comes first, before "cd".
void TestTextBox::queuedKeystrokeComesBeforeKeysTypedAfterIt()
{
    QFETCH(Qt::Key, queued);
    QFETCH(QString, firstText);
    QFETCH(QString, secondText);
    QDialog window;
    auto *first = new forms::TextBox(&window);
    auto *second = new forms::TextBox(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    // Installed on the first box alone, where the Enter arrives.
    EnterQueues enterQueues(first, queued);
    typing::postTyping(&window, QStringLiteral("ab\rcd"));
    // Waits until the typing has been handled. The joined text cannot tell "ab" and "cd" from
    // "abcd" in one box, so the boxes are compared separately below.
    QTRY_COMPARE(first->text() + second->text(), firstText + secondText);
    QCOMPARE(first->text(), firstText);
    QCOMPARE(second->text(), secondText);
}

void TestTextBox::realMessageBoxIsShownAndAnswered()
{
    QString seenText;
    QStringList captions;
    // MsgBox does not return until it is answered, so the answer has to be scheduled first. The
    // timer fires in the event loop that the open box runs, while the captured locals are still
    // alive.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        seenText = box->text();
        // The captions are read here because the box is gone once it is answered. The ampersand
        // marks the shortcut letter.
        captions << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
        // Enter presses the default button, which is the second one here.
        QTest::keyClick(box, Qt::Key_Return);
    });
    // The second button is the default, so Enter must answer No. An ignored default that fell on
    // the first button would give Yes.
    const forms::MsgAnswer answer =
        forms::MsgBox({QStringLiteral("请确定是否要删除费用【挂号费】?"), QStringLiteral("询问:"),
                       forms::MsgIcon::Question, forms::MsgButtons::YesNo, forms::MsgDefault::Second});
    QCOMPARE(seenText, QStringLiteral("请确定是否要删除费用【挂号费】?"));
    QCOMPARE(captions, (QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}));
    QCOMPARE(answer, forms::MsgAnswer::No);
}

// Provides main with an application object and runs the slots of the class. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestTextBox)
#include "tst_textbox.moc"
