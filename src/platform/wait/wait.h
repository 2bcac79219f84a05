#pragma once

#include <QString>
#include <chrono>
#include <functional>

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
// running (a timer's handler, say) refuses its work instead of starting another.
bool active();

// Waits until `socket` is ready for `direction`, `deadline` passes or the user stops
// the wait. `reason` is what the window shows from about two seconds into the wait.
Outcome forSocket(int socket, Direction direction, Clock::time_point deadline, const QString &reason);

// Waits until `finished()` returns true (called on this thread whenever its events
// are processed, at least every few tens of milliseconds), `deadline` passes or the
// user stops the wait. `progress()`, when given, replaces `reason` in the window
// while the wait shows itself (for work that reports how far it got).
Outcome forWork(const std::function<bool()> &finished, Clock::time_point deadline, const QString &reason,
                const std::function<QString()> &progress = {});

} // namespace wait
