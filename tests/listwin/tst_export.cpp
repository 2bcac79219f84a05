// The list written to a spreadsheet file, read back by a reader that is not the
// writer (Python's openpyxl for .xlsx, its csv module for .csv): the cells as the
// grid shows them, prices as numbers, a stopped or failed write leaving no file,
// and Ctrl+E with its save dialog in the list window, on both databases.

#include "listwindow.h"

#include "listwin/listexport.h"
#include "prompts.h"
#include "sharedstate.h"
#include "smartmenu/smartmenu.h"
#include "wait/wait.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

using listexport::Format;
using listwindow::grid;
using listwindow::list;
using listwindow::Poll;
using listwindow::withList;
using testdb::Backend;
using testdb::Fee;

Q_DECLARE_METATYPE(listexport::Format)
Q_DECLARE_METATYPE(listexport::Sheet)

namespace {

// Prints each row of the file's first sheet as one JSON array; numbers stay numbers.
const char *const Reader = R"(
import csv, json, sys
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    rows = book.worksheets[0].iter_rows(values_only=True)
else:
    rows = csv.reader(open(path, encoding='utf-8-sig', newline=''))
out = sys.stdout
for row in rows:
    out.write(json.dumps(list(row), ensure_ascii=False) + '\n')
)";

// The file's rows as the reader gives them, or nothing when it failed.
QList<QJsonArray> readBack(const QString &path)
{
    QProcess python;
    // Debian's interpreter, which python3-openpyxl is installed for (not a python3
    // of another installation earlier on the path).
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(Reader), path});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning("reader failed: %s", python.readAllStandardError().constData());
        return {};
    }
    QList<QJsonArray> rows;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            rows << QJsonDocument::fromJson(line).array();
    return rows;
}

// Why a cell read back differs from the text the list shows, or an empty text. A
// number is equal when it is the list's number; an empty cell reads back as nothing
// (openpyxl) or the empty text (csv); a CSV text cell a spreadsheet would take for a
// formula reads back with the apostrophe that keeps it text.
QString cellDifference(const QJsonValue &cell, const QString &shown, bool numeric, Format format)
{
    if (shown.isEmpty())
        return cell.isNull() || cell.toString(QStringLiteral("x")).isEmpty() ? QString() : QStringLiteral("not empty");
    if (numeric && format == Format::Xlsx && listexport::numberOf(shown)) {
        if (!cell.isDouble())
            return QStringLiteral("no number");
        return cell.toDouble() == *listexport::numberOf(shown) ? QString() : QStringLiteral("another number");
    }
    const bool number = numeric && listexport::numberOf(shown).has_value();
    const bool formulaLike = !number && QStringLiteral("=+-@\t\r").contains(shown.at(0));
    const QString expected = format == Format::Csv && formulaLike ? QLatin1Char('\'') + shown : shown;
    return cell.toString() == expected ? QString() : QStringLiteral("reads \"%1\"").arg(cell.toString());
}

// The first cell read back otherwise than the sheet holds it, or an empty text.
QString firstDifference(const QList<QJsonArray> &read, const listexport::Sheet &sheet, Format format)
{
    if (read.size() != int(sheet.rows.size()) + 1)
        return QStringLiteral("%1 rows read for %2").arg(read.size()).arg(sheet.rows.size() + 1);
    for (int row = 0; row < read.size(); ++row) {
        const QStringList &shown = row == 0 ? sheet.headers : sheet.rows.at(std::size_t(row - 1));
        for (int col = 0; col < shown.size(); ++col) {
            const QString why =
                cellDifference(read.at(row).at(col), shown.at(col), row > 0 && sheet.numeric.at(col), format);
            if (!why.isEmpty())
                return QStringLiteral("row %1, column %2 (\"%3\"): %4").arg(row).arg(col).arg(shown.at(col), why);
        }
    }
    return QString();
}

listexport::Sheet sheetOfRows(const std::vector<QStringList> &rows)
{
    return {{"代码", "费用名称", "费用单位", "费用价格", "标准价格", "查看", "费用说明"},
            rows,
            {false, false, false, true, true, false, false}};
}

