// The demo host against a PostgreSQL address where something accepts the connection
// and never answers: it gives up with a message and exit code 1 instead of hanging.

#include "desktop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString HostPath = QStringLiteral(FEELEDGER_HOST_PATH);
// The connect time-out the host is given, shortened from its default of 10 s.
constexpr int ConnectTimeoutMs = 2000;
// Room for a loaded machine to start the host and end it.
constexpr int SlackMs = 5000;
// Well above the connect time-out the host is given, far below "for ever".
constexpr int GiveUpMs = 60000;

// A loopback socket that listens and never answers: the kernel completes each
// connection, nobody reads or writes on it.
class SilentListener {
public:
    SilentListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0
            || listen(m_socket, 8) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_socket); }
    int port() const { return m_port; }
    // Whether a connection came in (taken from the queue and held until the end).
    bool wasConnected()
    {
        const int connection = accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK);
        if (connection < 0)
            return false;
        close(connection);
        return true;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

class TestPgTimeout : public QObject {
    Q_OBJECT

private slots:
    void silentServerEndsTheHostWithAMessage();
};

void TestPgTimeout::silentServerEndsTheHostWithAMessage()
{
    SilentListener silent;
    QTemporaryDir folder;
    QProcess host;
    QProcessEnvironment environment = desktop::hostEnvironment(folder.path());
    environment.remove(QStringLiteral("PGPASSWORD"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("FEELEDGER_PG_CONNECT_TIMEOUT_MS"), QString::number(ConnectTimeoutMs));
    host.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    host.start(HostPath,
               {QStringLiteral("--db"), QStringLiteral("postgresql://postgres@127.0.0.1:%1/x").arg(silent.port())});
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
    const bool ended = host.waitForFinished(GiveUpMs);
    const qint64 elapsed = timer.elapsed();
    if (!ended) {
        host.kill();
        host.waitForFinished();
        QFAIL("the host still waits for the server");
    }

    QVERIFY2(silent.wasConnected(), "the host never connected");
    const QString errors = QString::fromUtf8(host.readAllStandardError());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 1);
    QVERIFY2(errors.contains(QStringLiteral("127.0.0.1:%1 在 2 秒内没有接受连接").arg(silent.port())),
             qPrintable(errors));
    QVERIFY2(elapsed >= ConnectTimeoutMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    QVERIFY2(elapsed < ConnectTimeoutMs + SlackMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

QTEST_GUILESS_MAIN(TestPgTimeout)
#include "tst_pgtimeout.moc"
