#include "tcprelay.h"

#include <arpa/inet.h>
#include <deque>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
    Clock::time_point due;
    std::vector<char> bytes;
};

// One direction of a relayed connection: what came from `from`, waiting to go to `to`.
struct Direction {
    int from;
    int to;
    std::deque<Piece> pending;
};

// The server's side is -1 until the link reaches the server, at `connectAt`.
struct Link {
    Direction toServer;
    Direction toClient;
    Clock::time_point connectAt;
    bool open = true;
};

int connectToLoopback(int port)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (server >= 0 && connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return server;
    if (server >= 0)
        close(server);
    return -1;
}

void closeLink(Link &link)
{
    if (!link.open)
        return;
    close(link.toServer.from);
    if (link.toServer.to >= 0)
        close(link.toServer.to);
    link.open = false;
}

// False when the server cannot be reached.
bool reachServer(Link &link, int port)
{
    if (link.toServer.to >= 0 || Clock::now() < link.connectAt)
        return true;
    const int server = connectToLoopback(port);
    link.toServer.to = server;
    link.toClient.from = server;
    return server >= 0;
}

// Reads what arrived on the direction's source; false when the source ended.
bool take(Direction &direction, std::chrono::milliseconds delay)
{
    char buffer[65536];
    const ssize_t read = recv(direction.from, buffer, sizeof buffer, 0);
    if (read <= 0)
        return false;
    direction.pending.push_back({Clock::now() + delay, std::vector<char>(buffer, buffer + read)});
    return true;
}

// Passes on every piece that is due; false when the destination is gone.
bool passOn(Direction &direction)
{
    if (direction.to < 0)
        return true; // held until the link reaches the server
    while (!direction.pending.empty() && direction.pending.front().due <= Clock::now()) {
        const std::vector<char> &bytes = direction.pending.front().bytes;
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t written = send(direction.to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            sent += size_t(written);
        }
        direction.pending.pop_front();
    }
    return true;
}

int millisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Until the next piece is due or the next held link reaches the server; -1 for none.
int millisecondsToNextEvent(const std::list<Link> &links)
{
    int wait = -1;
    const auto take = [&wait](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
    for (const Link &link : links) {
        if (!link.open)
            continue;
        if (link.toServer.to < 0)
            take(millisecondsUntil(link.connectAt));
        for (const Direction *direction : {&link.toServer, &link.toClient}) {
            if (!direction->pending.empty() && direction->to >= 0)
                take(millisecondsUntil(direction->pending.front().due));
        }
    }
    return wait;
}

} // namespace

TcpRelay::TcpRelay(int serverPort, std::chrono::milliseconds delay) : m_serverPort(serverPort), m_delay(delay)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || listen(listener, 16) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 || pipe(m_stop) != 0) {
        if (listener >= 0)
            close(listener);
        return;
    }
    m_listener = listener;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay()
{
    if (m_thread.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = write(m_stop[1], &stop, 1);
        m_thread.join();
    }
    for (int descriptor : {m_listener, m_stop[0], m_stop[1]}) {
        if (descriptor >= 0)
            close(descriptor);
    }
}

void TcpRelay::run()
{
    std::list<Link> links;
    for (;;) {
        std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        std::vector<Direction *> directions;
        std::vector<Link *> owners;
        for (Link &link : links) {
            for (Direction *direction : {&link.toServer, &link.toClient}) {
                if (!link.open || direction->from < 0)
                    continue;
                watched.push_back({direction->from, POLLIN, 0});
                directions.push_back(direction);
                owners.push_back(&link);
            }
        }
        poll(watched.data(), watched.size(), millisecondsToNextEvent(links));
        if (watched[0].revents)
            break;
        if (watched[1].revents & POLLIN) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client >= 0)
                links.push_back({{client, -1, {}},
                                 {-1, client, {}},
                                 Clock::now() + std::chrono::milliseconds(m_connectDelayMs.load())});
        }
        for (size_t i = 0; i < directions.size(); ++i) {
            Link &link = *owners[i];
            if (!link.open || !(watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (directions[i] == &link.toServer && m_armed.exchange(false)) {
                m_closed = true;
                closeLink(link); // the byte is never passed on
                continue;
            }
            if (!take(*directions[i], m_delay))
                closeLink(link);
        }
        for (Link &link : links) {
            if (link.open && (!reachServer(link, m_serverPort) || !passOn(link.toServer) || !passOn(link.toClient)))
                closeLink(link);
        }
        links.remove_if([](const Link &link) { return !link.open; });
    }
    for (Link &link : links)
        closeLink(link);
}
