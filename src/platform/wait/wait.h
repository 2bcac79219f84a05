#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// Waits of the GUI thread on something outside it: a database socket, work on
// another thread. A wait never blocks the thread's event loop: the windows keep
// painting, Esc stops the wait, and no user input starts a second action meanwhile.
// Without an event loop on the calling thread (no application yet, or another
// thread) a wait simply waits, and is never stopped.
namespace wait {

using Clock = std::chrono::steady_clock;

enum class Outcome {
    Ready,    // what was waited for happened
    TimedOut, // the deadline came first
    Stopped,  // the user pressed Esc
};

enum class Direction { Read, Write, ReadOrWrite };

// True while a wait runs on this thread. Waits do not nest: a caller that finds one
// running (a timer's handler, say) refuses its work instead of starting another. A
// wait started all the same simply waits, processing no events, so that nothing runs
// inside it and the running wait's own events stay queued.
bool active();

// Waits until `socket` is ready for `direction`, `deadline` passes or the user stops
// the wait. `reason` is what the window shows from about two seconds into the wait;
// an empty one shows that the database server is being waited for.
Outcome forSocket(int socket, Direction direction, Clock::time_point deadline, const QString &reason);

// Waits until `finished()` returns true (called on this thread whenever its events
// are processed, at least every few tens of milliseconds), `deadline` passes or the
// user stops the wait. `progress()`, when given, replaces `reason` in the window
// while the wait shows itself (for work that reports how far it got). An exception
// from either leaves the wait and is thrown on.
Outcome forWork(const std::function<bool()> &finished, Clock::time_point deadline, const QString &reason,
                const std::function<QString()> &progress = {});

// The windows' side of a wait: made when the wait starts and destroyed when it ends.
// While it lives it takes the user's input (holding back what is typed, swallowing
// clicks and closes, calling `stop` for Esc); the wait asks it to show itself as
// time goes by. The forms layer provides it in a widget application.
class Screen {
public:
    virtual ~Screen() = default;
    // About 0.3 s into the wait: the wait cursor.
    virtual void showBusy() = 0;
    // About 2 s into the wait, and again whenever the text changes: the reason and
    // that Esc stops waiting.
    virtual void showReason(const QString &reason) = 0;
};

// Makes the screen of a wait on the calling thread, or returns null where it has
// none (not the thread of a widget application).
using ScreenMaker = std::unique_ptr<Screen> (*)(std::function<void()> stop);
// Without a screen a wait on a thread with an event loop runs it without user input.
void setScreenMaker(ScreenMaker maker);

// When a wait shows itself; tests shorten them.
struct ShowTimes {
    std::chrono::milliseconds busy{300};
    std::chrono::milliseconds reason{2000};
};
void setShowTimes(ShowTimes times);

// The reason shown for a wait given none.
QString databaseReason();

} // namespace wait
