#pragma once

#include <QDialog>
#include <QVector>
#include <cstdint>

namespace forms {
class MultiLineTextBox;
class TextBox;
}
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;

// The fee editor: adds one fee item (IsNew true) or edits the list's current item.
class frmEditTariff : public QDialog {
    Q_OBJECT
public:
    // This thread's one editor window, created on first use over the list window.
    static frmEditTariff &instance();

    // Resets the controls, loads them for the mode in IsNew, runs the window modally
    // and returns when it has closed.
    void showModal();

    bool IsNew = true; // kept between showings

protected:
    void closeEvent(QCloseEvent *event) override; // QueryUnload
    void reject() override;                       // Esc presses cmdCancel
    bool eventFilter(QObject *watched, QEvent *event) override; // key preview

private:
    explicit frmEditTariff(QWidget *parent);

    void createControls();
    void nameBoxesAfterLabels();
    void placeControls();
    void connectHandlers();
    void resetControls();
    void formLoad();
    void copyCurrentListRow();

    bool mayClose();
    void markChanged();
    void txtNameChange();
    void txtPinyinChange();
    void txtNameLostFocus();
    void formKeyPress(const QKeyEvent *key);
    void cmdCancelClick();

    // Saving, the click of cmdOK.
    void cmdOKClick();
    void saveEntry();
    bool entryPasses();
    bool duplicateRefused(int32_t id);
    void writeEntry(int32_t id);
    void emptyBoxes();
    void refreshList();

    bool m_IsChanged = false;

    QGroupBox *Frame1 = nullptr;
    QVector<QLabel *> ZeroLabel;
    forms::TextBox *txtName = nullptr;
    forms::TextBox *txtPinyin = nullptr;
    forms::TextBox *txtUnit = nullptr;
    forms::TextBox *txtPrice = nullptr;
    forms::TextBox *TxtBZPrice = nullptr;
    forms::MultiLineTextBox *txtExplain = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdCancel = nullptr;
};
