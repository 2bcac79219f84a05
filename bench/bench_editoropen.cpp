// Opening the editor on an item whose description another program wrote, 1 MB
// of it (lines of Chinese text with CR LF breaks, as written on Windows), against
// the floor: Qt's own QPlainTextEdit, of the description box's size and font and
// shown, taking the same text with setPlainText (its CR LF breaks made LF, over the
// text it held, as the editor's box holds the last showing's) and painting it. The open is the
// editor's whole showing: the load (every box, the input code from the name), the
// window shown and painted, the focus in the name. Prints the ratio; besides, the
// open on the same item with a short description (OpenShort), and a key typed into
// the middle of such a description held by the description box under its limit
// of 255 bytes (refused, as it would make the text longer), against the same key
// typed into a bare QPlainTextEdit holding the text.

#include "benchsupport.h"

#include "editwin/frmedittariff.h"
#include "flexgrid/flexgrid.h"
#include "forms/textbox.h"
#include "listwin/frmtariff.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

namespace {

// About 1 MB in UTF-8: lines of 40 Chinese characters (120 bytes) and a CR LF, or
// the same hanzi on one line.
QString longDescription(bool lines)
{
    const QString line =
        QStringLiteral("本项目包括检查前准备、检查过程与结果报告，按次收取，另加材料费用按实际用量计算。")
        + (lines ? QStringLiteral("\r\n") : QString());
    return line.repeated(1000000 / int(line.toUtf8().size()) + 1);
}

// The list shows one item, described as `text`, on its current row.
ComPtr<ado::Connection> listItemDescribed(const QString &text)
{
    const testdb::Fee fee{1, QStringLiteral("GHF"), QStringLiteral("挂号费"), QStringLiteral("次"), 5.0, 4.0, 0, text};
    ComPtr<ado::Connection> connection = testdb::freshMainConn(testdb::Backend::Sqlite, {fee});
    benchsupport::openListWindow();
    frmTariff::instance().Grid->setRow(1);
    return connection;
}

forms::MultiLineTextBox *descriptionBox()
{
    return frmEditTariff::instance().findChild<forms::MultiLineTextBox *>(QStringLiteral("txtExplain"));
}

// One showing of the editor in edit mode, closed as soon as it is up and painted.
void openEditor()
{
    frmEditTariff &editor = frmEditTariff::instance();
    editor.IsNew = false;
    QTimer::singleShot(0, &editor, [&editor] {
        QCoreApplication::processEvents();
        editor.close();
    });
    editor.showModal();
}

void open(benchmark::State &state, QString text)
{
    const ComPtr<ado::Connection> connection = listItemDescribed(text);
    for (auto _ : state)
        openEditor();
    if (descriptionBox()->text() != text)
        state.SkipWithError("the editor did not show the whole description");
    benchsupport::closeListWindow();
    connection->close();
}

void setPlainTextFloor(benchmark::State &state, QString text)
{
    QPlainTextEdit box; // the description box's size and font
    box.setFont(descriptionBox()->font());
    box.resize(descriptionBox()->size());
    box.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.show();
    QCoreApplication::processEvents();
    // Each time over the text of the last, as each showing of the editor replaces
    // the last showing's description; its CR LF breaks made the document's.
    for (auto _ : state) {
        box.setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCoreApplication::processEvents();
    }
}

// The caret in the middle of the text, as a user editing it would put it.
void caretToTheMiddle(QPlainTextEdit &box)
{
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(int(box.document()->characterCount() / 2));
    box.setTextCursor(cursor);
}

void typeIntoHeldText(benchmark::State &state, QString text)
{
    forms::MultiLineTextBox box(nullptr);
    box.assignText(text);
    box.setByteLimit(255); // after the text, as the editor's load sets it
    caretToTheMiddle(box);
    for (auto _ : state)
        QTest::keyClick(&box, Qt::Key_A);
    if (box.text() != text)
        state.SkipWithError("the box took the key");
}

void typeIntoPlainTextEdit(benchmark::State &state, QString text)
{
    QPlainTextEdit box;
    box.setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    caretToTheMiddle(box);
    for (auto _ : state)
        QTest::keyClick(&box, Qt::Key_A);
}

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);

    const auto milliseconds = [](benchmark::internal::Benchmark *benchmark) {
        benchmark->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    const QString lines = longDescription(true);
    const QString oneLine = longDescription(false);
    milliseconds(benchmark::RegisterBenchmark("OpenLines", open, lines));
    milliseconds(benchmark::RegisterBenchmark("SetPlainTextLines", setPlainTextFloor, lines));
    milliseconds(benchmark::RegisterBenchmark("OpenOneLine", open, oneLine));
    milliseconds(benchmark::RegisterBenchmark("SetPlainTextOneLine", setPlainTextFloor, oneLine));
    milliseconds(benchmark::RegisterBenchmark("OpenShort", open, QStringLiteral("每次就诊收取")));
    milliseconds(benchmark::RegisterBenchmark("TypeIntoHeldLines", typeIntoHeldText, lines));
    milliseconds(benchmark::RegisterBenchmark("TypeIntoPlainTextEditLines", typeIntoPlainTextEdit, lines));
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("OpenLines", "SetPlainTextLines");
    reporter.printRatio("OpenOneLine", "SetPlainTextOneLine");
    reporter.printRatio("TypeIntoHeldLines", "TypeIntoPlainTextEditLines");
    return 0;
}
