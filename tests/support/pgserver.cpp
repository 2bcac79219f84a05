#include "pgserver.h"

#include "ado/recordset.h"
#include "ado/target.h"
#include "schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace pgserver {

namespace {

// Runs `program`; its standard output when it exits 0 within the time, else a null text.
QString outputOf(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The server binaries' folder, as the script finds it.
QString serverBinaries()
{
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

} // namespace

Server::Server()
    : m_parent(QDir::temp().filePath(QStringLiteral("feeledger-pg-XXXXXX"))),
      m_folder(m_parent.filePath(QStringLiteral("server"))), m_script(QFINDTESTDATA("../../scripts/pg-test-server"))
{
    QFile::setPermissions(m_parent.path(), QFile::permissions(m_parent.path()) | QFile::ExeGroup | QFile::ExeOther);
    const QString address = outputOf(QStringLiteral("bash"), {m_script, QStringLiteral("start"), m_folder}).trimmed();
    const qsizetype port = address.indexOf(QStringLiteral("port="));
    if (port >= 0)
        m_port = address.mid(port + 5).toInt();
}

Server::~Server()
{
    outputOf(QStringLiteral("bash"), {m_script, QStringLiteral("stop"), m_folder});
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
        ComPtr<ado::Connection> admin = connect(QStringLiteral("postgres"));
        admin->Execute(QStringLiteral("drop database if exists %1 with (force)").arg(database));
        admin->Execute(QStringLiteral("create database %1 encoding 'UTF8'").arg(database));
        admin->close();
    }
    ComPtr<ado::Connection> connection = connect(database);
    demodb::createTablesIfMissing(connection.get());
    return connection;
}

bool Server::serverCommand(const QStringList &arguments) const
{
    QStringList command{serverBinaries() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                        QDir(m_folder).filePath(QStringLiteral("data"))};
    command += arguments;
    // The script runs the server as the postgres user when it was started as root.
    if (geteuid() == 0)
        command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command;
    const QString program = geteuid() == 0 ? QStringLiteral("runuser") : command.takeFirst();
    return !outputOf(program, command).isNull();
}

bool Server::restart() const
{
    return serverCommand({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("restart")});
}

QList<qint64> backendsOf(ado::_Connection *connection, const QString &name)
{
    ado::Recordset records;
    records.open(QStringLiteral("select pid from pg_stat_activity where application_name = ? "
                                "and datname = current_database() and pid <> pg_backend_pid()"),
                 connection,
                 ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified, {name});
    QList<qint64> pids;
    for (; !records.eof(); records.moveNext())
        pids.append(records.value(0).toLongLong());
    return pids;
}

StoppedProcess::StoppedProcess(qint64 pid) : m_pid(pid), m_stopped(::kill(pid_t(pid), SIGSTOP) == 0) {}

StoppedProcess::~StoppedProcess()
{
    if (m_stopped)
        ::kill(pid_t(m_pid), SIGCONT);
}

} // namespace pgserver
