#pragma once

#include "data/feestore.h"

#include <QDialog>
#include <QVector>
#include <cstdint>
#include <optional>

namespace forms {
class MultiLineTextBox;
class TextBox;
} // namespace forms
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
    void closeEvent(QCloseEvent *event) override;               // QueryUnload
    void reject() override;                                     // Esc presses cmdCancel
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
    void storeListedItem(const QString &id, int row);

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
    feestore::FeeItem enteredItem() const;
    feestore::WriteResult writeEntry(feestore::FeeItem &item);
    void reportUnwritten(feestore::WriteResult result, const QString &name);
    void emptyBoxes();
    void reportSaveFailure(ado::Failure failure);

    bool m_IsChanged = false;
    // Edit mode: the item as the list read it, which the update must still find stored.
    std::optional<feestore::StoredItem> m_stored;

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
