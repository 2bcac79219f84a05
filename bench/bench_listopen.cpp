// Opening the list window (the list query into MainRst, the first fill of the
// grid and the painting of its visible rows) against two baselines measured in
// the same run on the same database file, schema and connection:
//  - QtModel: the usual Qt way, a QSqlQueryModel fetching the whole query with a
//    QTableView of the grid's size showing its visible rows;
//  - Floor: the database's own C API reading the same query as the product reads
//    it: sqlite3_step and every value; on PostgreSQL libpq's PQexec and every code,
//    since the record set leaves the other values in libpq's result until shown.
// FirstOpen is the same open on a new connection and a fresh record set (SQLite's
// page cache empty, nothing prepared), beside FirstFloor doing the same for the
// floor. The items look like real ones (benchsupport::RealisticItems); the SQLite
// files are kept beside this program and made again only when missing.
//
// Options before Google Benchmark's own:
//   --items=1000,10000,100000   the SQLite sizes (add 1000000 for a million items)
//   --pg-items=100000           the PostgreSQL size, run when FEELEDGER_TEST_PG is set
// After the runs it prints the ratios and the memory that the shown list costs,
// measured in child processes: resident size with each size's list shown less the
// same with an empty list, per item. Run with --benchmark_repetitions=N to compare
// the fastest of N runs.

#include "benchsupport.h"

#include "data/feestore.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"
#include "schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlQueryModel>
#include <QTableView>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

using testdb::Backend;

struct Source {
    Backend backend;
    int items;
    QString address; // the file, or PostgreSQL's address
    ComPtr<ado::Connection> connection;
};

QString cachedFile(int items)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("listopen-%1.sqlite").arg(items));
}

// The demo host's schema, filled; written under another name first so that an
// interrupted run leaves no half-filled file behind.
QString sqliteFileOf(int items)
{
    const QString file = cachedFile(items);
    if (QFile::exists(file))
        return file;
    const QString partial = file + QStringLiteral(".part");
    QFile::remove(partial);
    {
        ComPtr<ado::Connection> connection = testdb::openSqlite(partial);
        demodb::createTablesIfMissing(connection.get());
        demodb::createNameAndUnitIndexIfMissing(connection.get());
        benchsupport::RealisticItems().fill(connection.get(), items);
        connection->close();
    }
    QFile::rename(partial, file);
    return file;
}

Source sqliteSource(int items)
{
    const QString file = sqliteFileOf(items);
    return {Backend::Sqlite, items, file, testdb::openSqlite(file)};
}

Source postgresSource(int items)
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(Backend::Postgres);
    demodb::createNameAndUnitIndexIfMissing(connection.get());
    benchsupport::RealisticItems().fill(connection.get(), items);
    connection->Execute(QStringLiteral("vacuum analyze ZK_FYXX"));
    return {Backend::Postgres, items, testdb::databaseAddress(Backend::Postgres), connection};
}

// A new connection to the source's database, opened as the product opens it.
ComPtr<ado::Connection> reconnect(const Source &source)
{
    ComPtr<ado::Connection> connection = ado::Connection::create();
    connection->open(ado::ConnectionTarget::parse(source.address));
    return connection;
}

void paintVisibleRows(QAbstractItemView &view)
{
    QCoreApplication::processEvents();
    view.viewport()->repaint();
}

frmTariff &shownList()
{
    frmTariff &list = frmTariff::instance();
    if (!list.isVisible()) {
        list.show();
        QCoreApplication::processEvents();
    }
    return list;
}

// The grid and MainRst start each round as a freshly loaded window's: the old
// items let go of outside the timing.
void resetList(frmTariff &list)
{
    if (list.MainRst.state() == ado::adStateOpen)
        list.MainRst.close();
    list.Grid->clear();
    list.Grid->setRows(2);
    QCoreApplication::processEvents();
}

void openListAndPaint(frmTariff &list)
{
    benchsupport::openListWindow();
    list.Grid->viewport()->repaint();
}

void requireItems(benchmark::State &state, int rows, int items)
{
    if (rows != items)
        state.SkipWithError("not every item was read");
}

void openList(benchmark::State &state, Source *source)
{
    testdb::makeMainConn(source->connection.get());
    frmTariff &list = shownList();
    for (auto _ : state) {
        state.PauseTiming();
        resetList(list);
        state.ResumeTiming();
        openListAndPaint(list);
    }
    requireItems(state, list.Grid->rows() - 1, source->items);
}

