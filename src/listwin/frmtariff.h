#pragma once

#include "ado/recordset.h"
#include "listexport.h"

#include <QDialog>

namespace flexgrid {
class FlexGrid;
}
namespace forms {
class TextBox;
}
namespace smartmenu {
class SmartMenuXP;
}
class QLabel;
class QPushButton;

// The fee list window: every fee item in a grid, ordered by input code, the
// code search over it and the item menu of the grid.
class frmTariff : public QDialog {
    Q_OBJECT
public:
    // This thread's one list window, created on first use.
    static frmTariff &instance();

    // Loads the window (opening MainRst on MainConn), runs it modally and unloads it
    // when it closes. Throws ado::Error when the load fails; the window is then not shown.
    void showModal();
    // The load on its own, for showing the window without a modal loop: the
    // first activation afterwards fills the grid. Throws as showModal does.
    void load();

    // Writes the list as the clerk sees it to `path` and tells how that went.
    void exportListTo(const QString &path, listexport::Format format);

    // Fills and formats the grid from MainRst and empties the search box.
    void IniGrid();
    // Re-queries MainRst and fills the grid again (row 1 current). False when that
    // failed: MainRst keeps the rows it had, and the list is read again at its next
    // activation. Never throws.
    bool RefreshList();

    ado::Recordset MainRst;
    flexgrid::FlexGrid *Grid = nullptr;

    // Every way of closing the window (exit button, Esc, title-bar close) ends
    // here and unloads it.
    void done(int result) override;
    // Esc and the title-bar close press the exit button.
    void reject() override;

protected:
    void changeEvent(QEvent *event) override; // activation

private:
    explicit frmTariff();
    void createControls();
    void resetControls();
    void unload();

    // Handlers of the window's events; each shows what it fails with in a message box.
    void formActivate();
    void cmdFinishClick();
    void txtPinyinChange();
    void gridKeyPress(quint16 &keyAscii);
    void refreshKeepingCurrentItem(bool tellFailure); // F5, and a stale list at activation
    void exportList();

    void IniMenu();
    void searchCode();
    void emptySearchBox();

    // The item menu and its actions on the grid's current row (itemmenu.cpp).
    struct MarkChange;
    void gridMouseDown(qint16 button, qint16 shift, float x, float y);
    void gridDblClick();
    void menuXPItemClick(int index);
    void openEditor(bool isNew);
    void deleteCurrentItem();
    void changeCurrentMark(const MarkChange &change);
    void showCurrentHistory();

    QLabel *ZeroLabel = nullptr;
    forms::TextBox *txtPinyin = nullptr;
    QPushButton *cmdFinish = nullptr;
    smartmenu::SmartMenuXP *MenuXP = nullptr;
    bool NeedIni = false;             // from the load until the first activation has filled the grid
    bool m_loaded = false;            // from the load until the unload; events outside it run nothing
    bool m_listStale = false;         // a refresh failed: MainRst may not show the table as it is
    bool m_columnsLaidOut = false;    // the first fill of a showing has set the columns' widths
    bool m_emptyingSearchBox = false; // the list was filled again: the box empties without a search
};
