/*
 * Simulates a user at the keyboard: it types into a widget directly or through the event queue,
 * moves activation to another window and back, and counts the keystrokes the program itself sends.
 */
#include "typing.h"

#include "forms/sendkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>
#include <QtTest>

namespace typing {

namespace {

Qt::Key keyOf(QChar character)
{
    // Letters and digits have Qt key codes equal to their upper-case ASCII codes: "a" gives 0x41,
    // Key_A. Other characters get key 0 and travel only as the event's text.
    if (character == u'\r')
        return Qt::Key_Return;
    const bool ascii = character.unicode() < 0x80 && character.isLetterOrNumber();
    return Qt::Key(ascii ? character.toUpper().unicode() : 0);
}

} // namespace

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar character : text) {
        // Delivered before the call returns, and to this widget whether or not it has the focus.
        QTest::sendKeyEvent(QTest::Press, widget, keyOf(character), QString(character), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, keyOf(character), QString(character), Qt::NoModifier);
    }
}

void postTyping(QWidget *window, const QString &text)
{
    // The native window exists only once the widget has been shown or otherwise created. Posted to
    // it, the keys wait for the event loop and go to whatever has the focus by then; the queue
    // owns the events.
    QWindow *handle = window->window()->windowHandle();
    for (const QChar character : text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(handle,
                                        new QKeyEvent(type, keyOf(character), Qt::NoModifier, QString(character)));
    }
}

void passKeyboardAway(QWidget *window)
{
    // Destroyed on return, which also lifts its modality, so activateAgain() can follow.
    QWidget other(window->window(), Qt::Dialog);
    other.setWindowModality(Qt::ApplicationModal);
    other.show();
    other.activateWindow();
    // A window over its parent counts as active with it: wait for the switch itself.
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    QVERIFY(!window->isActiveWindow());
}

bool activateAgain(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

KeystrokeCounter::KeystrokeCounter()
{
    forms::setKeystrokeObserver([this](Qt::Key key) { m_keys.append(key); });
}

KeystrokeCounter::~KeystrokeCounter()
{
    // The observer holds `this`, so it must not outlive the counter.
    forms::setKeystrokeObserver(nullptr);
}

} // namespace typing
