// The input code of a 20-hanzi name, with the character table already kept for the
// connection and with the whole table read first, against the 20 character lookups
// of a name done bare through Qt Sql (one prepared statement, bind, run, read the first row),
// on SQLite and, when FEELEDGER_TEST_PG is set, on the PostgreSQL test server.
// Prints the ratio GetPyCode / BareLookups for each database; run with
// --benchmark_repetitions=N to compare the fastest of N runs.

#include "benchsupport.h"

#include "chartable.h"
#include "data/mainconn.h"
#include "data/pycode.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const QString Name = QStringLiteral("血常规检查挂号费心电图彩色超声全身麻醉术");
const QString CharacterLookup = QStringLiteral("select py from GY_HZBM where hz=?");

// One database per backend, filled with the demo host's character table.
ComPtr<ado::Connection> characterDatabase(testdb::Backend backend)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    demodb::fillCharacterTable(connection.get());
    return connection;
}

void getPyCode(benchmark::State &state, ComPtr<ado::Connection> connection)
{
    testdb::makeMainConn(connection.get());
    if (MdlTariff::GetPyCode(Name).size() != Name.size()) {
        state.SkipWithError("the character table lacks a reading");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MdlTariff::GetPyCode(Name));
    MdlTariff::SetMainConn(nullptr);
}

// The first name on a connection: the whole character table is read, in one statement.
void getPyCodeFirstRead(benchmark::State &state, ComPtr<ado::Connection> connection)
{
    testdb::makeMainConn(connection.get());
    for (auto _ : state) {
        MdlTariff::ForgetCharacterTable();
        benchmark::DoNotOptimize(MdlTariff::GetPyCode(Name));
    }
    MdlTariff::SetMainConn(nullptr);
}

void lookupEachCharacter(benchmark::State &state, const QSqlDatabase &database)
{
    QSqlQuery lookup(database);
    lookup.setForwardOnly(true);
    if (!lookup.prepare(CharacterLookup)) {
        state.SkipWithError(lookup.lastError().text().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QString code;
        for (QChar hanzi : Name) {
            lookup.bindValue(0, QString(hanzi));
            lookup.exec();
            if (lookup.next())
                code += lookup.value(0).toString().left(1);
        }
        benchmark::DoNotOptimize(code);
    }
}

void bareLookups(benchmark::State &state, QString address)
{
    const QString name = QStringLiteral("bare-lookups");
    {
        const QSqlDatabase database = benchsupport::qtSqlConnection(address, name);
        lookupEachCharacter(state, database);
    }
    QSqlDatabase::removeDatabase(name);
}

void registerFor(const std::string &backend, const ComPtr<ado::Connection> &connection, const QString &address)
{
    benchmark::RegisterBenchmark(("GetPyCode/" + backend).c_str(), getPyCode, connection)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("GetPyCodeFirstRead/" + backend).c_str(), getPyCodeFirstRead, connection)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BareLookups/" + backend).c_str(), bareLookups, address)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const ComPtr<ado::Connection> sqlite = characterDatabase(testdb::Backend::Sqlite);
    registerFor("sqlite", sqlite, testdb::databaseAddress(testdb::Backend::Sqlite));
    ComPtr<ado::Connection> postgres;
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG")) {
        std::printf("FEELEDGER_TEST_PG is not set: the PostgreSQL benchmark is skipped\n");
    } else {
        postgres = characterDatabase(testdb::Backend::Postgres);
        registerFor("postgres", postgres, testdb::databaseAddress(testdb::Backend::Postgres));
    }

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *backend : {"sqlite", "postgres"}) {
        reporter.printRatio(std::string("GetPyCode/") + backend, std::string("BareLookups/") + backend);
        reporter.printRatio(std::string("GetPyCodeFirstRead/") + backend, std::string("BareLookups/") + backend);
    }
    benchmark::Shutdown();
    return 0;
}
