#include "frmtariff.h"

#include "data/entrytext.h"
#include "data/feestore.h"
#include "fillgrid.h"
#include "flexgrid/flexgrid.h"
#include "forms/guard.h"
#include "forms/msgbox.h"
#include "forms/sendkeys.h"
#include "forms/textbox.h"
#include "forms/window.h"
#include "listcolumns.h"
#include "listexport.h"
#include "smartmenu/smartmenu.h"
#include "wait/wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QShortcut>
#include <thread>
#include <utility>

namespace {

constexpr double ControlFontSize = 11.25;

// The window lives as long as its thread. Once the application object has gone
// no widget can be destroyed any more, so a window still held then is left alone.
struct WindowHolder {
    frmTariff *window = nullptr;
    ~WindowHolder()
    {
        if (QCoreApplication::instance())
            delete window;
    }
};
thread_local WindowHolder holder;

const QString XlsxFilter = QStringLiteral("Excel 工作簿 (*.xlsx)");
const QString CsvFilter = QStringLiteral("CSV 文件，UTF-8 (*.csv)");

// The format the clerk chose: a name's own suffix first, then the chosen type,
// whose suffix a name without one gets.
listexport::Format chosenFormat(QString &path, const QString &filter)
{
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return listexport::Format::Csv;
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return listexport::Format::Xlsx;
    const bool csv = filter == CsvFilter;
    path += csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    return csv ? listexport::Format::Csv : listexport::Format::Xlsx;
}

void exportNotice(const QString &text, forms::MsgIcon icon)
{
    forms::MsgBox({text, QStringLiteral("提示信息!"), icon, forms::MsgButtons::Ok, forms::MsgDefault::First});
}

// Text as the search keeps it: full-width letters folded as the input code
// generator folds them (a code holds only ASCII letters), then upper-cased.
QString searchText(const QString &typed)
{
    return entrytext::upperCased(entrytext::fullWidthLettersFolded(typed));
}

} // namespace

frmTariff &frmTariff::instance()
{
    if (!holder.window)
        holder.window = new frmTariff;
    return *holder.window;
}

frmTariff::frmTariff() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("frmTariff"));
    forms::setupFixedWindow(this, QStringLiteral("收费列表"), 10050, 6525);
    setFont(forms::songTi(10.5));
    setWindowIcon(forms::feeIcon());
    createControls();
    connect(cmdFinish, &QPushButton::clicked, this, &frmTariff::cmdFinishClick);
    connect(txtPinyin, &forms::TextBox::change, this, &frmTariff::txtPinyinChange);
    connect(Grid, &flexgrid::FlexGrid::keyPress, this, &frmTariff::gridKeyPress);
    connect(Grid, &flexgrid::FlexGrid::mouseDown, this, &frmTariff::gridMouseDown);
    connect(Grid, &flexgrid::FlexGrid::dblClick, this, &frmTariff::gridDblClick);
    connect(MenuXP, &smartmenu::SmartMenuXP::itemClick, this, &frmTariff::menuXPItemClick);
    // Hide and unhide re-read nothing, so other clerks' changes show on request.
    auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (m_loaded)
            forms::guardHandler([this] { refreshKeepingCurrentItem(true); });
    });
    auto *exportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    connect(exportKey, &QShortcut::activated, this, [this] {
        if (m_loaded)
            forms::guardHandler([this] { exportList(); });
    });
}

