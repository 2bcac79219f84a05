#include "wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <exception>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

namespace wait {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

thread_local bool waiting = false;
std::atomic<ScreenMaker> screenMaker{nullptr};
std::atomic<milliseconds::rep> busyAfterMs{ShowTimes{}.busy.count()};
std::atomic<milliseconds::rep> reasonAfterMs{ShowTimes{}.reason.count()};

// How often work that cannot be watched otherwise is asked whether it finished.
constexpr milliseconds WorkCheckInterval = 10ms;

// Marks this thread's wait for its duration; a wait inside another leaves the mark on.
class Active {
public:
    Active() : m_outer(waiting) { waiting = true; }
    ~Active() { waiting = m_outer; }
    Active(const Active &) = delete;
    Active &operator=(const Active &) = delete;

private:
    bool m_outer;
};

short pollEvents(Direction direction)
{
    switch (direction) {
    case Direction::Read:
        return POLLIN;
    case Direction::Write:
        return POLLOUT;
    case Direction::ReadOrWrite:
        break;
    }
    return POLLIN | POLLOUT;
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    return int(std::max<milliseconds::rep>(0, left.count()));
}

// Whether `socket` is ready for `direction` within `timeoutMs` (0: now).
bool socketReady(int socket, Direction direction, int timeoutMs)
{
    pollfd watched{socket, pollEvents(direction), 0};
    for (;;) {
        const int ready = poll(&watched, 1, timeoutMs);
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

Outcome pollSocket(int socket, Direction direction, Clock::time_point deadline)
{
    while (!socketReady(socket, direction, millisecondsUntil(deadline))) {
        if (Clock::now() >= deadline)
            return Outcome::TimedOut;
    }
    return Outcome::Ready;
}

Outcome sleepOnWork(const std::function<bool()> &finished, Clock::time_point deadline)
{
    while (!finished()) {
        if (Clock::now() >= deadline)
            return Outcome::TimedOut;
        std::this_thread::sleep_for(WorkCheckInterval);
    }
    return Outcome::Ready;
}

// A local event loop can run: the thread has an event dispatcher and no wait runs.
bool canLoop()
{
    return !waiting && QCoreApplication::instance() && QAbstractEventDispatcher::instance();
}

QString shownReason(const QString &reason)
{
    return reason.isEmpty() ? databaseReason() : reason;
}

// One wait in a local event loop, ended by the first outcome: what the caller arms,
// the deadline, or Esc on the screen. The screen shows the wait as time goes by.
class LocalWait {
public:
    LocalWait(Clock::time_point deadline, const QString &reason) : m_reason(shownReason(reason))
    {
        armTimer(m_deadlineTimer, deadline, [this] { finish(Outcome::TimedOut); });
        if (const ScreenMaker maker = screenMaker.load())
            m_screen = maker([this] { finish(Outcome::Stopped); });
        if (m_screen) {
            const Clock::time_point start = Clock::now();
            armTimer(m_busyTimer, start + milliseconds(busyAfterMs.load()), [this] { m_screen->showBusy(); });
            armTimer(m_reasonTimer, start + milliseconds(reasonAfterMs.load()), [this] { showReason(); });
        }
    }

    // Ends the wait with `outcome` unless it has one already.
    void finish(Outcome outcome)
    {
        if (m_outcome)
            return;
        m_outcome = outcome;
        m_loop.exit();
    }

    // Runs `check` inside the loop; what it throws ends the wait and is thrown by run().
    void guarded(const std::function<void()> &check)
    {
        try {
            check();
        } catch (...) {
            m_failure = std::current_exception();
            m_loop.exit();
        }
    }

    // A new text for the screen; shown at once once the wait shows itself.
    void setReason(const QString &reason)
    {
        const QString shown = shownReason(reason);
        if (shown == m_reason)
            return;
        m_reason = shown;
        if (m_reasonShown)
            m_screen->showReason(m_reason);
    }

    // The outcome, or none when the loop was ended from outside (the application
    // quitting): the caller then waits on without events.
    std::optional<Outcome> run()
    {
        // Without a screen nothing would take the user's input: it stays queued.
        m_loop.exec(m_screen ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_outcome;
    }

private:
    template <typename Slot>
    static void armTimer(QTimer &timer, Clock::time_point at, Slot slot)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, slot);
        timer.start(millisecondsUntil(at));
    }

    void showReason()
    {
        m_reasonShown = true;
        m_screen->showReason(m_reason);
    }

    QEventLoop m_loop;
    QTimer m_deadlineTimer;
    QTimer m_busyTimer;
    QTimer m_reasonTimer;
    std::unique_ptr<Screen> m_screen;
    QString m_reason;
    bool m_reasonShown = false;
    std::optional<Outcome> m_outcome;
    std::exception_ptr m_failure;
};

QSocketNotifier::Type notifierType(Direction direction)
{
    return direction == Direction::Write ? QSocketNotifier::Write : QSocketNotifier::Read;
}

} // namespace

bool active()
{
    return waiting;
}

Outcome forSocket(int socket, Direction direction, Clock::time_point deadline, const QString &reason)
{
    if (socketReady(socket, direction, 0))
        return Outcome::Ready;
    if (Clock::now() >= deadline)
        return Outcome::TimedOut;
    const bool loop = canLoop();
    const Active marked;
    if (!loop)
        return pollSocket(socket, direction, deadline);
    std::optional<Outcome> outcome;
    {
        LocalWait local(deadline, reason);
        std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
        for (const Direction one : {Direction::Read, Direction::Write}) {
            if (direction != one && direction != Direction::ReadOrWrite)
                continue;
            notifiers.push_back(std::make_unique<QSocketNotifier>(socket, notifierType(one)));
            QObject::connect(notifiers.back().get(), &QSocketNotifier::activated, notifiers.back().get(),
                             [&local] { local.finish(Outcome::Ready); });
        }
        outcome = local.run();
    }
    return outcome ? *outcome : pollSocket(socket, direction, deadline);
}

Outcome forWork(const std::function<bool()> &finished, Clock::time_point deadline, const QString &reason,
                const std::function<QString()> &progress)
{
    const bool loop = canLoop();
    const Active marked; // before the first check: work that looks at active() sees the wait
    if (finished())
        return Outcome::Ready;
    if (Clock::now() >= deadline)
        return Outcome::TimedOut;
    if (!loop)
        return sleepOnWork(finished, deadline);
    std::optional<Outcome> outcome;
    {
        LocalWait local(deadline, progress ? progress() : reason);
        QTimer checks;
        checks.setInterval(WorkCheckInterval);
        QObject::connect(&checks, &QTimer::timeout, &checks, [&] {
            local.guarded([&] {
                if (progress)
                    local.setReason(progress());
                if (finished())
                    local.finish(Outcome::Ready);
            });
        });
        checks.start();
        outcome = local.run();
    }
    return outcome ? *outcome : sleepOnWork(finished, deadline);
}

void setScreenMaker(ScreenMaker maker)
{
    screenMaker.store(maker);
}

void setShowTimes(ShowTimes times)
{
    busyAfterMs.store(times.busy.count());
    reasonAfterMs.store(times.reason.count());
}

QString databaseReason()
{
    return QStringLiteral("正在等待数据库服务器应答");
}

} // namespace wait
