#pragma once

// What the editor tests share: their fee items, the list window opened modally
// with the editor over it, and the texts of the editor's prompts.

#include "data/mainconn.h"
#include "editorwindow.h"
#include "flexgrid/flexgrid.h"
#include "listwin/frmtariff.h"
#include "listwin/listcolumns.h"
#include "prompts.h"
#include "testdb.h"
#include "typing.h"
#include "whenshown.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace editorwindows {

using editorwindow::box;
using editorwindow::button;
using editorwindow::control;
using editorwindow::editor;
using editorwindow::explainBox;
using msgprompts::Prompts;
using typing::focusName;

// The fee items of most tests, in list order (by input code): rows 1, 2 and 3.
// 血常规 is stored with a code of its own; 检查 is hidden.
inline QList<testdb::Fee> standardFees()
{
    return {
        {3, QStringLiteral("CG01"), QStringLiteral("血常规"), QStringLiteral("次"), 12.5, 15.0, 0,
         QStringLiteral("空腹\n抽血")},
        {5, QStringLiteral("GH"), QStringLiteral("挂号"), QStringLiteral("次"), 1.0, 1.0, 0, QString()},
        {8, QStringLiteral("JC"), QStringLiteral("检查"), QStringLiteral("项"), 30.0, 35.0, 1, QString()},
    };
}

// A fresh database of `backend` with the character table and the standard fees, made MainConn.
inline ComPtr<ado::Connection> openDatabase(testdb::Backend backend)
{
    return editorwindow::openDatabase(backend, standardFees());
}

// Puts the focus into `widget` as the program would and types `text` into it.
inline void typeInto(QWidget *widget, const QString &text)
{
    widget->setFocus();
    typing::typeText(widget, text);
}

// The data row of the list grid whose name cell holds `name`, or 0.
inline int listRowOf(const QString &name)
{
    const flexgrid::FlexGrid *grid = frmTariff::instance().Grid;
    for (int row = 1; row < grid->rows(); ++row)
        if (grid->textMatrix(row, listcolumns::Name) == name)
            return row;
    return 0;
}

// Opens the list window modally, then over it the editor in add mode (editedName
// empty) or in edit mode on the list row of `editedName`, and runs `body` inside
// the editor; `beforeOpening` runs in the list window just before the editor opens.
// Whatever is still open afterwards is closed without asking, also when `body`
// stopped at a failed check.
inline void withEditor(const QString &editedName, const std::function<void()> &body,
                       const std::function<void()> &beforeOpening = {})
{
    frmTariff &list = frmTariff::instance();
    whenShown(&list, [&] {
        const auto closeList = qScopeGuard([&] { list.close(); });
        if (!QTest::qWaitForWindowActive(&list))
            QFAIL("the list window did not become active");
        QTest::qWait(10); // the list's queued Left keystroke goes to the list, not the editor
        if (!editedName.isEmpty()) {
            const int row = listRowOf(editedName);
            QVERIFY2(row > 0, qPrintable(editedName));
            list.Grid->setRow(row);
        }
        editor().IsNew = editedName.isEmpty();
        if (beforeOpening)
            beforeOpening();
        whenShown(&editor(), [&] {
            const auto closeEditor = qScopeGuard([] {
                if (editor().isVisible())
                    editor().done(QDialog::Rejected);
            });
            if (!QTest::qWaitForWindowActive(&editor()))
                QFAIL("the editor did not become active");
            QTRY_COMPARE(focusName(), QStringLiteral("txtName"));
            body();
        });
        editor().showModal();
    });
    QVERIFY_NO_ADO_ERROR(list.showModal());
}

inline void withAddEditor(const std::function<void()> &body)
{
    withEditor(QString(), body);
}

const QString GuardText = QStringLiteral("数据改动未保存，请确定是否要退出？");
const QString ConfirmText = QStringLiteral("是否要保存当前数据?");
const QString FailureText = QStringLiteral("数据保存失败！");

} // namespace editorwindows
