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
