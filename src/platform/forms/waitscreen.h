#pragma once

#include <QString>

// The windows' side of the GUI thread's waits (wait/wait.h), registered with the
// wait module whenever a widget application is created. While a wait runs: Esc
// stops it; what is typed into the box that had the focus is held back and given to
// it afterwards, after the keystrokes SendKeys queued; every other key, click, wheel
// turn and window close is swallowed, so that no second action starts. From about
// 0.3 s the pointer is the wait cursor; from about 2 s the active window shows the
// reason at its bottom, and that Esc stops waiting.
namespace forms {

// The object name of the label that shows the reason.
QString waitIndicatorName();

} // namespace forms