// Created in tab order: the search box, the exit button, the grid.
void frmTariff::createControls()
{
    ZeroLabel = new QLabel(QStringLiteral("输入码："), this);
    ZeroLabel->setObjectName(QStringLiteral("ZeroLabel"));
    ZeroLabel->setFont(forms::songTi(ControlFontSize));
    forms::placeTwips(ZeroLabel, 240, 105, 900, 225);
    ZeroLabel->adjustSize();

    txtPinyin = new forms::TextBox(this);
    txtPinyin->setObjectName(QStringLiteral("txtPinyin"));
    txtPinyin->setFont(forms::songTi(ControlFontSize));
    forms::placeTwips(txtPinyin, 1020, 53, 1320, 330);
    ZeroLabel->setBuddy(txtPinyin); // the label names the box, for screen readers and automation too

    cmdFinish = new QPushButton(QStringLiteral("退出(&E)"), this);
    cmdFinish->setObjectName(QStringLiteral("cmdFinish"));
    cmdFinish->setFont(forms::songTi(ControlFontSize));
    cmdFinish->setAutoDefault(false); // the cancel button, not pressed by Enter in the search box
    forms::focusOnAccessKey(cmdFinish);
    forms::placeTwips(cmdFinish, 8790, 30, 1080, 360);

    Grid = new flexgrid::FlexGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setFont(forms::songTi(10.5));
    Grid->setAccessibleName(QStringLiteral("费用列表"));
    forms::placeTwips(Grid, 30, 480, 9975, 5925);

    setTabOrder(txtPinyin, cmdFinish);
    setTabOrder(cmdFinish, Grid);

    MenuXP = new smartmenu::SmartMenuXP(this); // invisible; its items are added at each load
    MenuXP->setObjectName(QStringLiteral("MenuXP"));
    MenuXP->setFont(forms::songTi(9.75));
    forms::placeTwips(MenuXP, 4620, 23, 855, 375);
}

void frmTariff::showModal()
{
    load();
    exec();
}

void frmTariff::load()
{
    IniMenu();
    m_loaded = false;
    m_columnsLaidOut = false;
    resetControls();
    feestore::openList(MainRst);
    NeedIni = true;
    m_loaded = true;
}

// Each showing starts as a fresh window would: at the centre of the screen, the
// box empty with the focus, the grid empty.
void frmTariff::resetControls()
{
    forms::centreOnScreen(this);
    txtPinyin->assignText(QString());
    Grid->clear();
    Grid->setRows(2);
    Grid->setCols(2);
    txtPinyin->setFocus();
}

void frmTariff::unload()
{
    m_loaded = false;
    NeedIni = false;
    m_listStale = false;
    if (MainRst.state() == ado::adStateOpen)
        MainRst.close();
}

void frmTariff::done(int result)
{
    unload();
    QDialog::done(result);
}

void frmTariff::reject()
{
    cmdFinish->click();
}

void frmTariff::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        formActivate();
}

void frmTariff::formActivate()
{
    if (m_listStale && !NeedIni && m_loaded) {
        forms::guardHandler([this] { refreshKeepingCurrentItem(false); });
        return;
    }
    if (!NeedIni)
        return;
    // Cleared first: the message box of a failed fill activates the window again on closing.
    NeedIni = false;
    forms::guardHandler([this] { IniGrid(); });
}

void frmTariff::cmdFinishClick()
{
    done(QDialog::Rejected);
}

void frmTariff::IniGrid()
{
    if (MainRst.recordCount() <= 0) {
        Grid->clear();
        Grid->setRows(2);
    } else {
        MdlTariff::FillGrid(*Grid, MainRst);
    }
    Grid->setFormatString(listcolumns::formatString());
    // Widths the clerk dragged last while the window is open.
    if (!std::exchange(m_columnsLaidOut, true)) {
        for (const listcolumns::Layout &layout : listcolumns::Layouts)
            Grid->setColWidth(layout.column, layout.widthTwips);
    }
    Grid->setRow(1);
    forms::SendKeys(Qt::Key_Left);
    emptySearchBox();
}

// A new list starts a new search: a text left in the box would go on searching in
// it from the next key. Emptying the box searches nothing, so the focus stays and
// no keystroke is queued (an editor saving is still modal when the list is refilled).
void frmTariff::emptySearchBox()
{
    const QScopedValueRollback quiet(m_emptyingSearchBox, true);
    txtPinyin->assignText(QString());
}

bool frmTariff::RefreshList()
{
    try {
        MainRst.requery();
        IniGrid();
        m_listStale = false;
        return true;
    } catch (...) {
        m_listStale = true;
        return false;
    }
}

