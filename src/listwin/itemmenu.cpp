// The item menu of the list window: built at each load, opened by a right click
// on the grid, and its five actions on the grid's current row.

#include "frmtariff.h"

#include "data/causelog.h"
#include "data/entrytext.h"
#include "data/feestore.h"
#include "data/pricehistory.h"
#include "editwin/frmedittariff.h"
#include "flexgrid/flexgrid.h"
#include "forms/guard.h"
#include "forms/msgbox.h"
#include "frmpricehistory.h"
#include "listcolumns.h"
#include "smartmenu/smartmenu.h"
#include "writenotices.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr qint16 RightButton = 2;
constexpr int ModifyIndex = 4; // the double click is the modify entry

const QString MenuKey = QStringLiteral("Edit");
const QString AddKey = QStringLiteral("Add");
const QString DeleteKey = QStringLiteral("Del");
const QString ModifyKey = QStringLiteral("Mod");
const QString HideKey = QStringLiteral("No");
const QString UnhideKey = QStringLiteral("Yes");
const QString ExportKey = QStringLiteral("Export");
const QString HistoryKey = QStringLiteral("Hist");

const QString HiddenMark = QStringLiteral("禁看");
const QString NoticeTitle = QStringLiteral("提示信息!");
const QString FailureNotice = QStringLiteral("项目操作失败!");

struct MenuEntry {
    QString key;
    QString caption;
};

struct MenuTree {
    MenuEntry top;
    std::vector<MenuEntry> children;
};

// The menu as IniMenu builds it: one top-level item and its children, numbered
// from 1 in this order.
const MenuTree ItemMenu = {
    {MenuKey, QStringLiteral("编辑")},
    {
        {AddKey, QStringLiteral("添加费用    ")},
        {DeleteKey, QStringLiteral("删除费用    ")},
        {ModifyKey, QStringLiteral("修改费用    ")},
        {HideKey, QStringLiteral("禁止查看    ")},
        {UnhideKey, QStringLiteral("取消禁止    ")},
        {ExportKey, QStringLiteral("导出列表    ")}, // the list to a spreadsheet file, as Ctrl+E
    },
};
// The last entry, where the database keeps a price history.
const MenuEntry HistoryEntry = {HistoryKey, QStringLiteral("价格历史")};

// A position in twips rounded to a whole twip, halves to even (the default rounding mode).
int wholeTwips(double twips)
{
    return static_cast<int>(std::nearbyint(twips));
}

// The text of a cell of the current row, the row read afresh.
QString currentCell(const flexgrid::FlexGrid &grid, listcolumns::Index column)
{
    return grid.textMatrix(grid.row(), column);
}

void notice(const QString &text)
{
    forms::MsgBox({text, NoticeTitle, forms::MsgIcon::Information, forms::MsgButtons::Ok, forms::MsgDefault::First});
}

// Asks to confirm an action on the current row's item; No is the default.
bool confirmed(const flexgrid::FlexGrid &grid, const QString &prefix)
{
    const QString name = entrytext::trimSpaces(currentCell(grid, listcolumns::Name));
    return forms::MsgBox({prefix + name + QStringLiteral("】?"), QStringLiteral("询问:"), forms::MsgIcon::Question,
                          forms::MsgButtons::YesNo, forms::MsgDefault::Second})
           == forms::MsgAnswer::Yes;
}

void showFailure(frmTariff &list, ado::Failure failure)
{
    const std::optional<forms::MsgPrompt> lostConnection =
        writenotices::connectionFailure(writenotices::Subject::Action, failure);
    if (!lostConnection) {
        notice(FailureNotice);
        return;
    }
    if (failure == ado::Failure::OutcomeUnknown)
        list.RefreshList(); // the list shows whether the statement took effect
    forms::MsgBox(*lostConnection);
}

// The failure handling of delete, hide and unhide: whatever fails in `steps`
// stops them, shows the one notice (its cause, when the connection was lost) and
// gives the grid its default pointer back.
void withFailureNotice(frmTariff &list, const std::function<void()> &steps)
{
    try {
        steps();
    } catch (const ado::Error &error) {
        causelog::logFailure(error);
        showFailure(list, error.failure());
        list.Grid->setMousePointer(forms::MousePointer::Default);
    } catch (...) {
        showFailure(list, ado::Failure::Refused);
        list.Grid->setMousePointer(forms::MousePointer::Default);
    }
}

// The item as the list shows it in the current row; none when the list does not hold
// it. An identifier that is no 32-bit integer fails.
std::optional<feestore::StoredItem> currentListedItem(const frmTariff &list)
{
    const int32_t id = entrytext::identifierValue(currentCell(*list.Grid, listcolumns::Id));
    return feestore::listedItem(list.MainRst, id, list.Grid->row());
}

// Runs `write` on the current row's item. Another clerk's change or delete, and a
// write whose outcome is unknown, are told and shown in the list read again; returns
// whether it was written.
bool writeCurrentItem(frmTariff &list, feestore::WriteResult (*write)(const feestore::StoredItem &))
{
    using feestore::WriteResult;
    const std::optional<feestore::StoredItem> listed = currentListedItem(list);
    const WriteResult result = listed ? write(*listed) : WriteResult::ChangedByOther;
    if (result == WriteResult::Written)
        return true;
    if (result == WriteResult::Unknown) {
        showFailure(list, ado::Failure::OutcomeUnknown);
        return false;
    }
    const QString name = entrytext::trimSpaces(currentCell(*list.Grid, listcolumns::Name));
    const bool refreshed = list.RefreshList();
    forms::MsgBox(result == WriteResult::DeletedByOther
                      ? writenotices::deletedByOther(writenotices::Subject::Action, name, refreshed)
                      : writenotices::changedByOther(writenotices::Subject::Action, name, refreshed));
    return false;
}

} // namespace

