#pragma once

#include <Qt>
#include <functional>

class QEvent;
class QWidget;

namespace forms {

// Puts one keystroke into this thread's keyboard input without waiting for it: it
// is delivered, press and release, to whatever widget has the focus then, as if the
// user had pressed the key. It comes right after the key being handled, ahead of
// any input already waiting (keys typed fast, a scanner's burst): it is delivered
// before the next input event reaches its window, or when the event loop next runs.
void SendKeys(Qt::Key key);

// Input the user typed into `box` while the thread waited (platform/wait), held back
// for it: delivered to `box`, in the order typed, after the keystrokes queued by
// SendKeys, as input still waiting in the window system would be. Nothing of the
// queue is delivered while a wait runs; afterwards it goes on when the event loop
// next runs or before the next input event reaches a window. Input for a box that
// is gone, or whose window a modal window now blocks, is dropped, as the toolkit
// drops input for a blocked window.
void holdBackInput(QWidget *box, const QEvent &input);
// A wait ended: what is queued and held back is delivered from the next run of the
// event loop on.
void deliverAfterWait();

// Tests watch the queue: the observer sees each key as it is queued.
using KeystrokeObserver = std::function<void(Qt::Key)>;
void setKeystrokeObserver(KeystrokeObserver observer);

} // namespace forms
