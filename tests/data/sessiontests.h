#pragma once

// For the tests of a PostgreSQL connection on a server of their own
// (tests/support/privateserver.h): the connection's shortened limits, and the reads
// and probes the tests make.

#include "ado/pgsession.h"
#include "data/feestore.h"
#include "data/mainconn.h"
#include "data/nextid.h"
#include "pgserver.h"
#include "schema.h"
#include "testdb.h"
#include "wait/wait.h"

#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(ado::Use)
Q_DECLARE_METATYPE(ado::Failure)

namespace sessiontests {

inline constexpr int StatementTimeoutMs = 200;
inline constexpr int CancelGraceMs = 500;
inline constexpr int ReconnectSpacingMs = 1000;
inline constexpr int ConnectTimeoutMs = 2000;
inline constexpr int LimitMarginMs = 500;
inline constexpr int LimitWithoutTimeoutMs = 1000;
// Room for a loaded machine beyond a statement's limit, its cancel's grace and a
// reconnect; far below "until the backend wakes".
inline constexpr int SlackMs = 3000;

// Read once per process, by the first connection: set before main.
[[maybe_unused]] inline const bool shortLimits = [] {
    qputenv("FEELEDGER_PG_CANCEL_GRACE_MS", QByteArray::number(CancelGraceMs));
    qputenv("FEELEDGER_PG_RECONNECT_SPACING_MS", QByteArray::number(ReconnectSpacingMs));
    qputenv("FEELEDGER_PG_CONNECT_TIMEOUT_MS", QByteArray::number(ConnectTimeoutMs));
    qputenv("FEELEDGER_PG_LIMIT_MARGIN_MS", QByteArray::number(LimitMarginMs));
    qputenv("FEELEDGER_PG_LIMIT_WITHOUT_TIMEOUT_MS", QByteArray::number(LimitWithoutTimeoutMs));
    return true;
}();

inline QString secondsOf(int milliseconds)
{
    return QString::number(milliseconds / 1000.0, 'g', 4) + QStringLiteral(" 秒");
}

// Takes the port of a halted server and counts the connections made to it, each
// closed at once as a server that is going down closes it.
class CountingListener {
public:
    explicit CountingListener(int port)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        m_listening = bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
                      && listen(m_socket, 8) == 0;
        if (m_listening)
            m_thread = std::thread([this] { acceptUntilShut(); });
    }
    ~CountingListener()
    {
        shutdown(m_socket, SHUT_RDWR); // ends the accept
        if (m_thread.joinable())
            m_thread.join();
        close(m_socket);
    }
    bool isListening() const { return m_listening; }
    int connections() const { return m_connections; }

private:
    void acceptUntilShut()
    {
        for (int connection; (connection = accept(m_socket, nullptr, nullptr)) >= 0;) {
            ++m_connections; // counted before the client can see it closed
            close(connection);
        }
    }

    int m_socket = -1;
    bool m_listening = false;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

inline const QString Probe = QStringLiteral("insert into PROBE (n) values (?)");

inline int probeCount(ado::_Connection *connection, int n)
{
    return testdb::scalar(connection, QStringLiteral("select count(*) from PROBE where n = ?"), {n}).toInt();
}

// The one backend of a "feeledger" connection to this database other than `observer`'s,
// stopped (SIGSTOP) for as long as the returned object lives; null when there is not
// exactly one, or it did not stop.
inline std::unique_ptr<pgserver::StoppedProcess> frozenBackend(ado::_Connection *observer)
{
    const QList<qint64> backends = pgserver::backendsOf(observer, QStringLiteral("feeledger"));
    if (backends.size() != 1)
        return nullptr;
    auto frozen = std::make_unique<pgserver::StoppedProcess>(backends.first());
    return frozen->stopped() ? std::move(frozen) : nullptr;
}

inline bool waitUntilBackendEnded(ado::_Connection *observer, int pid)
{
    for (int tries = 0; tries < 200; ++tries) {
        if (testdb::scalar(observer, QStringLiteral("select count(*) from pg_stat_activity where pid = ?"), {pid})
                .toInt()
            == 0)
            return true;
        QTest::qSleep(50);
    }
    return false;
}

// The reads the component makes, each giving what it found as a text.
inline QString readOf(const QString &read, ado::Recordset &list)
{
    if (read == QLatin1String("list requery")) {
        list.requery();
        return QString::number(list.recordCount());
    }
    if (read == QLatin1String("list open")) {
        feestore::openList(list);
        return QString::number(list.recordCount());
    }
    if (read == QLatin1String("duplicate query"))
        return feestore::nameAndUnitTaken(QStringLiteral("换药费"), QStringLiteral("次")) ? QStringLiteral("taken")
                                                                                          : QStringLiteral("free");
    if (read == QLatin1String("character lookup")) {
        return feestore::readCharacterTable().value(QStringLiteral("换"));
    }
    return QString::number(MdlTariff::GetNextID(QStringLiteral("FYID"), QStringLiteral("ZK_FYXX")));
}

// The user who presses Esc as soon as a wait shows itself busy, for as long as it lives.
class UserStopsEveryWait {
public:
    static constexpr int StopsAfterMs = 200;

    UserStopsEveryWait()
    {
        wait::setShowTimes({std::chrono::milliseconds(StopsAfterMs), std::chrono::minutes(1)});
        wait::setScreenMaker(&makeScreen);
    }
    ~UserStopsEveryWait()
    {
        wait::setScreenMaker(nullptr);
        wait::setShowTimes({});
    }
    UserStopsEveryWait(const UserStopsEveryWait &) = delete;
    UserStopsEveryWait &operator=(const UserStopsEveryWait &) = delete;

private:
    class Screen final : public wait::Screen {
    public:
        explicit Screen(std::function<void()> stop) : m_stop(std::move(stop)) {}
        void showBusy() override { m_stop(); }
        void showReason(const QString &) override {}

    private:
        std::function<void()> m_stop;
    };

    static std::unique_ptr<wait::Screen> makeScreen(std::function<void()> stop)
    {
        return std::make_unique<Screen>(std::move(stop));
    }
};

inline const QStringList Reads{QStringLiteral("list requery"), QStringLiteral("list open"),
                               QStringLiteral("duplicate query"), QStringLiteral("character lookup"),
                               QStringLiteral("next identifier")};

} // namespace sessiontests
