// The list of 100,000 items written to .xlsx by the export (the grid's texts, read
// as numbers where they are prices, through libxlsxwriter with constant memory,
// the zip included) against the same cells written with the library alone: their
// UTF-8 texts and numbers made beforehand, outside the timing. Prints the ratio
// Export / LibraryAlone; run with --benchmark_repetitions=N to compare the
// fastest of N runs.

#include "benchsupport.h"

#include "listwin/listexport.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Items = 100000;

// Like a clinic's list: codes not in order, empty prices, hidden items.
listexport::Sheet clinicSheet()
{
    listexport::Sheet sheet{{"代码", "费用名称", "费用单位", "费用价格", "标准价格", "查看", "费用说明"},
                            {},
                            {false, false, false, true, true, false, false}};
    for (int i = 0; i < Items; ++i)
        sheet.rows.push_back({QStringLiteral("X%1").arg((i * 7919) % Items, 6, 10, QLatin1Char('0')),
                              QStringLiteral("收费项目%1").arg(i), QStringLiteral("次"),
                              i % 10 == 0 ? QString() : QString::number(12.5 + i % 100), QStringLiteral("10.25"),
                              i % 12 == 0 ? QStringLiteral("禁看") : QString(),
                              i % 3 ? QStringLiteral("说明文字") : QString()});
    return sheet;
}

// A cell as the library takes it: a UTF-8 text, a number, or nothing.
struct Cell {
    std::string text;
    std::optional<double> number;
};

std::vector<std::vector<Cell>> libraryCells(const listexport::Sheet &sheet)
{
    std::vector<std::vector<Cell>> rows;
    const auto cellsOf = [&](const QStringList &texts, bool header) {
        std::vector<Cell> cells;
        for (int col = 0; col < texts.size(); ++col) {
            const bool numeric = !header && sheet.numeric.at(col);
            cells.push_back(
                {texts.at(col).toStdString(), numeric ? listexport::numberOf(texts.at(col)) : std::optional<double>()});
        }
        return cells;
    };
    rows.push_back(cellsOf(sheet.headers, true));
    for (const QStringList &row : sheet.rows)
        rows.push_back(cellsOf(row, false));
    return rows;
}

void exportSheet(benchmark::State &state, const listexport::Sheet &sheet, const QString &path)
{
    for (auto _ : state) {
        listexport::Progress progress;
        if (!listexport::writeSheet(sheet, path, listexport::Format::Xlsx, progress).failure.isEmpty()) {
            state.SkipWithError("the export failed");
            return;
        }
    }
}

void libraryAlone(benchmark::State &state, const std::vector<std::vector<Cell>> &rows, const std::string &path)
{
    for (auto _ : state) {
        lxw_workbook_options options{LXW_TRUE, nullptr, LXW_FALSE};
        lxw_workbook *workbook = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet *worksheet = workbook_add_worksheet(workbook, "收费列表");
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (std::size_t col = 0; col < rows[row].size(); ++col) {
                const Cell &cell = rows[row][col];
                if (cell.number)
                    worksheet_write_number(worksheet, lxw_row_t(row), lxw_col_t(col), *cell.number, nullptr);
                else if (!cell.text.empty())
                    worksheet_write_string(worksheet, lxw_row_t(row), lxw_col_t(col), cell.text.c_str(), nullptr);
            }
        }
        if (workbook_close(workbook) != LXW_NO_ERROR) {
            state.SkipWithError("the library failed");
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const QTemporaryDir folder;
    const listexport::Sheet sheet = clinicSheet();
    const std::vector<std::vector<Cell>> cells = libraryCells(sheet);
    benchmark::RegisterBenchmark("Export/xlsx", exportSheet, sheet, folder.filePath(QStringLiteral("export.xlsx")))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LibraryAlone/xlsx", libraryAlone, cells,
                                 folder.filePath(QStringLiteral("library.xlsx")).toStdString())
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Export/xlsx", "LibraryAlone/xlsx");
    benchmark::Shutdown();
    return 0;
}