// As many rows as `count`, like a clinic's: codes not in order, empty prices, hidden items.
listexport::Sheet generatedSheet(int count)
{
    std::vector<QStringList> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("X%1").arg((i * 7919) % count, 6, 10, QLatin1Char('0')),
                        QStringLiteral("项目%1").arg(i), QStringLiteral("次"),
                        i % 10 == 0 ? QString() : QString::number(i * 0.25), QString::number(i % 1000),
                        i % 3 == 0 ? QStringLiteral("禁看") : QString(), QStringLiteral("说明 %1").arg(i)});
    return sheetOfRows(rows);
}

void addFormatColumn()
{
    QTest::addColumn<Format>("format");
}

const QString XlsxType = QStringLiteral("Excel 工作簿 (*.xlsx)");
const QString CsvType = QStringLiteral("CSV 文件，UTF-8 (*.csv)");

// Answers the first save dialog as a clerk would: the file type, the name, save.
std::function<void()> savingAs(const QString &path, const QString &type, bool &answered)
{
    return [path, type, &answered] {
        auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!chooser || answered)
            return;
        chooser->selectNameFilter(type);
        chooser->selectFile(path);
        // A dialog still setting itself up can put its own name back: answered on a
        // later tick, once the choice holds.
        if (chooser->selectedFiles().value(0) != QFileInfo(path).absoluteFilePath())
            return;
        answered = true;
        static_cast<QDialog *>(chooser)->accept(); // as its save button does
    };
}

} // namespace

class TestExport : public SharedStateFixture {
    Q_OBJECT

private slots:
    void cellsReadBackAsTheListShowsThem_data();
    void cellsReadBackAsTheListShowsThem();
    void hundredThousandItemsReadBackEqual_data();
    void hundredThousandItemsReadBackEqual();
    void existingFileIsReplaced_data();
    void existingFileIsReplaced();
    void stoppedOrFailedWriteLeavesNoFile_data();
    void stoppedOrFailedWriteLeavesNoFile();
    void ctrlEWritesTheChosenFile_data();
    void ctrlEWritesTheChosenFile();
    void emptyListWritesTheHeaderRowOnly();
    void noExportWhileAnotherWaitRuns();
    void escStopsAnExportAndShowsHowFarItGot();
};

void TestExport::cellsReadBackAsTheListShowsThem_data()
{
    addFormatColumn();
    QTest::addColumn<listexport::Sheet>("sheet");
    const listexport::Sheet texts = sheetOfRows({
        {"XCG", "血常规", "次", "12.5", "15", "", "空腹, 采血"},
        {"AB", "=1+2", "\"项\"", "-2.25", "1000000", "禁看", "第一行\n第二行"},
        {"C1", "+号", "@次", "", "0.0001", "", "-说明"},
        {"D", "长", "次", "1e+16", "0", "", ""},
    });
    for (const auto &[name, format] : {std::pair{"xlsx", Format::Xlsx}, std::pair{"csv", Format::Csv}})
        QTest::newRow(name) << format << texts;
    QTest::newRow("empty list, xlsx") << Format::Xlsx << sheetOfRows({});
}

void TestExport::cellsReadBackAsTheListShowsThem()
{
    QFETCH(Format, format);
    QFETCH(listexport::Sheet, sheet);
    const QTemporaryDir folder;
    const QString path = folder.filePath(format == Format::Xlsx ? QStringLiteral("l.xlsx") : QStringLiteral("l.csv"));
    listexport::Progress progress;
    const listexport::Outcome outcome = listexport::writeSheet(sheet, path, format, progress);
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    QVERIFY(!outcome.stopped);
    QCOMPARE(progress.rowsWritten.load(), int(sheet.rows.size()));
    const QString difference = firstDifference(readBack(path), sheet, format);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (format == Format::Csv) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(3), QByteArray("\xEF\xBB\xBF"));
    }
}

void TestExport::hundredThousandItemsReadBackEqual_data()
{
    addFormatColumn();
    QTest::newRow("xlsx") << Format::Xlsx;
    QTest::newRow("csv") << Format::Csv;
}

