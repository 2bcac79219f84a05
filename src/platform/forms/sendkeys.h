#pragma once

#include <Qt>
#include <functional>

namespace forms {

// Puts one keystroke into this thread's keyboard input without waiting for it: it
// is delivered, press and release, to whatever widget has the focus then, as if the
// user had pressed the key. It comes right after the key being handled, ahead of
// any input already waiting (keys typed fast, a scanner's burst): it is delivered
// before the next input event reaches its window, or when the event loop next runs.
void SendKeys(Qt::Key key);

// Tests watch the queue: the observer sees each key as it is queued.
using KeystrokeObserver = std::function<void(Qt::Key)>;
void setKeystrokeObserver(KeystrokeObserver observer);

} // namespace forms
