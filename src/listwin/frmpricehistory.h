#pragma once

#include "ado/recordset.h"

#include <QDialog>
#include <cstdint>

namespace flexgrid {
class FlexGrid;
}
class QLabel;
class QPushButton;

// The price history of one fee item, newest first, in a read-only grid; opened
// from the list's item menu where the database keeps a history.
class frmPriceHistory : public QDialog {
    Q_OBJECT
public:
    explicit frmPriceHistory(QWidget *owner);

    // Reads the history of item `id` (named `name` in the window) and shows it
    // modally until 关闭 or Esc. Throws ado::Error when the history cannot be read;
    // the window is then not shown.
    void showHistory(int32_t id, const QString &name);

    flexgrid::FlexGrid *Grid = nullptr;

private:
    void createControls();
    void fillGrid();
    void cmdCloseClick();

    QLabel *lblItem = nullptr;
    QPushButton *cmdClose = nullptr;
    ado::Recordset m_history;
};
