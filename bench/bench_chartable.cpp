// The demo host's first fill of GY_HZBM (its rows made at build time, inserted
// by fillCharacterTable) against inserting the same rows bare through Qt Sql: one
// prepared single-row statement in one transaction, values ready made. Both on
// the same database and connection, emptied before each iteration; SQLite, and
// the PostgreSQL test server when FEELEDGER_TEST_PG is set. Prints the ratio
// FillCharacterTable / BareInserts for each database; run with
// --benchmark_repetitions=N to compare the fastest of N runs.

#include "benchsupport.h"

#include "chartable.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

void emptyTable(benchmark::State &state, ado::_Connection *connection)
{
    state.PauseTiming();
    connection->Execute(QStringLiteral("delete from GY_HZBM"));
    state.ResumeTiming();
}

void fillCharacterTable(benchmark::State &state, ComPtr<ado::Connection> connection)
{
    for (auto _ : state) {
        emptyTable(state, connection.get());
        demodb::fillCharacterTable(connection.get());
    }
}

void insertEachRow(benchmark::State &state, ado::_Connection *connection, QSqlDatabase &database)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const demodb::CharacterRow &row : demodb::embeddedCharacterRows())
        rows.emplace_back(QString(row.hz), row.py);
    for (auto _ : state) {
        emptyTable(state, connection);
        database.transaction();
        QSqlQuery insert(database);
        insert.prepare(QStringLiteral("insert into GY_HZBM (hz, py) values (?,?)"));
        for (const auto &[hz, py] : rows) {
            insert.bindValue(0, hz);
            insert.bindValue(1, py);
            if (!insert.exec()) {
                state.SkipWithError(insert.lastError().text().toStdString().c_str());
                break;
            }
        }
        database.commit();
    }
}

void bareInserts(benchmark::State &state, ComPtr<ado::Connection> connection, QString address)
{
    const QString name = QStringLiteral("bare-inserts");
    {
        QSqlDatabase database = benchsupport::qtSqlConnection(address, name);
        insertEachRow(state, connection.get(), database);
    }
    QSqlDatabase::removeDatabase(name);
}

void registerFor(const std::string &backend, const ComPtr<ado::Connection> &connection, const QString &address)
{
    benchmark::RegisterBenchmark(("FillCharacterTable/" + backend).c_str(), fillCharacterTable, connection)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BareInserts/" + backend).c_str(), bareInserts, connection, address)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const ComPtr<ado::Connection> sqlite = testdb::freshDatabase(testdb::Backend::Sqlite);
    registerFor("sqlite", sqlite, testdb::databaseAddress(testdb::Backend::Sqlite));
    ComPtr<ado::Connection> postgres;
    if (qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG")) {
        std::printf("FEELEDGER_TEST_PG is not set: the PostgreSQL benchmark is skipped\n");
    } else {
        postgres = testdb::freshDatabase(testdb::Backend::Postgres);
        registerFor("postgres", postgres, testdb::databaseAddress(testdb::Backend::Postgres));
    }

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *backend : {"sqlite", "postgres"})
        reporter.printRatio(std::string("FillCharacterTable/") + backend, std::string("BareInserts/") + backend);
    benchmark::Shutdown();
    return 0;
}
