#include "frmpricehistory.h"

#include "data/pricehistory.h"
#include "fillgrid.h"
#include "flexgrid/flexgrid.h"
#include "forms/window.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr double ControlFontSize = 10.5;

struct HistoryColumn {
    const char16_t *formatText;
    int widthTwips;
};

// In the order of the history query's fields.
constexpr HistoryColumn HistoryColumns[] = {
    {u"<时间", 2500},   {u"<操作", 1200},       {u"<费用名称", 1500},   {u"<费用单位", 800}, {u"<原价格", 1000},
    {u"<新价格", 1000}, {u"<原标准价格", 1200}, {u"<新标准价格", 1200}, {u"<操作员", 1000},
};

QString historyFormatString()
{
    QStringList texts;
    for (const HistoryColumn &column : HistoryColumns)
        texts << QString::fromUtf16(column.formatText);
    return texts.join(QLatin1Char('|'));
}

} // namespace

frmPriceHistory::frmPriceHistory(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmPriceHistory"));
    forms::setupFixedWindow(this, QStringLiteral("价格历史"), 11400, 4800);
    setFont(forms::songTi(10.5));
    setWindowIcon(forms::feeIcon());
    createControls();
    connect(cmdClose, &QPushButton::clicked, this, &frmPriceHistory::cmdCloseClick);
}

void frmPriceHistory::createControls()
{
    lblItem = new QLabel(this);
    lblItem->setObjectName(QStringLiteral("lblItem"));
    lblItem->setFont(forms::songTi(ControlFontSize));
    forms::placeTwips(lblItem, 240, 120, 9000, 255);

    cmdClose = new QPushButton(QStringLiteral("关闭(&C)"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setFont(forms::songTi(ControlFontSize));
    cmdClose->setAutoDefault(false);
    forms::focusOnAccessKey(cmdClose);
    forms::placeTwips(cmdClose, 10140, 30, 1080, 360);

    Grid = new flexgrid::FlexGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setFont(forms::songTi(10.5));
    Grid->setAccessibleName(QStringLiteral("价格历史"));
    forms::placeTwips(Grid, 30, 480, 11340, 4290);
    setTabOrder(Grid, cmdClose);
}

void frmPriceHistory::showHistory(int32_t id, const QString &name)
{
    pricehistory::openHistory(m_history, id);
    lblItem->setText(QStringLiteral("费用【%1】的价格变动，最近的在前：").arg(name));
    fillGrid();
    m_history.close();
    forms::centreOnScreen(this);
    Grid->setFocus();
    exec();
}

void frmPriceHistory::fillGrid()
{
    if (m_history.recordCount() <= 0) {
        Grid->clear();
        Grid->setRows(2);
        Grid->setCols(int(std::size(HistoryColumns)));
    } else {
        MdlTariff::FillGrid(*Grid, m_history);
    }
    Grid->setFormatString(historyFormatString());
    for (int column = 0; column < int(std::size(HistoryColumns)); ++column)
        Grid->setColWidth(column, HistoryColumns[column].widthTwips);
    Grid->setRow(1);
}

void frmPriceHistory::cmdCloseClick()
{
    done(QDialog::Rejected);
}
