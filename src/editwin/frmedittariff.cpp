#include "frmedittariff.h"

#include "data/causelog.h"
#include "data/entrytext.h"
#include "data/feestore.h"
#include "data/pycode.h"
#include "flexgrid/flexgrid.h"
#include "forms/msgbox.h"
#include "forms/sendkeys.h"
#include "forms/textbox.h"
#include "forms/window.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "listwin/writenotices.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <stdexcept>

namespace {

// What the window and its buttons show before a load sets them.
const QString DesignCaption = QStringLiteral("编辑费用");
const QString DesignOKCaption = QStringLiteral("确定(&K)");
const QString DesignCancelCaption = QStringLiteral("取消(&C)");

struct LabelLayout {
    const char16_t *caption;
    int left;
    int top;
    int width;
};

// ZeroLabel(0) to (5), in index order.
const LabelLayout labelLayouts[] = {
    {u"费用名称：", 240, 415, 1050}, {u"输入码：", 4080, 415, 840},    {u"单位：", 240, 900, 630},
    {u"价格：", 2160, 900, 630},     {u"标准价格：", 4050, 900, 1050}, {u"费用说明：", 240, 1320, 1050},
};

forms::MsgPrompt prompt(const QString &text, const QString &title, forms::MsgIcon icon,
                        forms::MsgButtons buttons = forms::MsgButtons::Ok,
                        forms::MsgDefault defaultButton = forms::MsgDefault::First)
{
    return {text, title, icon, buttons, defaultButton};
}

void selectAll(forms::TextBox *box)
{
    box->setSelection(0, static_cast<int>(box->text().size()));
}

bool isEnterKey(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

frmEditTariff &frmEditTariff::instance()
{
    // A child of the list window it edits for: it stays over it, out of the task
    // bar, and goes when the list window goes.
    thread_local QPointer<frmEditTariff> window;
    if (!window)
        window = new frmEditTariff(&frmTariff::instance());
    return *window;
}

frmEditTariff::frmEditTariff(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditTariff"));
    forms::setupFixedWindow(this, DesignCaption, 6750, 3945);
    setFont(forms::songTi(10.5));
    setWindowIcon(forms::feeIcon());
    createControls();
}

// Each showing starts as a fresh window would, whatever the last one left (a load
// that failed part-way included): at the centre of the screen, its controls reset.
void frmEditTariff::showModal()
{
    forms::centreOnScreen(this);
    resetControls();
    formLoad();
    txtName->setFocus();
    exec();
}

// ---- Creating, resetting and loading

void frmEditTariff::createControls()
{
    Frame1 = new QGroupBox(QStringLiteral("费用资料"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    const auto newBox = [this](const char *name) {
        auto *box = new forms::TextBox(Frame1);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    txtName = newBox("txtName");
    txtPinyin = newBox("txtPinyin");
    txtUnit = newBox("txtUnit");
    txtPrice = newBox("txtPrice");
    txtPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TxtBZPrice = newBox("TxtBZPrice");
    txtExplain = new forms::MultiLineTextBox(Frame1);
    txtExplain->setObjectName(QStringLiteral("txtExplain"));
    for (int index = 0; index < int(std::size(labelLayouts)); ++index) {
        auto *label = new QLabel(QString::fromUtf16(labelLayouts[index].caption), Frame1);
        label->setObjectName(QStringLiteral("ZeroLabel%1").arg(index));
        ZeroLabel.append(label);
    }
    const auto newButton = [this](const char *name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false); // no default button: Enter moves on instead
        forms::focusOnAccessKey(button);
        return button;
    };
    cmdOK = newButton("cmdOK", DesignOKCaption);
    cmdOK->setEnabled(false);
    cmdCancel = newButton("cmdCancel", DesignCancelCaption);
    nameBoxesAfterLabels();
    placeControls();
    connectHandlers();
}

// For screen readers and UI automation: each box is its label, without the colon.
// Buttons, the frame and the labels go by their captions (without "&"), as Qt names them.
void frmEditTariff::nameBoxesAfterLabels()
{
    QWidget *const labelled[] = {txtName, txtPinyin, txtUnit, txtPrice, TxtBZPrice, txtExplain};
    for (int index = 0; index < ZeroLabel.size(); ++index) {
        QWidget *box = labelled[index];
        ZeroLabel[index]->setBuddy(box);
        box->setAccessibleName(ZeroLabel[index]->text().remove(u'：'));
    }
}

void frmEditTariff::placeControls()
{
    forms::placeTwips(Frame1, 240, 240, 6280, 3120);
    forms::placeTwips(txtName, 1200, 360, 2640, 320);
    forms::placeTwips(txtPinyin, 4980, 360, 1080, 320);
    forms::placeTwips(txtUnit, 1200, 845, 720, 320);
    forms::placeTwips(txtPrice, 2730, 845, 1095, 320);
    forms::placeTwips(TxtBZPrice, 4980, 845, 1080, 320);
    forms::placeTwips(txtExplain, 1200, 1320, 4860, 1635);
    forms::placeTwips(cmdOK, 3360, 3480, 1320, 360);
    forms::placeTwips(cmdCancel, 4920, 3480, 1320, 360);
    for (int index = 0; index < ZeroLabel.size(); ++index) {
        const LabelLayout &layout = labelLayouts[index];
        forms::placeTwips(ZeroLabel[index], layout.left, layout.top, layout.width, 210);
        ZeroLabel[index]->adjustSize(); // each label sizes itself to its caption
    }
    QWidget::setTabOrder(txtName, txtPinyin);
    QWidget::setTabOrder(txtPinyin, txtUnit);
    QWidget::setTabOrder(txtUnit, txtPrice);
    QWidget::setTabOrder(txtPrice, TxtBZPrice);
    QWidget::setTabOrder(TxtBZPrice, txtExplain);
    QWidget::setTabOrder(txtExplain, cmdOK);
    QWidget::setTabOrder(cmdOK, cmdCancel);
}

void frmEditTariff::connectHandlers()
{
    connect(txtName, &forms::TextBox::change, this, &frmEditTariff::txtNameChange);
    connect(txtPinyin, &forms::TextBox::change, this, &frmEditTariff::txtPinyinChange);
    for (forms::TextBox *box : {txtUnit, txtPrice, TxtBZPrice})
        connect(box, &forms::TextBox::change, this, &frmEditTariff::markChanged);
    connect(txtExplain, &forms::MultiLineTextBox::change, this, &frmEditTariff::markChanged);
    connect(cmdOK, &QPushButton::clicked, this, &frmEditTariff::cmdOKClick);
    connect(cmdCancel, &QPushButton::clicked, this, &frmEditTariff::cmdCancelClick);
    for (forms::TextBox *box : {txtName, txtPinyin, txtUnit, txtPrice, TxtBZPrice})
        connect(box, &forms::TextBox::gotFocus, this, [box] { selectAll(box); });
    connect(txtName, &forms::TextBox::lostFocus, this, &frmEditTariff::txtNameLostFocus);
    // Key preview: the window sees every key press of its controls first (see eventFilter).
    for (QWidget *control : std::initializer_list<QWidget *>{txtName, txtPinyin, txtUnit, txtPrice, TxtBZPrice,
                                                             txtExplain, cmdOK, cmdCancel})
        control->installEventFilter(this);
}

// The controls as created: empty boxes without tags or limits, the design-time
// captions. A box's reset raises no change, so no handler runs before the load.
void frmEditTariff::resetControls()
{
    for (forms::TextBox *box : {txtName, txtPinyin, txtUnit, txtPrice, TxtBZPrice})
        box->reset();
    txtExplain->reset();
    setWindowTitle(DesignCaption);
    cmdOK->setText(DesignOKCaption);
    cmdOK->setEnabled(false);
    cmdCancel->setText(DesignCancelCaption);
    m_stored.reset();
}

void frmEditTariff::formLoad()
{
    if (IsNew) {
        setWindowTitle(QStringLiteral("添加费用"));
        cmdOK->setText(QStringLiteral("添加(&A)"));
        cmdCancel->setText(QStringLiteral("关闭(&C)"));
    } else {
        setWindowTitle(QStringLiteral("编辑费用"));
        cmdOK->setText(QStringLiteral("更新(&U)"));
        cmdCancel->setText(QStringLiteral("取消(&C)"));
        copyCurrentListRow();
    }
    // After the copies: the limits bound what comes next, not what was copied.
    txtName->setByteLimit(40);
    txtPinyin->setByteLimit(8);
    txtUnit->setByteLimit(4);
    txtExplain->setByteLimit(255);
    m_IsChanged = false;
    cmdOK->setEnabled(false);
}

// The name goes in before the input code: its change handler generates a code,
// which the stored code then replaces.
void frmEditTariff::copyCurrentListRow()
{
    const frmTariff &list = frmTariff::instance();
    const flexgrid::FlexGrid *grid = list.Grid;
    const auto cell = [grid](listcolumns::Index column) { return grid->textMatrix(grid->row(), column); };
    storeListedItem(cell(listcolumns::Id), grid->row());
    txtName->setTag(cell(listcolumns::Id));
    txtName->assignText(cell(listcolumns::Name));
    txtPinyin->assignText(cell(listcolumns::Code));
    txtUnit->assignText(cell(listcolumns::Unit));
    txtPrice->assignText(cell(listcolumns::Price));
    TxtBZPrice->assignText(cell(listcolumns::Standard));
    txtExplain->assignText(cell(listcolumns::Description));
}

// The list's record of the item at grid row `row`. An identifier that is no number
// finds none; the save then fails on it.
void frmEditTariff::storeListedItem(const QString &id, int row)
{
    try {
        m_stored = feestore::listedItem(frmTariff::instance().MainRst, entrytext::identifierValue(id), row);
    } catch (const std::invalid_argument &) {
        m_stored.reset();
    }
}

// ---- Change and focus handlers

void frmEditTariff::markChanged()
{
    m_IsChanged = true;
    cmdOK->setEnabled(true);
}

void frmEditTariff::txtNameChange()
{
    m_IsChanged = true;
    const bool nameGiven = !entrytext::trimSpaces(txtName->text()).isEmpty();
    cmdOK->setEnabled(nameGiven);
    // Setting the code runs its own handler, which has the last word on cmdOK.
    txtPinyin->assignText(nameGiven ? MdlTariff::GetPyCode(txtName->text()) : QString());
}

void frmEditTariff::txtPinyinChange()
{
    markChanged();
    // A text that changes here runs this handler once more, nested, on the normal form.
    txtPinyin->assignText(entrytext::upperCased(entrytext::trimSpaces(txtPinyin->text())));
    txtPinyin->setCursorPosition(static_cast<int>(txtPinyin->text().size()));
}

// Only a trim that removes spaces assigns, and it keeps the rest whole: a stored name
// longer than the box's limit survives leaving the box.
void frmEditTariff::txtNameLostFocus()
{
    const QString trimmed = entrytext::trimSpaces(txtName->text());
    if (trimmed != txtName->text())
        txtName->shortenTo(trimmed);
}

void frmEditTariff::formKeyPress(const QKeyEvent *key)
{
    // Enter still reaches the control; the Tab queued behind it moves the focus on.
    if (isEnterKey(key))
        forms::SendKeys(Qt::Key_Tab);
}

bool frmEditTariff::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        formKeyPress(static_cast<QKeyEvent *>(event));
    return QDialog::eventFilter(watched, event);
}

// ---- Closing

void frmEditTariff::cmdCancelClick()
{
    close();
}

void frmEditTariff::reject()
{
    // Esc: as if cmdCancel were pressed, so that the close guard runs.
    cmdCancel->click();
}

void frmEditTariff::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    event->accept();
    done(QDialog::Rejected);
}

// The close guard reads cmdOK's enabled state, not IsChanged.
bool frmEditTariff::mayClose()
{
    if (!cmdOK->isEnabled())
        return true;
    return forms::MsgBox(prompt(QStringLiteral("数据改动未保存，请确定是否要退出？"), QStringLiteral("信息提示!"),
                                forms::MsgIcon::Information, forms::MsgButtons::OkCancel, forms::MsgDefault::Second))
           == forms::MsgAnswer::Ok;
}

// ---- Saving

void frmEditTariff::cmdOKClick()
{
    // One failure path for the whole save; nothing done before the failure is undone.
    try {
        saveEntry();
    } catch (const ado::Error &error) {
        causelog::logFailure(error);
        reportSaveFailure(error.failure());
    } catch (...) {
        reportSaveFailure(ado::Failure::Refused);
    }
}

// A lost connection is told as such: whether the entry is written is then not the
// database's refusal. An unknown outcome shows in the list read again.
void frmEditTariff::reportSaveFailure(ado::Failure failure)
{
    const std::optional<forms::MsgPrompt> lostConnection =
        writenotices::connectionFailure(writenotices::Subject::Save, failure);
    if (failure == ado::Failure::OutcomeUnknown)
        frmTariff::instance().RefreshList();
    forms::MsgBox(lostConnection
                      ? *lostConnection
                      : prompt(QStringLiteral("数据保存失败！"), QStringLiteral("错误提示"), forms::MsgIcon::None));
    forms::setMousePointer(this, forms::MousePointer::Default);
}

void frmEditTariff::saveEntry()
{
    if (!m_IsChanged || !entryPasses())
        return;
    if (forms::MsgBox(prompt(QStringLiteral("是否要保存当前数据?"), QStringLiteral("保存提示!"),
                             forms::MsgIcon::Information, forms::MsgButtons::YesNo))
        != forms::MsgAnswer::Yes)
        return;
    feestore::FeeItem item = enteredItem();
    const feestore::WriteResult result = writeEntry(item);
    if (result != feestore::WriteResult::Written) {
        reportUnwritten(result, item.name);
        forms::setMousePointer(this, forms::MousePointer::Default);
        return;
    }
    emptyBoxes();
    const bool refreshed = frmTariff::instance().RefreshList();
    forms::setMousePointer(this, forms::MousePointer::Default);
    m_IsChanged = false;
    cmdOK->setEnabled(false);
    if (!refreshed)
        forms::MsgBox(writenotices::listNotRefreshed(writenotices::Subject::Save));
    if (IsNew)
        txtName->setFocus();
    else
        close(); // the close guard lets it go: cmdOK is disabled
}

// The checks in their order; the first that fails is reported and gets the focus.
bool frmEditTariff::entryPasses()
{
    struct Check {
        bool passes;
        QWidget *box;
        forms::MsgPrompt refusal;
    };
    const Check checks[] = {
        {!entrytext::trimSpaces(txtName->text()).isEmpty(), txtName,
         prompt(QStringLiteral("费用名称不能为空!"), QStringLiteral("提示信息!"), forms::MsgIcon::Information)},
        {!entrytext::trimSpaces(txtPinyin->text()).isEmpty(), txtPinyin,
         prompt(QStringLiteral("输入码不能为空!"), QStringLiteral("提示信息!"), forms::MsgIcon::Information)},
        {entrytext::priceValue(txtPrice->text()).has_value(), txtPrice,
         prompt(QStringLiteral("价格必须是数字"), QStringLiteral("错误提示!"), forms::MsgIcon::None)},
        {entrytext::priceValue(TxtBZPrice->text()).has_value(), TxtBZPrice,
         prompt(QStringLiteral("标准价格必须是数字"), QStringLiteral("错误提示!"), forms::MsgIcon::None)},
    };
    for (const Check &check : checks) {
        if (!check.passes) {
            forms::MsgBox(check.refusal);
            check.box->setFocus();
            return false;
        }
    }
    return true;
}

// The entry as it is written; in add mode its identifier comes with each insert.
feestore::FeeItem frmEditTariff::enteredItem() const
{
    feestore::FeeItem item;
    item.id = IsNew ? 0 : entrytext::identifierValue(txtName->tag());
    item.code = entrytext::trimSpaces(txtPinyin->text());
    item.name = entrytext::trimSpaces(txtName->text());
    item.unit = entrytext::trimSpaces(txtUnit->text());
    item.price = entrytext::priceValue(txtPrice->text()).value();
    item.standard = entrytext::priceValue(TxtBZPrice->text()).value();
    item.description = entrytext::trimSpaces(txtExplain->text());
    return item;
}

// Add mode gives `item` its identifier. An edit of an item the list does not hold
// (its row gone since the editor opened) is another clerk's change. The wait cursor
// shows from the write on.
feestore::WriteResult frmEditTariff::writeEntry(feestore::FeeItem &item)
{
    const auto showWait = [this] { forms::setMousePointer(this, forms::MousePointer::Hourglass); };
    if (IsNew)
        return feestore::addItem(item, showWait);
    return m_stored ? feestore::updateItem(item, *m_stored, showWait) : feestore::WriteResult::ChangedByOther;
}

// The notice for a save that did not write; the entry stays. Another clerk's change
// or delete, and an unknown outcome, are shown in the list read again.
void frmEditTariff::reportUnwritten(feestore::WriteResult result, const QString &name)
{
    using feestore::WriteResult;
    if (result == WriteResult::Duplicate) {
        forms::MsgBox(prompt(QStringLiteral("费用 【") + name + QStringLiteral("】已经存在，请重新输入。"),
                             QStringLiteral("警告!"), forms::MsgIcon::Warning));
    } else if (result == WriteResult::Unknown) {
        reportSaveFailure(ado::Failure::OutcomeUnknown);
    } else {
        const bool refreshed = frmTariff::instance().RefreshList();
        forms::setMousePointer(this, forms::MousePointer::Default);
        forms::MsgBox(result == WriteResult::DeletedByOther
                          ? writenotices::deletedByOther(writenotices::Subject::Save, name, refreshed)
                          : writenotices::changedByOther(writenotices::Subject::Save, name, refreshed));
    }
}

// Each emptying that changes a box runs its change handler; the save cleans up after.
void frmEditTariff::emptyBoxes()
{
    txtName->assignText(QString());
    txtPinyin->assignText(QString());
    txtUnit->assignText(QString());
    txtExplain->assignText(QString());
    txtPrice->assignText(QString());
    TxtBZPrice->assignText(QString());
}
