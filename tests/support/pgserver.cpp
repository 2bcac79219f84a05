#include "pgserver.h"

#include "ado/recordset.h"
#include "ado/target.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/types.h>

namespace pgserver {

namespace {

// Runs `program`; its standard output when it exits 0 within the time, else nothing.
std::optional<QString> outputOf(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    // A program that cannot start, overruns the time, crashes or exits non-zero gives nothing.
    // After an overrun the QProcess destructor kills it.
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// A stopped process is let go after this long whatever happens.
constexpr int WakeAnywaySeconds = 60;

} // namespace

Server::Server(FolderOnly)
    : m_parent(QDir::temp().filePath(QStringLiteral("feeledger-pg-XXXXXX"))),
      m_folder(m_parent.filePath(QStringLiteral("server"))), m_script(QFINDTESTDATA("../../scripts/pg-test-server"))
{
    QFile::setPermissions(m_parent.path(), QFile::permissions(m_parent.path()) | QFile::ExeGroup | QFile::ExeOther);
}

Server::Server() : Server(FolderOnly{})
{
    launch({QStringLiteral("start"), m_folder});
}

Server::Server(StandbyOf standby) : Server(FolderOnly{})
{
    if (!standby.primary.failed())
        launch({QStringLiteral("standby"), m_folder, standby.primary.m_folder});
}

void Server::launch(const QStringList &arguments)
{
    const QString address =
        outputOf(QStringLiteral("bash"), QStringList{m_script} + arguments).value_or(QString()).trimmed();
    const qsizetype port = address.indexOf(QStringLiteral("port="));
    if (port >= 0)
        m_port = address.mid(port + 5).toInt();
}

Server::~Server()
{
    // Runs before the members are destroyed, so the server is told to stop while its folder still
    // exists.
    scriptCommand(QStringLiteral("stop"));
}

ado::ConnectionTarget Server::target(const QString &database, int statementTimeoutMs) const
{
    ado::ConnectionTarget target = ado::ConnectionTarget::parse(address(database));
    target.statementTimeoutMs = statementTimeoutMs;
    return target;
}

QString Server::address(const QString &database) const
{
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

ComPtr<ado::Connection> Server::connect(const QString &database) const
{
    ComPtr<ado::Connection> connection = ado::Connection::create();
    connection->open(ado::ConnectionTarget::parse(address(database)));
    connection->Execute(QStringLiteral("set client_min_messages to warning"));
    return connection;
}

ComPtr<ado::Connection> Server::freshDatabase(const QString &database) const
{
    {
        // A session cannot drop the database it is connected to, hence the detour through
        // "postgres"; "force" ends the sessions others still hold. The name goes in unquoted and
        // is folded to lower case, whereas connect() uses it as given, so it should be a plain
        // lower-case name.
        ComPtr<ado::Connection> admin = connect(QStringLiteral("postgres"));
        admin->Execute(QStringLiteral("drop database if exists %1 with (force)").arg(database));
        admin->Execute(QStringLiteral("create database %1 encoding 'UTF8'").arg(database));
        admin->close();
    }
    ComPtr<ado::Connection> connection = connect(database);
    demodb::createTablesIfMissing(connection.get());
    return connection;
}

bool Server::scriptCommand(const QString &command) const
{
    return outputOf(QStringLiteral("bash"), {m_script, command, m_folder}).has_value();
}

bool Server::halt() const
{
    return scriptCommand(QStringLiteral("halt"));
}

// Started again on its port, so that the hosts' addresses still hold.
bool Server::start() const
{
    return scriptCommand(QStringLiteral("start"));
}

bool Server::restart() const
{
    return halt() && start();
}

bool Server::crash() const
{
    return scriptCommand(QStringLiteral("crash"));
}

bool Server::promote() const
{
    return scriptCommand(QStringLiteral("promote"));
}

QList<qint64> backendsOf(ado::_Connection *connection, const QString &name)
{
    // The asking session may carry the same application_name, so its own pid is left out.
    ado::Recordset records;
    records.open(QStringLiteral("select pid from pg_stat_activity where application_name = ? "
                                "and datname = current_database() and pid <> pg_backend_pid()"),
                 connection, ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, {name});
    QList<qint64> pids;
    for (; !records.eof(); records.moveNext())
        pids.append(records.value(0).toLongLong());
    return pids;
}

// `pid` must be positive, as kill() takes 0 for the caller's whole process group. When the signal
// cannot be sent, no waker is started and the destructor sends nothing.
StoppedProcess::StoppedProcess(qint64 pid) : m_pid(pid), m_stopped(::kill(pid_t(pid), SIGSTOP) == 0)
{
    if (!m_stopped)
        return;
    // Should the test process die first, the process goes on all the same. The waker
    // holds none of the test's output, so that whoever reads it is not kept waiting.
    QProcess waker;
    waker.setProgram(QStringLiteral("sh"));
    waker.setArguments(
        {QStringLiteral("-c"), QStringLiteral("sleep %1; kill -CONT %2 2>/dev/null").arg(WakeAnywaySeconds).arg(pid)});
    waker.setStandardInputFile(QProcess::nullDevice());
    waker.setStandardOutputFile(QProcess::nullDevice());
    waker.setStandardErrorFile(QProcess::nullDevice());
    // Detached, because a child owned by the QProcess would be killed when this constructor
    // returns.
    waker.startDetached();
}

StoppedProcess::~StoppedProcess()
{
    if (m_stopped)
        ::kill(pid_t(m_pid), SIGCONT);
}

} // namespace pgserver
