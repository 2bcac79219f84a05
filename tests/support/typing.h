#pragma once

#include <QString>

class QWidget;

namespace typing {

// Types `text` into `widget` as real key presses, one character each. Unlike
// QTest::keyClicks it handles any character, Chinese included.
void typeText(QWidget *widget, const QString &text);

} // namespace typing
