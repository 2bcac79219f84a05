// One keystroke's code search in the list window holding 100,000 fee items,
// against a plain scan of the same codes in a std::vector<QString>: the worst
// case (the text of the code that sorts last, searched from the first item) and
// the typical one (a code typed one letter at a time, each search going on from
// the last). Prints both ratios. Run with --benchmark_repetitions=N to compare
// the fastest of N runs.

#include "benchsupport.h"

#include "flexgrid/flexgrid.h"
#include "forms/textbox.h"
#include "listwin/frmtariff.h"

#include <QApplication>

#include <vector>

namespace {

constexpr int ItemCount = 100000;

// Four capitals counting up in steps of 4, so that codes ascend with i and a
// shorter beginning matches a run of items.
QString letterCode(int i)
{
    QString code(4, QLatin1Char('A'));
    for (int place = 3, rest = i * 4; place >= 0; --place, rest /= 26)
        code[place] = QLatin1Char(char('A' + rest % 26));
    return code;
}

const QString LastCode = letterCode(ItemCount - 1);
const QString TypicalCode = letterCode(ItemCount / 2);

forms::TextBox *searchBox()
{
    return frmTariff::instance().findChild<forms::TextBox *>(QStringLiteral("txtPinyin"));
}

// Empties the box (the search goes back to the first item) and drains the queued keystrokes.
void startOver()
{
    searchBox()->assignText(QString());
    QCoreApplication::processEvents();
}

void searchLastCode(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        startOver();
        state.ResumeTiming();
        searchBox()->assignText(LastCode);
    }
    if (frmTariff::instance().Grid->row() != ItemCount)
        state.SkipWithError("the search did not find the last item");
    startOver();
}

void typeCode(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        startOver();
        state.ResumeTiming();
        for (qsizetype length = 1; length <= TypicalCode.size(); ++length)
            searchBox()->assignText(TypicalCode.left(length));
    }
    state.SetItemsProcessed(state.iterations() * TypicalCode.size()); // keystrokes
    if (frmTariff::instance().Grid->row() != ItemCount / 2 + 1)
        state.SkipWithError("the search did not find the typed item");
    startOver();
}

qsizetype scanFrom(const std::vector<QString> &codes, qsizetype from, const QString &beginning)
{
    for (qsizetype i = from; i < qsizetype(codes.size()); ++i)
        if (codes[size_t(i)].startsWith(beginning))
            return i;
    return qsizetype(codes.size());
}

void scanLastCode(benchmark::State &state, const std::vector<QString> *codes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scanFrom(*codes, 0, LastCode));
}

void scanTypedCode(benchmark::State &state, const std::vector<QString> *codes)
{
    for (auto _ : state) {
        qsizetype at = 0;
        for (qsizetype length = 1; length <= TypicalCode.size(); ++length)
            at = scanFrom(*codes, at, TypicalCode.left(length));
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * TypicalCode.size());
}

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const ComPtr<ado::Connection> connection = benchsupport::mainConnOfItems(ItemCount, letterCode);
    std::vector<QString> codes;
    for (int i = 0; i < ItemCount; ++i)
        codes.push_back(letterCode(i));
    benchsupport::openListWindow();

    benchmark::RegisterBenchmark("SearchLastCode", searchLastCode)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ScanLastCode", scanLastCode, &codes)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("TypeCode", typeCode)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ScanTypedCode", scanTypedCode, &codes)->UseRealTime()->Unit(benchmark::kMicrosecond);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("SearchLastCode", "ScanLastCode");
    reporter.printRatio("TypeCode", "ScanTypedCode");
    benchsupport::closeListWindow();
    return 0;
}
