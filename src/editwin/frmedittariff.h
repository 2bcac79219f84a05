#pragma once

#include <QDialog>

// The fee editor: adds one fee item (IsNew true) or edits the list's current item.
class frmEditTariff : public QDialog {
    Q_OBJECT
public:
    // This thread's one editor window, created on first use.
    static frmEditTariff &instance();

    // Loads the controls afresh for the mode in IsNew, runs the window modally and
    // returns when it has closed.
    void showModal();

    bool IsNew = true; // kept between showings

private:
    explicit frmEditTariff();
};
