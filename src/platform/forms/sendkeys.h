#pragma once

#include <Qt>
#include <functional>

namespace forms {

// Puts one keystroke into this thread's keyboard input without waiting for it:
// it is delivered, press and release, to whatever widget has the focus when the
// event loop gets to it, as if the user had pressed the key.
void SendKeys(Qt::Key key);

// Tests watch the queue: the observer sees each key as it is queued.
using KeystrokeObserver = std::function<void(Qt::Key)>;
void setKeystrokeObserver(KeystrokeObserver observer);

} // namespace forms
