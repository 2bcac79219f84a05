// One keystroke's code search in the list window holding 1,000,000 fee items,
// against std::lower_bound over the same codes in a sorted std::vector<QString>
// finding the same rows. The codes are spread over the items independently of
// their FYID, every 50th code is null and every other item hidden, as in real
// lists. Keystrokes: the code that sorts last and a short text that matches
// nothing, each searched from the first item, and a code typed one letter at a
// time, each search going on from the last; besides, the record set's search
// alone (Find*), the text box taking the text alone (BoxText*) and the grid going
// to the found row alone (GridRow*). Prints each ratio; the worst keystroke is
// the largest. Besides, the keystroke with the window shown and the grid painted
// after it (Shown*), with the found item's description as other programs write
// one (a line of 350,000 characters) and, as its baseline, the same run with that
// item's usual description. Run with --benchmark_repetitions=N to compare the
// fastest of N runs.

#include "benchsupport.h"

#include "flexgrid/flexgrid.h"
#include "forms/textbox.h"
#include "listwin/frmtariff.h"

#include <QApplication>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace {

constexpr int ItemCount = 1000000;
constexpr int NullEvery = 50;

// Five capitals counting up in steps of 4, so that some codes of the same length
// match nothing and a shorter beginning matches a run of items.
QString letterCode(int rank)
{
    QString code(5, QLatin1Char('A'));
    for (int place = 4, rest = rank * 4; place >= 0; --place, rest /= 26)
        code[place] = QLatin1Char(char('A' + rest % 26));
    return code;
}

// Item i's code: ranks spread over the items by a permutation of 0..ItemCount-1
// (7919 is prime to ItemCount), so that code order is not FYID order.
QString spreadCode(int i)
{
    if (i % NullEvery == 0)
        return QString(); // null
    return letterCode(int((qint64(i) * 7919 + 12345) % ItemCount));
}

// The codes the list shows, in its order, nulls left out.
std::vector<QString> sortedCodes()
{
    std::vector<QString> codes;
    for (int i = 0; i < ItemCount; ++i) {
        if (QString code = spreadCode(i); !code.isNull())
            codes.push_back(std::move(code));
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

const std::vector<QString> &codes()
{
    static const std::vector<QString> sorted = sortedCodes();
    return sorted;
}

const int NullCount = (ItemCount + NullEvery - 1) / NullEvery; // nulls come first in the list
const QString NoSuchCode = QStringLiteral("Z");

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

int gridRow()
{
    return frmTariff::instance().Grid->row();
}

void searchFromTheFirst(benchmark::State &state, QString code, int expectedRow)
{
    for (auto _ : state) {
        state.PauseTiming();
        startOver();
        state.ResumeTiming();
        searchBox()->assignText(code);
    }
    if (gridRow() != expectedRow)
        state.SkipWithError("the search did not find the expected row");
    startOver();
}

// The record set's own part of a keystroke: the search from the first record.
void findFromTheFirst(benchmark::State &state, QString code)
{
    ado::Recordset &records = frmTariff::instance().MainRst;
    for (auto _ : state) {
        records.moveFirst();
        records.find(QStringLiteral("FYDM"), code);
        benchmark::DoNotOptimize(records.eof());
    }
}

// The parts of a keystroke that are not the search, each on its own: a text box
// like the search box (its font, no handler) taking the text, and the grid going
// from the first row to the found one, highlighting and scrolling to it.
void boxTakesText(benchmark::State &state, QString code)
{
    forms::TextBox box(nullptr);
    box.setFont(searchBox()->font());
    for (auto _ : state) {
        state.PauseTiming();
        box.assignText(QString());
        state.ResumeTiming();
        box.assignText(code);
    }
}

void gridGoesToRow(benchmark::State &state, int row)
{
    flexgrid::FlexGrid &grid = *frmTariff::instance().Grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid.setRow(1);
        state.ResumeTiming();
        grid.setRow(row);
    }
    grid.setRow(1); // where the searches leave it, as the box is empty
}

// One line of 350,000 characters, as a description pasted together by another program.
QString longDescription()
{
    const QString phrase = QStringLiteral("本项目包括检查前准备、检查过程与结果报告，按次收取，");
    QString text;
    while (text.size() < 350000)
        text += phrase;
    text.truncate(350000);
    return text;
}

// The item with `code` gets `description`, and the list shows it: re-queried and
// refilled, as after a save.
void describeItem(ado::_Connection *connection, const QString &code, const QString &description)
{
    frmTariff &list = frmTariff::instance();
    connection->Execute(QStringLiteral("update ZK_FYXX set SM=? where FYDM=?"), {description, code});
    list.MainRst.requery();
    list.IniGrid();
    QCoreApplication::processEvents();
}

// A keystroke with the window shown: the search, the queued Left key, and the
// paints they ask for, all delivered as the event loop delivers them.
void searchShown(benchmark::State &state, ado::_Connection *connection, QString code, int expectedRow,
                 QString description)
{
    frmTariff &list = frmTariff::instance();
    describeItem(connection, code, description);
    list.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        startOver();
        state.ResumeTiming();
        searchBox()->assignText(code);
        QCoreApplication::processEvents();
    }
    if (gridRow() != expectedRow || list.Grid->textMatrix(expectedRow, listcolumns::Description) != description)
        state.SkipWithError("the search did not find the described row");
    list.hide();
    startOver();
}

