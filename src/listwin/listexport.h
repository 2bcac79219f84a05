#pragma once

// The fee list written to a spreadsheet file as the clerk sees it: the seven
// visible columns in grid order, the header row first, prices as numbers.

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

namespace flexgrid {
class FlexGrid;
}

namespace listexport {

enum class Format { Xlsx, Csv };

// The texts of the visible columns, as the grid holds them.
struct Sheet {
    QStringList headers;
    std::vector<QStringList> rows;
    std::vector<bool> numeric; // by column: its texts are numbers, written as numbers
};

// The data rows of the grid; the single empty row of an empty list is no item.
Sheet sheetOf(const flexgrid::FlexGrid &grid);

// Shared between the thread that writes and the one that waits for it.
struct Progress {
    std::atomic<int> rowsWritten{0};
    std::atomic<bool> stop{false}; // set by the waiting thread: the writer stops between rows
};

struct Outcome {
    bool stopped = false;
    QString failure; // empty when the file was written whole
};

// Writes `sheet` to `path`, replacing it; any thread. A stopped or failed write
// leaves no file at `path`.
Outcome writeSheet(const Sheet &sheet, const QString &path, Format format, Progress &progress);

// A number cell's value: the list's text of a price, read back. None for the empty text.
std::optional<double> numberOf(const QString &text);

// A CSV field: quoted when it holds a separator, a quote or a line break; a text
// cell that a spreadsheet would take for a formula (= + - @, tab, CR first) is
// quoted with a leading apostrophe, which spreadsheets show as text.
QString csvField(const QString &text, bool numeric);

} // namespace listexport
