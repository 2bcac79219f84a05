#include "forms/textbox.h"
#include "typing.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QSignalSpy>
#include <QtTest>
#include <type_traits>

// The box's own operations have names of their own: through a TextBox and through a
// QLineEdit, setText, setMaxLength and text are one and the same function.
static_assert(std::is_same_v<decltype(&forms::TextBox::setText), decltype(&QLineEdit::setText)>);
static_assert(std::is_same_v<decltype(&forms::TextBox::setMaxLength), decltype(&QLineEdit::setMaxLength)>);
static_assert(std::is_same_v<decltype(&forms::TextBox::text), decltype(&QLineEdit::text)>);

// A box used again after a reset behaves as a box just created.
class TestTextBoxReset : public QObject {
    Q_OBJECT

private slots:
    void singleLineBoxIsAsCreated();
    void heldTextNoLongerWidensTheLimit();
    void multiLineBoxIsAsCreated();
    void focusHeldBeforeIsForgotten();
};

void TestTextBoxReset::singleLineBoxIsAsCreated()
{
    forms::TextBox box(nullptr);
    box.setTag(QStringLiteral("7"));
    box.assignText(QStringLiteral("挂号"));
    box.setByteLimit(4);
    QSignalSpy changes(&box, &forms::TextBox::change);
    box.reset();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(box.text(), QString());
    QCOMPARE(box.tag(), QString());
    QCOMPARE(box.byteLimit(), 0);
    QVERIFY(!box.isUndoAvailable());
    // The text held before the reset comes in as a change, as into a new box.
    box.assignText(QStringLiteral("挂号"));
    QCOMPARE(changes.count(), 1);
}

// A text held when the limit was set may stay as long as it was; once the box is
// reset, what was held before counts no more.
void TestTextBoxReset::heldTextNoLongerWidensTheLimit()
{
    forms::TextBox box(nullptr);
    box.assignText(QStringLiteral("挂号血常规"));
    box.setByteLimit(4);
    box.reset();
    box.setByteLimit(4);
    QApplication::clipboard()->setText(QStringLiteral("血常规检查"));
    box.paste();
    QCOMPARE(box.text(), QStringLiteral("血常"));
}

void TestTextBoxReset::multiLineBoxIsAsCreated()
{
    forms::MultiLineTextBox box(nullptr);
    box.setTag(QStringLiteral("7"));
    box.assignText(QStringLiteral("第一\r\n第二"));
    box.setByteLimit(6);
    QSignalSpy changes(&box, &forms::MultiLineTextBox::change);
    box.reset();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(box.text(), QString());
    QCOMPARE(box.tag(), QString());
    QCOMPARE(box.byteLimit(), 0);
    QVERIFY(!box.document()->isUndoAvailable());
    // Breaks typed now are LF, the CR LF of the text assigned before is forgotten.
    typing::typeText(&box, QStringLiteral("第一\r第二"));
    QCOMPARE(box.text(), QStringLiteral("第一\n第二"));
}

// The box held the focus when its window went; reset, it raises GotFocus when the
// window shows again with the focus in it, as a new box would.
void TestTextBoxReset::focusHeldBeforeIsForgotten()
{
    QDialog window;
    auto *box = new forms::TextBox(&window);
    new forms::TextBox(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    window.hide();
    QSignalSpy got(box, &forms::TextBox::gotFocus);
    QSignalSpy lost(box, &forms::TextBox::lostFocus);
    box->reset();
    box->setFocus();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(got.count(), 1);
    QCOMPARE(lost.count(), 0);
}

QTEST_MAIN(TestTextBoxReset)
#include "tst_textboxreset.moc"
