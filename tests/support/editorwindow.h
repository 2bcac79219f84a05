#pragma once

// The editor window for the tests that open it: its database, and its controls
// by name.

#include "editwin/frmedittariff.h"
#include "forms/textbox.h"
#include "testdb.h"

#include <QPushButton>

namespace editorwindow {

// A fresh database of `backend` holding `fees` and a small character table,
// made MainConn: 挂号 gives GH, 血常规 XCG, 检查 JC.
ComPtr<ado::Connection> openDatabase(testdb::Backend backend, const QList<testdb::Fee> &fees);

inline frmEditTariff &editor()
{
    return frmEditTariff::instance();
}

template <class Control = forms::TextBox>
Control *control(const char *name)
{
    return editor().findChild<Control *>(QString::fromLatin1(name));
}

inline forms::TextBox *box(const char *name)
{
    return control<forms::TextBox>(name);
}

inline forms::MultiLineTextBox *explainBox()
{
    return control<forms::MultiLineTextBox>("txtExplain");
}

inline QPushButton *button(const char *name)
{
    return control<QPushButton>(name);
}

} // namespace editorwindow
