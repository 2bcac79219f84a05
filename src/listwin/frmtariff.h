#pragma once

#include "ado/recordset.h"

#include <QDialog>

namespace flexgrid { class FlexGrid; }
namespace forms { class TextBox; }
class QLabel;
class QPushButton;

// The fee list window: every fee item in a grid, ordered by input code.
class frmTariff : public QDialog {
    Q_OBJECT
public:
    // This thread's one list window, created on first use.
    static frmTariff &instance();

    // Loads the window (opening MainRst on MainConn), runs it modally and unloads it
    // when it closes. Throws ado::Error when the load fails; the window is then not shown.
    void showModal();

    // Fills and formats the grid from MainRst.
    void IniGrid();

    ado::Recordset MainRst;
    flexgrid::FlexGrid *Grid = nullptr;

protected:
    void changeEvent(QEvent *event) override; // activation

private:
    explicit frmTariff();
    // (members and handlers follow)
};
