// Opening the list window on 100,000 fee items (the list query into MainRst and
// the first fill of the grid) against Qt's QSqlQueryModel fetching the same query
// completely and reading every cell, on SQLite. Prints the ratio and the peak
// memory of the process once the window holds the items. Run with
// --benchmark_repetitions=N to compare the fastest of N runs.

#include "benchsupport.h"

#include "data/feestore.h"
#include "data/mainconn.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"
#include "testdb.h"

#include <QApplication>
#include <QSqlQueryModel>

#include <sys/resource.h>

namespace {

constexpr int ItemCount = 100000;

QString spreadCode(int i)
{
    return QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0'));
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The grid starts each round as a freshly loaded window's: two empty rows.
void openList(benchmark::State &state)
{
    frmTariff &list = frmTariff::instance();
    for (auto _ : state) {
        state.PauseTiming();
        list.Grid->setRows(2);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        list.load();
        list.IniGrid();
        QCoreApplication::processEvents(); // the grid's batched update and the Left keystroke
    }
    if (list.Grid->rows() != ItemCount + 1)
        state.SkipWithError("the grid does not hold every item");
}

void queryModel(benchmark::State &state, ComPtr<ado::Connection> connection)
{
    for (auto _ : state) {
        QSqlQueryModel model;
        model.setQuery(FeeStore::ListQuery, connection->database());
        while (model.canFetchMore())
            model.fetchMore();
        for (int row = 0; row < model.rowCount(); ++row)
            for (int col = 0; col < model.columnCount(); ++col)
                benchmark::DoNotOptimize(model.data(model.index(row, col)));
        if (model.rowCount() != ItemCount)
            state.SkipWithError("the model does not hold every item");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const ComPtr<ado::Connection> connection = testdb::freshDatabase(testdb::Backend::Sqlite);
    benchsupport::fillFeeTable(connection.get(), ItemCount, spreadCode);
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(connection.get()));

    const double before = peakMegabytes();
    frmTariff &list = frmTariff::instance();
    list.load();
    list.IniGrid();
    QCoreApplication::processEvents();
    std::printf("peak memory: %.1f MB with %d items in the list window (%.1f MB before opening it)\n",
                peakMegabytes(), list.Grid->rows() - 1, before);

    benchmark::RegisterBenchmark("OpenList", openList)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QSqlQueryModel", queryModel, connection)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("OpenList", "QSqlQueryModel");
    list.done(0);
    MdlTariff::SetMainConn(nullptr);
    return 0;
}
