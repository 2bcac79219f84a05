#include "privateserver.h"

#include "schema.h"
#include "testdb.h"

#include <QtTest>

ComPtr<ado::Connection> PrivateServerFixture::connect(int statementTimeoutMs) const
{
    auto connection = ado::Connection::create();
    connection->open(m_server.target(QStringLiteral("postgres"), statementTimeoutMs));
    return connection;
}

ComPtr<ado::Connection> PrivateServerFixture::connectThrough(const TcpRelay &relay, int statementTimeoutMs) const
{
    ado::ConnectionTarget target = m_server.target(QStringLiteral("postgres"), statementTimeoutMs);
    target.port = QString::number(relay.port());
    auto connection = ado::Connection::create();
    connection->open(target);
    return connection;
}

void PrivateServerFixture::initTestCase()
{
    QVERIFY2(!m_server.failed(), "the private PostgreSQL server did not start");
}

void PrivateServerFixture::init()
{
    QVERIFY_NO_ADO_ERROR({
        auto connection = connect();
        connection->Execute(QStringLiteral("set client_min_messages to warning"));
        connection->Execute(QStringLiteral("alter database postgres reset statement_timeout"));
        connection->Execute(QStringLiteral("drop table if exists ZK_FYXX, GY_HZBM, PROBE"));
        connection->Execute(QStringLiteral("drop sequence if exists RUNS"));
        demodb::createTablesIfMissing(connection.get());
        connection->Execute(QStringLiteral("create table PROBE (n integer)"));
        connection->Execute(QStringLiteral("create sequence RUNS"));
    });
}
