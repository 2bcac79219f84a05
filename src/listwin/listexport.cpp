#include "listexport.h"

#include "data/entrytext.h"
#include "flexgrid/flexgrid.h"
#include "listcolumns.h"

#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <xlsxwriter.h>

namespace listexport {
namespace {

constexpr int FirstShown = listcolumns::Code;                                    // the identifier column is never seen
constexpr char SheetName[] = "\xE6\x94\xB6\xE8\xB4\xB9\xE5\x88\x97\xE8\xA1\xA8"; // 收费列表, UTF-8

bool isNumberColumn(int column)
{
    return column == listcolumns::Price || column == listcolumns::Standard;
}

bool startsLikeAFormula(const QString &text)
{
    static const QString FormulaStarts = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && FormulaStarts.contains(text.at(0));
}

QString failureText(const QString &path, const QString &cause)
{
    return QStringLiteral("无法写入文件“%1”：%2").arg(path, cause);
}

Outcome writeCsv(const Sheet &sheet, const QString &path, Progress &progress)
{
    // Written under a temporary name and renamed when whole: a stopped or failed
    // write leaves no half file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, failureText(path, file.errorString())};
    const auto line = [&](const QStringList &cells) {
        QStringList fields;
        for (int col = 0; col < cells.size(); ++col)
            fields << csvField(cells.at(col), sheet.numeric.at(col));
        file.write((fields.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8());
    };
    file.write("\xEF\xBB\xBF"); // the byte-order mark by which spreadsheets know UTF-8
    line(sheet.headers);
    for (const QStringList &row : sheet.rows) {
        if (progress.stop)
            return {true, QString()};
        line(row);
        ++progress.rowsWritten;
    }
    if (!file.commit())
        return {false, failureText(path, file.errorString())};
    return {};
}

lxw_error writeXlsxCell(lxw_worksheet *worksheet, int row, int col, const QString &text, bool numeric)
{
    if (text.isEmpty())
        return LXW_NO_ERROR;
    if (numeric) {
        if (const std::optional<double> number = numberOf(text))
            return worksheet_write_number(worksheet, lxw_row_t(row), lxw_col_t(col), *number, nullptr);
    }
    return worksheet_write_string(worksheet, lxw_row_t(row), lxw_col_t(col), text.toUtf8().constData(), nullptr);
}

// Rows go strictly in order (constant memory); workbook_close writes the zip.
Outcome writeXlsx(const Sheet &sheet, const QString &path, Progress &progress)
{
    const QByteArray name = QFile::encodeName(path + QStringLiteral(".part"));
    lxw_workbook_options options{LXW_TRUE, nullptr, LXW_FALSE};
    lxw_workbook *workbook = workbook_new_opt(name.constData(), &options);
    if (!workbook)
        return {false, failureText(path, QStringLiteral("无法创建工作簿"))};
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook, SheetName);
    lxw_error error = worksheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (int col = 0; col < sheet.headers.size() && !error; ++col)
        error = writeXlsxCell(worksheet, 0, col, sheet.headers.at(col), false);
    bool stopped = false;
    for (std::size_t row = 0; row < sheet.rows.size() && !error && !stopped; ++row) {
        const QStringList &cells = sheet.rows.at(row);
        for (int col = 0; col < cells.size() && !error; ++col)
            error = writeXlsxCell(worksheet, int(row) + 1, col, cells.at(col), sheet.numeric.at(col));
        ++progress.rowsWritten;
        stopped = progress.stop;
    }
    const lxw_error closed = workbook_close(workbook); // frees the workbook whatever it returns
    if (!error)
        error = closed;
    if (stopped || error) {
        QFile::remove(QFile::decodeName(name));
        return {stopped, error ? failureText(path, QString::fromUtf8(lxw_strerror(error))) : QString()};
    }
    // rename(2) replaces a file already there in one step: it is never lost halfway.
    if (std::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(QFile::decodeName(name));
        return {false, failureText(path, QStringLiteral("无法替换已有的文件"))};
    }
    return {};
}

} // namespace

Sheet sheetOf(const flexgrid::FlexGrid &grid)
{
    Sheet sheet;
    for (int col = FirstShown; col < listcolumns::Count; ++col) {
        sheet.headers << grid.textMatrix(0, col);
        sheet.numeric.push_back(isNumberColumn(col));
    }
    const bool onlyTheEmptyRow = grid.rows() == 2 && grid.textMatrix(1, listcolumns::Id).isEmpty();
    if (onlyTheEmptyRow)
        return sheet;
    sheet.rows.reserve(std::size_t(grid.rows()));
    for (int row = 1; row < grid.rows(); ++row) {
        QStringList cells;
        cells.reserve(listcolumns::Count - FirstShown);
        for (int col = FirstShown; col < listcolumns::Count; ++col)
            cells << grid.textMatrix(row, col);
        sheet.rows.push_back(std::move(cells));
    }
    return sheet;
}

Outcome writeSheet(const Sheet &sheet, const QString &path, Format format, Progress &progress)
{
    return format == Format::Xlsx ? writeXlsx(sheet, path, progress) : writeCsv(sheet, path, progress);
}

std::optional<double> numberOf(const QString &text)
{
    return text.isEmpty() ? std::nullopt : entrytext::priceValue(text);
}

QString csvField(const QString &text, bool numeric)
{
    const bool number = numeric && numberOf(text).has_value();
    const bool formula = !number && startsLikeAFormula(text);
    const bool special = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
                         || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!formula && !special)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + (formula ? QStringLiteral("'") : QString()) + quoted + QLatin1Char('"');
}

} // namespace listexport
