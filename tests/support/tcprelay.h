#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// A TCP relay on loopback in front of a server's port, for tests of a slow or failing
// link: each piece of data is passed on `delay` after it arrived, in order, in both
// directions. Armed, it closes the next connection that the client writes on, at its
// first byte, which never reaches the server: a link lost during a send. New
// connections can be held before they reach the server (a slow connect, as of a
// cancel request on a bad link). A side that closes ends its connection at once,
// with whatever was still delayed.
class TcpRelay {
public:
    explicit TcpRelay(int serverPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    bool isListening() const { return m_listener >= 0; }
    int port() const { return m_port; }
    // From now on, the first byte a client writes closes its connection (once).
    void closeOnNextClientByte() { m_armed = true; }
    // Whether an armed close happened.
    bool closedOnClientByte() const { return m_closed; }
    // Connections made from now on reach the server `delay` after the client made them.
    void holdNewConnections(std::chrono::milliseconds delay) { m_connectDelayMs = delay.count(); }

private:
    void run();

    int m_serverPort;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1}; // a pipe: written to end the relay's thread
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_closed{false};
    std::atomic<std::chrono::milliseconds::rep> m_connectDelayMs{0};
    std::thread m_thread;
};