const QString &typedCode()
{
    return codes()[codes().size() / 2];
}

void typeCode(benchmark::State &state)
{
    const QString &code = typedCode();
    for (auto _ : state) {
        state.PauseTiming();
        startOver();
        state.ResumeTiming();
        for (qsizetype length = 1; length <= code.size(); ++length)
            searchBox()->assignText(code.left(length));
    }
    state.SetItemsProcessed(state.iterations() * code.size()); // keystrokes
    const auto first = std::lower_bound(codes().begin(), codes().end(), code);
    if (gridRow() != NullCount + int(first - codes().begin()) + 1)
        state.SkipWithError("the search did not find the typed item");
    startOver();
}

// The first code from `from` on beginning with `beginning`, found by halving.
size_t lowerBoundFrom(size_t from, const QString &beginning)
{
    const auto first = std::lower_bound(codes().begin() + qsizetype(from), codes().end(), beginning);
    return first != codes().end() && first->startsWith(beginning) ? size_t(first - codes().begin()) : codes().size();
}

void lowerBound(benchmark::State &state, QString code)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lowerBoundFrom(0, code));
}

void lowerBoundTyped(benchmark::State &state)
{
    const QString &code = typedCode();
    for (auto _ : state) {
        size_t at = 0;
        for (qsizetype length = 1; length <= code.size(); ++length)
            at = lowerBoundFrom(at, code.left(length));
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * code.size());
}

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const ComPtr<ado::Connection> connection = benchsupport::mainConnOfItems(ItemCount, spreadCode);
    benchsupport::openListWindow();
    const QString lastCode = codes().back();

    const auto microseconds = [](benchmark::internal::Benchmark *benchmark) {
        benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
    };
    microseconds(benchmark::RegisterBenchmark("SearchLastCode", searchFromTheFirst, lastCode, ItemCount));
    microseconds(benchmark::RegisterBenchmark("FindLastCode", findFromTheFirst, lastCode));
    microseconds(benchmark::RegisterBenchmark("LowerBoundLastCode", lowerBound, lastCode));
    microseconds(benchmark::RegisterBenchmark("BoxTextLastCode", boxTakesText, lastCode));
    microseconds(benchmark::RegisterBenchmark("GridRowLastCode", gridGoesToRow, ItemCount));
    microseconds(benchmark::RegisterBenchmark("SearchNoSuchCode", searchFromTheFirst, NoSuchCode, 1));
    microseconds(benchmark::RegisterBenchmark("FindNoSuchCode", findFromTheFirst, NoSuchCode));
    microseconds(benchmark::RegisterBenchmark("LowerBoundNoSuchCode", lowerBound, NoSuchCode));
    microseconds(benchmark::RegisterBenchmark("TypeCode", typeCode));
    microseconds(benchmark::RegisterBenchmark("ShownLastCode", searchShown, connection.get(), lastCode, ItemCount,
                                              QStringLiteral("说明文字")));
    microseconds(benchmark::RegisterBenchmark("ShownLastCodeLongDescription", searchShown, connection.get(), lastCode,
                                              ItemCount, longDescription()));
    microseconds(benchmark::RegisterBenchmark("LowerBoundTypedCode", lowerBoundTyped));
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("SearchLastCode", "LowerBoundLastCode");
    reporter.printRatio("FindLastCode", "LowerBoundLastCode");
    reporter.printRatio("BoxTextLastCode", "LowerBoundLastCode");
    reporter.printRatio("GridRowLastCode", "LowerBoundLastCode");
    reporter.printRatio("SearchNoSuchCode", "LowerBoundNoSuchCode");
    reporter.printRatio("FindNoSuchCode", "LowerBoundNoSuchCode");
    reporter.printRatio("TypeCode", "LowerBoundTypedCode");
    reporter.printRatio("ShownLastCodeLongDescription", "ShownLastCode");
    benchsupport::closeListWindow();
    return 0;
}