// Hide and unhide: the text the mark column takes after the statement, the notice
// when the item already has that mark, and the confirmation prompt's prefix.
struct frmTariff::MarkChange {
    QString mark;
    QString alreadyNotice;
    QString prefix;
    feestore::WriteResult (*statement)(const feestore::StoredItem &listed);
};

// Runs once per load: the items of the window's previous showing go first. Whether
// the database keeps a price history is asked again at each load.
void frmTariff::IniMenu()
{
    pricehistory::detect();
    MenuXP->menuItems().clear();
    MenuXP->menuItems().add(QString(), ItemMenu.top.key, ItemMenu.top.caption);
    for (const MenuEntry &child : ItemMenu.children)
        MenuXP->menuItems().add(ItemMenu.top.key, child.key, child.caption);
    if (pricehistory::kept())
        MenuXP->menuItems().add(ItemMenu.top.key, HistoryEntry.key, HistoryEntry.caption);
}

// A right click opens the menu at the pointer, on the row the grid has made current
// for it (the row under the pointer, or the current one below the last row).
void frmTariff::gridMouseDown(qint16 button, qint16, float x, float y)
{
    if (button != RightButton)
        return;
    forms::guardHandler([this, x, y] {
        const int menuX = MenuXP->xConv(this, wholeTwips(Grid->leftTwips() + x));
        const int menuY = MenuXP->yConv(this, wholeTwips(Grid->topTwips() + y));
        MenuXP->popupSubMenu(MenuXP->menuItems().idOfKey(MenuKey), menuX, menuY);
    });
}

void frmTariff::gridDblClick()
{
    menuXPItemClick(ModifyIndex);
}

// The guard here covers what has no handling of its own: the key lookup and
// the opening of the editor.
void frmTariff::menuXPItemClick(int index)
{
    forms::guardHandler([this, index] {
        const QString key = MenuXP->menuItems().key(QVariant(qint32(index)));
        if (key == AddKey) {
            openEditor(true);
        } else if (key == DeleteKey) {
            withFailureNotice(*this, [this] { deleteCurrentItem(); });
        } else if (key == ModifyKey) {
            if (!currentCell(*Grid, listcolumns::Id).isEmpty())
                openEditor(false);
        } else if (key == HideKey) {
            withFailureNotice(*this, [this] {
                changeCurrentMark({HiddenMark, QStringLiteral("此记录已经被禁看!"),
                                   QStringLiteral("请确定是否要禁止查看费用【"), &feestore::hideItem});
            });
        } else if (key == UnhideKey) {
            withFailureNotice(*this, [this] {
                changeCurrentMark({QString(), QStringLiteral("此记录并未被禁看!"),
                                   QStringLiteral("请确定是否要恢复查看费用【"), &feestore::unhideItem});
            });
        } else if (key == ExportKey) {
            exportList();
        } else if (key == HistoryKey) {
            showCurrentHistory();
        }
    });
}

// The editor refreshes the list itself after a save; a list it could not refresh
// is read again once it has closed.
void frmTariff::openEditor(bool isNew)
{
    frmEditTariff &editor = frmEditTariff::instance();
    editor.IsNew = isNew;
    editor.showModal();
    if (m_listStale)
        refreshKeepingCurrentItem(false);
}

void frmTariff::deleteCurrentItem()
{
    if (currentCell(*Grid, listcolumns::Id).isEmpty())
        return;
    if (!confirmed(*Grid, QStringLiteral("请确定是否要删除费用【")))
        return;
    Grid->setMousePointer(forms::MousePointer::Hourglass);
    if (writeCurrentItem(*this, &feestore::deleteItem) && !RefreshList())
        forms::MsgBox(writenotices::listNotRefreshed(writenotices::Subject::Action));
    Grid->setMousePointer(forms::MousePointer::Default);
}

// The history window reads the item's history each time it opens.
void frmTariff::showCurrentHistory()
{
    if (currentCell(*Grid, listcolumns::Id).isEmpty())
        return;
    frmPriceHistory history(this);
    history.showHistory(entrytext::identifierValue(currentCell(*Grid, listcolumns::Id)),
                        entrytext::trimSpaces(currentCell(*Grid, listcolumns::Name)));
}

// Only the one cell changes: MainRst keeps the old mark until its next re-query.
void frmTariff::changeCurrentMark(const MarkChange &change)
{
    if (currentCell(*Grid, listcolumns::Id).isEmpty())
        return;
    if (currentCell(*Grid, listcolumns::Mark) == change.mark) {
        notice(change.alreadyNotice);
        return;
    }
    if (!confirmed(*Grid, change.prefix))
        return;
    if (!writeCurrentItem(*this, change.statement))
        return;
    Grid->setTextMatrix(Grid->row(), listcolumns::Mark, change.mark);
}