void TestExport::hundredThousandItemsReadBackEqual()
{
    QFETCH(Format, format);
    const listexport::Sheet sheet = generatedSheet(100000);
    const QTemporaryDir folder;
    const QString path = folder.filePath(format == Format::Xlsx ? QStringLiteral("l.xlsx") : QStringLiteral("l.csv"));
    listexport::Progress progress;
    QVERIFY(listexport::writeSheet(sheet, path, format, progress).failure.isEmpty());
    const QString difference = firstDifference(readBack(path), sheet, format);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestExport::existingFileIsReplaced_data()
{
    hundredThousandItemsReadBackEqual_data();
}

// The save dialog has asked whether to replace it; the file read back is the new one.
void TestExport::existingFileIsReplaced()
{
    QFETCH(Format, format);
    const QTemporaryDir folder;
    const QString path = folder.filePath(format == Format::Xlsx ? QStringLiteral("l.xlsx") : QStringLiteral("l.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    const listexport::Sheet sheet = generatedSheet(10);
    listexport::Progress progress;
    const listexport::Outcome outcome = listexport::writeSheet(sheet, path, format, progress);
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    const QString difference = firstDifference(readBack(path), sheet, format);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

void TestExport::stoppedOrFailedWriteLeavesNoFile_data()
{
    addFormatColumn();
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause"); // in the failure's text
    QTest::newRow("xlsx stopped") << Format::Xlsx << true << QStringLiteral("l.xlsx") << QString();
    QTest::newRow("csv stopped") << Format::Csv << true << QStringLiteral("l.csv") << QString();
    QTest::newRow("xlsx in no folder") << Format::Xlsx << false << QStringLiteral("none/l.xlsx")
                                       << QStringLiteral("Error creating output xlsx file");
    QTest::newRow("csv in no folder") << Format::Csv << false << QStringLiteral("none/l.csv")
                                      << QStringLiteral("No such file or directory");
}

void TestExport::stoppedOrFailedWriteLeavesNoFile()
{
    QFETCH(Format, format);
    QFETCH(bool, stop);
    QFETCH(QString, name);
    QFETCH(QString, cause);
    const QTemporaryDir folder;
    const QString path = folder.filePath(name);
    listexport::Progress progress;
    progress.stop = stop;
    const listexport::Outcome outcome = listexport::writeSheet(generatedSheet(1000), path, format, progress);
    QCOMPARE(outcome.stopped, stop);
    QCOMPARE(outcome.failure.isEmpty(), stop);
    if (!stop) {
        QVERIFY2(outcome.failure.contains(path), qPrintable(outcome.failure));
        QVERIFY2(outcome.failure.contains(cause), qPrintable(outcome.failure));
    }
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

void TestExport::ctrlEWritesTheChosenFile_data()
{
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<QString>("name"); // typed into the save dialog
    QTest::addColumn<QString>("type"); // the file type chosen there
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("fromMenu"); // the item menu's export entry, index 7, instead of Ctrl+E
    for (const testdb::BackendRow &row : testdb::backendRows()) {
        row("xlsx") << QStringLiteral("fees.xlsx") << XlsxType << QStringLiteral("fees.xlsx") << false;
        row("csv chosen as the type") << QStringLiteral("fees") << CsvType << QStringLiteral("fees.csv") << false;
        row("xlsx from the menu") << QStringLiteral("menu.xlsx") << XlsxType << QStringLiteral("menu.xlsx") << true;
    }
}

// The save dialog is answered as a clerk would; the file holds the grid's seven
// visible columns, the header row first.
void TestExport::ctrlEWritesTheChosenFile()
{
    QFETCH(Backend, backend);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, written);
    QFETCH(bool, fromMenu);
    const QTemporaryDir folder;
    auto connection =
        testdb::freshMainConn(backend, {{3, QStringLiteral("XCG"), QStringLiteral("血常规"), QStringLiteral("次"), 12.5,
                                         15.0, 0},
                                        {5, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0,
                                         1.0, 1, QStringLiteral("=HYPERLINK(\"x\")")}});
    msgprompts::Prompts prompts;
    bool answered = false;
    Poll dialog(savingAs(folder.filePath(name), type, answered));
    listexport::Sheet shown;
    QVERIFY(withList([&] {
        shown = listexport::sheetOf(*grid());
        if (fromMenu)
            emit list().findChild<smartmenu::SmartMenuXP *>(QStringLiteral("MenuXP"))->itemClick(7);
        else
            QTest::keyClick(grid(), Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(!prompts.seen().isEmpty());
    }));
    QVERIFY(answered);
    const QString path = folder.filePath(written);
    QCOMPARE(prompts.texts(), QStringList{QStringLiteral("费用列表已导出到“%1”，共 2 项。").arg(path)});
    QCOMPARE(shown.rows.size(), std::size_t(2));
    QCOMPARE(shown.rows.at(0).at(5), QStringLiteral("禁看")); // GH first, in code order
    // The headers and the number columns a clerk expects, not those the window chose.
    const QString difference = firstDifference(readBack(path), sheetOfRows(shown.rows),
                                               written.endsWith(QLatin1String(".csv")) ? Format::Csv : Format::Xlsx);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The grid of an empty list keeps one empty row; the file holds the header row alone.
void TestExport::emptyListWritesTheHeaderRowOnly()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite);
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("empty.csv"));
    msgprompts::Prompts prompts;
    bool answered = false;
    Poll dialog(savingAs(path, CsvType, answered));
    QVERIFY(withList([&] {
        QTest::keyClick(grid(), Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(!prompts.seen().isEmpty());
    }));
    QVERIFY(answered);
    QCOMPARE(prompts.texts(), QStringList{QStringLiteral("费用列表已导出到“%1”，共 0 项。").arg(path)});
    const QString difference = firstDifference(readBack(path), sheetOfRows({}), Format::Csv);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// One action at a time: the export entry chosen while a wait of the database
// runs (as a handler inside it would) opens no dialog and writes nothing.
void TestExport::noExportWhileAnotherWaitRuns()
{
    auto connection = testdb::freshMainConn(Backend::Sqlite, {{3, QStringLiteral("XCG"), QStringLiteral("血常规")}});
    msgprompts::Prompts prompts;
    bool dialogSeen = false;
    Poll dialog([&] {
        if (auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            chooser->reject();
        }
    });
    QVERIFY(withList([&] {
        const auto chooseExport = [] {
            emit list().findChild<smartmenu::SmartMenuXP *>(QStringLiteral("MenuXP"))->itemClick(7);
            return true;
        };
        QCOMPARE(wait::forWork(chooseExport, wait::Clock::now() + std::chrono::seconds(5), QStringLiteral("等待")),
                 wait::Outcome::Ready);
    }));
    QVERIFY(!dialogSeen);
    QCOMPARE(prompts.texts(), QStringList());
}

// A long export: the window shows how far it got, and Esc stops it with no file left.
void TestExport::escStopsAnExportAndShowsHowFarItGot()
{
    constexpr int items = 100000;
    auto connection = testdb::freshMainConn(Backend::Sqlite);
    QVERIFY_NO_ADO_ERROR({
        connection->BeginTrans();
        for (int id = 1; id <= items; ++id)
            testdb::insertFee(connection.get(), {id, QStringLiteral("C%1").arg(id), QStringLiteral("项目%1").arg(id)});
        connection->CommitTrans();
    });
    wait::setShowTimes({std::chrono::milliseconds(1), std::chrono::milliseconds(1)});
    const auto usualTimes = qScopeGuard([] { wait::setShowTimes({}); });
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("all.xlsx"));
    msgprompts::Prompts prompts;
    bool answered = false;
    QString progressShown;
    Poll steps([&] {
        if (auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); chooser && !answered) {
            answered = true;
            chooser->selectFile(path);
            static_cast<QDialog *>(chooser)->accept();
            return;
        }
        auto *indicator = list().findChild<QWidget *>(QStringLiteral("waitIndicator"));
        if (!wait::active() || !indicator || !progressShown.isEmpty())
            return;
        progressShown = indicator->property("text").toString();
        QTest::keyClick(grid(), Qt::Key_Escape);
    });
    QVERIFY(withList([&] {
        QTest::keyClick(grid(), Qt::Key_E, Qt::ControlModifier);
        QTRY_VERIFY(!prompts.seen().isEmpty());
    }));
    QVERIFY2(progressShown.contains(QStringLiteral("正在导出费用列表：")), qPrintable(progressShown));
    QCOMPARE(prompts.texts(), QStringList{QStringLiteral("导出已停止，没有写出文件。")});
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
