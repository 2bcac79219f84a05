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

struct Link {
    Direction toServer;
    Direction toClient;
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
    close(link.toServer.to);
    link.open = false;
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

int millisecondsToNextPiece(const std::list<Link> &links)
{
    int wait = -1;
    for (const Link &link : links) {
        for (const Direction *direction : {&link.toServer, &link.toClient}) {
            if (!link.open || direction->pending.empty())
                continue;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(direction->pending.front().due - Clock::now());
            const int ms = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            wait = wait < 0 ? ms : std::min(wait, ms);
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
                if (!link.open)
                    continue;
                watched.push_back({direction->from, POLLIN, 0});
                directions.push_back(direction);
                owners.push_back(&link);
            }
        }
        poll(watched.data(), watched.size(), millisecondsToNextPiece(links));
        if (watched[0].revents)
            break;
        if (watched[1].revents & POLLIN) {
            const int client = accept(m_listener, nullptr, nullptr);
            const int server = client >= 0 ? connectToLoopback(m_serverPort) : -1;
            if (server >= 0)
                links.push_back({{client, server, {}}, {server, client, {}}});
            else if (client >= 0)
                close(client);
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
            if (link.open && (!passOn(link.toServer) || !passOn(link.toClient)))
                closeLink(link);
        }
        links.remove_if([](const Link &link) { return !link.open; });
    }
    for (Link &link : links)
        closeLink(link);
}
