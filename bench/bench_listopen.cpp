// Opening the list window on 100,000 fee items (the list query into MainRst and
// the first fill of the grid) against Qt's QSqlQueryModel fetching the same query
// completely and reading every cell, on SQLite. Prints the ratio and the peak
// memory of the process once the window holds the items. Run with
// --benchmark_repetitions=N to compare the fastest of N runs.

#include "benchsupport.h"

#include "data/feestore.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"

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
        benchsupport::openListWindow();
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
    benchsupport::preferOffscreen();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const ComPtr<ado::Connection> connection = benchsupport::mainConnOfItems(ItemCount, spreadCode);
    const double before = peakMegabytes();
    benchsupport::openListWindow();
    std::printf("peak memory: %.1f MB with %d items in the list window (%.1f MB before opening it)\n",
                peakMegabytes(), frmTariff::instance().Grid->rows() - 1, before);

    benchmark::RegisterBenchmark("OpenList", openList)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QSqlQueryModel", queryModel, connection)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("OpenList", "QSqlQueryModel");
    benchsupport::closeListWindow();
    return 0;
}