// The current item stays current when it is still in the list; row 1 otherwise.
void frmTariff::refreshKeepingCurrentItem(bool tellFailure)
{
    const QString current = Grid->textMatrix(Grid->row(), listcolumns::Id);
    if (!RefreshList()) {
        if (tellFailure)
            forms::MsgBox({QStringLiteral("费用列表未能刷新。"), QStringLiteral("提示信息!"),
                           forms::MsgIcon::Information, forms::MsgButtons::Ok, forms::MsgDefault::First});
        return;
    }
    for (int row = 1; row < Grid->rows() && !current.isEmpty(); ++row) {
        if (Grid->textMatrix(row, listcolumns::Id) == current) {
            Grid->setRow(row);
            return;
        }
    }
}

void frmTariff::txtPinyinChange()
{
    if (m_loaded && !m_emptyingSearchBox)
        forms::guardHandler([this] { searchCode(); });
}

// Moves the grid to the first item, from the search position on, whose input code
// begins with the box's text. Assigning the box's text runs this again, nested.
void frmTariff::searchCode()
{
    txtPinyin->assignText(searchText(txtPinyin->text()));
    if (MainRst.recordCount() == 0)
        return;
    const QString beginning = entrytext::trimSpaces(txtPinyin->text());
    if (beginning.isEmpty() || beginning == QLatin1String("*")) {
        Grid->setRow(1);
        MainRst.moveFirst();
    } else {
        MainRst.find(QStringLiteral("FYDM"), beginning);
    }
    if (MainRst.eof()) {
        Grid->setRow(1);
        txtPinyin->assignText(QString());
        MainRst.moveFirst();
    } else {
        Grid->setRow(MainRst.absolutePosition());
    }
    Grid->setFocus();
    forms::SendKeys(Qt::Key_Left);
}

// A character typed on the grid goes on the end of the search text.
void frmTariff::gridKeyPress(quint16 &keyAscii)
{
    forms::guardHandler(
        [this, keyAscii] { txtPinyin->assignText(txtPinyin->text() + searchText(QString(QChar(keyAscii)))); });
}

// Ctrl+E and the menu's export entry: the list as the clerk sees it, to a file
// chosen in a save dialog. One action at a time: none while another waits.
void frmTariff::exportList()
{
    if (wait::active())
        return;
    QString filter = XlsxFilter;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出费用列表"), QStringLiteral("收费列表.xlsx"),
                                                XlsxFilter + QStringLiteral(";;") + CsvFilter, &filter);
    if (path.isEmpty())
        return;
    const listexport::Format format = chosenFormat(path, filter);
    exportListTo(path, format);
}

// The file is written on a thread of its own, the zip of a workbook included, while
// the window shows how far it got, keeps painting and stops on Esc.
void frmTariff::exportListTo(const QString &path, listexport::Format format)
{
    const listexport::Sheet sheet = listexport::sheetOf(*Grid);
    listexport::Progress progress;
    std::atomic<bool> done{false};
    listexport::Outcome outcome;
    {
        std::thread writer([&] {
            try {
                outcome = listexport::writeSheet(sheet, path, format, progress);
            } catch (...) {
                outcome = {false, QStringLiteral("无法写入文件“%1”：内存不足").arg(path)};
            }
            done = true;
        });
        // Whatever ends the wait, a throw included, the writer stops and is joined
        // before what it writes from goes.
        const auto joined = qScopeGuard([&] {
            progress.stop = true;
            writer.join();
        });
        const auto finished = [&] { return done.load(); };
        const auto howFar = [&] {
            return QStringLiteral("正在导出费用列表：%1 / %2 项")
                .arg(progress.rowsWritten.load())
                .arg(sheet.rows.size());
        };
        if (wait::forWork(finished, wait::Clock::time_point::max(), QStringLiteral("正在导出费用列表…"), howFar)
            != wait::Outcome::Ready) {
            progress.stop = true;
            while (!done) // what the writer began (a workbook's zip) it ends before it stops
                wait::forWork(finished, wait::Clock::time_point::max(), QStringLiteral("正在停止导出…"));
        }
    }
    if (outcome.stopped)
        exportNotice(QStringLiteral("导出已停止，没有写出文件。"), forms::MsgIcon::Information);
    else if (!outcome.failure.isEmpty())
        exportNotice(outcome.failure, forms::MsgIcon::Warning);
    else
        exportNotice(QStringLiteral("费用列表已导出到“%1”，共 %2 项。").arg(path).arg(sheet.rows.size()),
                     forms::MsgIcon::Information);
}
