// Fetching the list query into a record set, on 100,000 and 1,000,000 fee items,
// against the floor: SQLite's C API stepping through the same query on the same
// connection and reading every column; with FEELEDGER_TEST_PG also on 100,000
// items on PostgreSQL against libpq's PQexec of the same query reading every code (the
// record set leaves the other values in libpq's result until asked). Codes are spread over the items
// independently of FYID, every 50th is null and every other item hidden. Prints
// the ratio per size and the memory a held record set costs per row. Run with
// --benchmark_repetitions=N to compare the fastest of N runs.

#include "benchsupport.h"

#include "ado/recordset.h"
#include "data/feestore.h"

#include <QApplication>
#include <QSqlDriver>

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

QString spreadCode(int i, int count)
{
    if (i % 50 == 0)
        return QString();                                   // null
    const qint64 rank = (qint64(i) * 7919 + 12345) % count; // 7919 is prime to both counts
    return QStringLiteral("C%1").arg(rank, 7, 10, QLatin1Char('0'));
}

ComPtr<ado::Connection> databaseOf(testdb::Backend backend, int count)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    benchsupport::fillFeeTable(connection.get(), count, [count](int i) { return spreadCode(i, count); });
    return connection;
}

void fetchRecordset(benchmark::State &state, ado::Connection *connection)
{
    for (auto _ : state) {
        ado::Recordset records;
        records.open(feestore::ListQuery, connection, ado::adOpenStatic, ado::adLockReadOnly);
        if (records.recordCount() != state.range(0))
            state.SkipWithError("the record set does not hold every item");
    }
}

void stepSqlite(benchmark::State &state, QString file)
{
    const QByteArray query = feestore::ListQuery.toUtf8();
    sqlite3 *database = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(database));
        sqlite3_close(database);
        return;
    }
    for (auto _ : state) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(database, query.constData(), int(query.size()), &statement, nullptr);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
                    break;
                case SQLITE_FLOAT:
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_NULL:
                    break;
                default:
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                    benchmark::DoNotOptimize(sqlite3_column_bytes(statement, column));
                    break;
                }
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        if (rows != state.range(0))
            state.SkipWithError("the statement did not deliver every item");
    }
    sqlite3_close(database);
}

void execPostgres(benchmark::State &state, QString address)
{
    const QByteArray query = feestore::ListQuery.toUtf8();
    PGconn *handle = PQconnectdb(address.toUtf8().constData());
    if (PQstatus(handle) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(handle));
        PQfinish(handle);
        return;
    }
    for (auto _ : state) {
        PGresult *result = PQexec(handle, query.constData());
        const int rows = PQntuples(result);
        benchsupport::readCodes(result);
        PQclear(result);
        if (rows != state.range(0))
            state.SkipWithError("the query did not deliver every item");
    }
    PQfinish(handle);
}

// Bytes the process holds from the allocator, in its heap and in mapped blocks.
double allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// What a record set of `count` rows holds, measured as the allocator's growth while it is open.
void printBytesPerRow(ado::Connection *connection, int count)
{
    ado::Recordset warm; // the statement prepared and the database's pages read before measuring
    warm.open(feestore::ListQuery, connection, ado::adOpenStatic, ado::adLockReadOnly);
    warm.close();
    const double before = allocatedBytes();
    ado::Recordset records;
    records.open(feestore::ListQuery, connection, ado::adOpenStatic, ado::adLockReadOnly);
    std::printf("record set of %d rows: %.0f bytes per row\n", count, (allocatedBytes() - before) / count);
}

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const int counts[] = {100000, 1000000};
    std::vector<ComPtr<ado::Connection>> databases;
    for (int count : counts) {
        ado::Connection *connection = databases.emplace_back(databaseOf(testdb::Backend::Sqlite, count)).get();
        const std::string size = std::to_string(count);
        benchmark::RegisterBenchmark(("FetchRecordset/" + size).c_str(), fetchRecordset, connection)
            ->Arg(count)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("StepSqlite/" + size).c_str(), stepSqlite,
                                     testdb::databaseAddress(testdb::Backend::Sqlite))
            ->Arg(count)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    ComPtr<ado::Connection> postgres;
    if (!qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG")) {
        postgres = databaseOf(testdb::Backend::Postgres, counts[0]);
        benchmark::RegisterBenchmark("FetchRecordsetPostgres", fetchRecordset, postgres.get())
            ->Arg(counts[0])
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("ExecPostgres", execPostgres, testdb::databaseAddress(testdb::Backend::Postgres))
            ->Arg(counts[0])
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("FetchRecordsetPostgres/" + std::to_string(counts[0]),
                        "ExecPostgres/" + std::to_string(counts[0]));
    for (size_t i = 0; i < databases.size(); ++i) {
        const std::string size = std::to_string(counts[i]) + "/" + std::to_string(counts[i]);
        reporter.printRatio("FetchRecordset/" + size, "StepSqlite/" + size);
        printBytesPerRow(databases[i].get(), counts[i]);
    }
    return 0;
}