void firstOpen(benchmark::State &state, Source *source)
{
    frmTariff &list = shownList();
    for (auto _ : state) {
        state.PauseTiming();
        resetList(list);
        MdlTariff::SetMainConn(nullptr);
        ComPtr<ado::Connection> connection = reconnect(*source);
        testdb::makeMainConn(connection.get());
        state.ResumeTiming();
        openListAndPaint(list);
        state.PauseTiming();
        resetList(list);
        MdlTariff::SetMainConn(nullptr);
        connection = nullptr;
        state.ResumeTiming();
    }
    testdb::makeMainConn(source->connection.get());
}

void showInQtModel(benchmark::State &state, const Source &source, const QSqlDatabase &database)
{
    QTableView view;
    view.resize(shownList().Grid->size());
    view.show();
    QCoreApplication::processEvents();
    int rows = 0;
    for (auto _ : state) {
        auto model = std::make_unique<QSqlQueryModel>();
        model->setQuery(feestore::ListQuery, database);
        while (model->canFetchMore())
            model->fetchMore();
        view.setModel(model.get());
        paintVisibleRows(view);
        state.PauseTiming();
        rows = model->rowCount();
        view.setModel(nullptr);
        model.reset();
        state.ResumeTiming();
    }
    requireItems(state, rows, source.items);
}

void qtModel(benchmark::State &state, Source *source)
{
    const QString name = QStringLiteral("qt-model");
    {
        const QSqlDatabase database = benchsupport::qtSqlConnection(source->address, name);
        showInQtModel(state, *source, database);
    }
    QSqlDatabase::removeDatabase(name);
}

// The database's own C API on the source's file, as the floor reads it.
sqlite3 *openSqliteFile(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    return db;
}

// Every row of the prepared query, every column read in its stored type.
int stepThrough(sqlite3_stmt *statement)
{
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int col = 0, cols = sqlite3_column_count(statement); col < cols; ++col) {
            switch (sqlite3_column_type(statement, col)) {
            case SQLITE_INTEGER:
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, col));
                break;
            case SQLITE_FLOAT:
                benchmark::DoNotOptimize(sqlite3_column_double(statement, col));
                break;
            case SQLITE_TEXT:
                benchmark::DoNotOptimize(sqlite3_column_text(statement, col));
                benchmark::DoNotOptimize(sqlite3_column_bytes(statement, col));
                break;
            default:
                break;
            }
        }
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

sqlite3_stmt *prepareList(sqlite3 *db)
{
    const QByteArray query = feestore::ListQuery.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, query.constData(), int(query.size()), &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return statement;
}

void sqliteFloor(benchmark::State &state, Source *source)
{
    sqlite3 *db = openSqliteFile(source->address);
    sqlite3_stmt *statement = prepareList(db);
    int rows = 0;
    for (auto _ : state)
        rows = stepThrough(statement);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    requireItems(state, rows, source->items);
}

void sqliteFirstFloor(benchmark::State &state, Source *source)
{
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = openSqliteFile(source->address);
        state.ResumeTiming();
        sqlite3_stmt *statement = prepareList(db);
        rows = stepThrough(statement);
        sqlite3_finalize(statement);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    requireItems(state, rows, source->items);
}

void postgresFloor(benchmark::State &state, Source *source)
{
    PGconn *connection = PQconnectdb(source->address.toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(connection));
        PQfinish(connection);
        return;
    }
    const QByteArray query = feestore::ListQuery.toUtf8();
    int rows = 0;
    for (auto _ : state) {
        PGresult *result = PQexec(connection, query.constData());
        rows = PQntuples(result);
        benchsupport::readCodes(result);
        state.PauseTiming();
        PQclear(result);
        state.ResumeTiming();
    }
    PQfinish(connection);
    requireItems(state, rows, source->items);
}

QString nameOf(const char *what, const Source &source)
{
    return QStringLiteral("%1/%2/%3")
        .arg(QLatin1String(what), QLatin1String(testdb::backendName(source.backend)))
        .arg(source.items);
}

