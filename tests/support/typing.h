#pragma once

#include <QList>
#include <QString>
#include <Qt>
#include <utility>

class QWidget;

namespace typing {

// Types `text` into `widget` as real key presses, one character each. Unlike
// QTest::keyClicks it handles any character, Chinese included.
void typeText(QWidget *widget, const QString &text);

// Queues `text` as key presses and releases for `window`'s window, as the window
// system hands over keys typed faster than they are handled: each goes to the
// widget that has the focus when it comes up. "\r" is the Enter key.
void postTyping(QWidget *window, const QString &text);

// Another window takes the keyboard from `window`'s window and goes again, as a
// message box does. The offscreen platform then leaves `window` inactive until
// activateAgain gives the keyboard back, with the focus events Qt sends.
void passKeyboardAway(QWidget *window);
bool activateAgain(QWidget *window);

// The object name of the widget with the keyboard focus, "" when none has it.
QString focusName();

// Counts the keystrokes the program queues (forms::SendKeys) while it lives.
class KeystrokeCounter {
public:
    KeystrokeCounter();
    ~KeystrokeCounter();
    KeystrokeCounter(const KeystrokeCounter &) = delete;
    KeystrokeCounter &operator=(const KeystrokeCounter &) = delete;

    // The keystrokes queued since the last take.
    QList<Qt::Key> take() { return std::exchange(m_keys, {}); }

private:
    QList<Qt::Key> m_keys;
};

} // namespace typing
