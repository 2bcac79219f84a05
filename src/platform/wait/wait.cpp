#include "wait.h"

#include <poll.h>
#include <thread>

namespace wait {

namespace {

thread_local bool waiting = false;

// Marks this thread's wait for its duration.
class Active {
public:
    Active() { waiting = true; }
    ~Active() { waiting = false; }
    Active(const Active &) = delete;
    Active &operator=(const Active &) = delete;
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
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

} // namespace

bool active()
{
    return waiting;
}

Outcome forSocket(int socket, Direction direction, Clock::time_point deadline, const QString &)
{
    const Active marked;
    for (;;) {
        pollfd watched{socket, pollEvents(direction), 0};
        const int ready = poll(&watched, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return Outcome::Ready;
        if (ready == 0 || Clock::now() >= deadline)
            return Outcome::TimedOut;
        // EINTR: wait on
    }
}

Outcome forWork(const std::function<bool()> &finished, Clock::time_point deadline, const QString &,
                const std::function<QString()> &)
{
    const Active marked;
    using namespace std::chrono_literals;
    while (!finished()) {
        if (Clock::now() >= deadline)
            return Outcome::TimedOut;
        std::this_thread::sleep_for(10ms);
    }
    return Outcome::Ready;
}

} // namespace wait