void registerBenchmark(const char *what, void (*run)(benchmark::State &, Source *), Source *source)
{
    benchmark::RegisterBenchmark(nameOf(what, *source).toStdString().c_str(), run, source)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

void registerAll(Source *source)
{
    registerBenchmark("OpenList", openList, source);
    registerBenchmark("QtModel", qtModel, source);
    registerBenchmark("Floor", source->backend == Backend::Sqlite ? sqliteFloor : postgresFloor, source);
    if (source->backend == Backend::Sqlite) {
        registerBenchmark("FirstOpen", firstOpen, source);
        registerBenchmark("FirstFloor", sqliteFirstFloor, source);
    }
}

void printRatios(const benchsupport::RatioReporter &reporter, const Source &source)
{
    const auto ratio = [&](const char *measured, const char *baseline) {
        reporter.printRatio(nameOf(measured, source).toStdString(), nameOf(baseline, source).toStdString());
    };
    ratio("OpenList", "QtModel");
    ratio("OpenList", "Floor");
    if (source.backend == Backend::Sqlite)
        ratio("FirstOpen", "FirstFloor");
}

// --memory-of=FILE: this process as a child, the list of FILE shown; prints its
// resident and peak sizes in kB.
int showListAndPrintMemory(const QString &file)
{
    ComPtr<ado::Connection> connection = testdb::openSqlite(file);
    testdb::makeMainConn(connection.get());
    frmTariff &list = shownList();
    openListAndPaint(list);
    QCoreApplication::processEvents();
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:") || line.startsWith("VmHWM:"))
            std::printf("%s\n", line.simplified().constData());
    std::printf("rows: %d\n", list.Grid->rows() - 1);
    benchsupport::closeListWindow();
    return 0;
}

struct Memory {
    double residentKb = 0;
    double peakKb = 0;
};

Memory childMemory(const QString &file)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-of=") + file});
    child.waitForFinished(-1);
    Memory memory;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words[0] == "VmRSS:")
            memory.residentKb = words[1].toDouble();
        else if (words.size() >= 2 && words[0] == "VmHWM:")
            memory.peakKb = words[1].toDouble();
    }
    return memory;
}

void printMemory(const std::vector<int> &sizes)
{
    const Memory empty = childMemory(sqliteFileOf(0));
    std::printf("memory of a child process, empty list: %.1f MB resident, %.1f MB peak\n", empty.residentKb / 1024,
                empty.peakKb / 1024);
    for (int items : sizes) {
        const Memory shown = childMemory(sqliteFileOf(items));
        std::printf("memory with %d items shown: %.1f MB resident, %.1f MB peak; above the empty list: "
                    "%.0f bytes/item resident, %.0f bytes/item peak\n",
                    items, shown.residentKb / 1024, shown.peakKb / 1024,
                    (shown.residentKb - empty.residentKb) * 1024 / items, (shown.peakKb - empty.peakKb) * 1024 / items);
    }
}

std::vector<int> sizesOf(const QString &list)
{
    std::vector<int> sizes;
    for (const QString &size : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.push_back(size.toInt());
    return sizes;
}

// Takes `--name=value` out of argv.
QString takeOption(int &argc, char **argv, const char *name, const QString &fallback)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    QString value = fallback;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(prefix))
            value = QString::fromLocal8Bit(argv[i] + prefix.size());
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    const QString memoryOf = takeOption(argc, argv, "memory-of", QString());
    const std::vector<int> sizes = sizesOf(takeOption(argc, argv, "items", QStringLiteral("1000,10000,100000")));
    const int postgresItems = takeOption(argc, argv, "pg-items", QStringLiteral("100000")).toInt();
    QApplication application(argc, argv);
    if (!memoryOf.isEmpty())
        return showListAndPrintMemory(memoryOf);
    benchmark::Initialize(&argc, argv);

    std::vector<std::unique_ptr<Source>> sources;
    for (int items : sizes)
        sources.push_back(std::make_unique<Source>(sqliteSource(items)));
    if (!qEnvironmentVariableIsEmpty("FEELEDGER_TEST_PG") && postgresItems > 0)
        sources.push_back(std::make_unique<Source>(postgresSource(postgresItems)));
    for (const auto &source : sources)
        registerAll(source.get());

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &source : sources)
        printRatios(reporter, *source);
    benchsupport::closeListWindow();
    sources.clear();
    printMemory(sizes);
    return 0;
}
