#pragma once

// What the editor tests share: a database with a small character table, the
// list window opened modally with the editor over it, and scripted message boxes.

#include "data/mainconn.h"
#include "editwin/frmedittariff.h"
#include "flexgrid/flexgrid.h"
#include "forms/msgbox.h"
#include "forms/textbox.h"
#include "listwin/frmtariff.h"
#include "testdb.h"
#include "typing.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace editorwindows {

// 挂号 gives GH, 血常规 XCG, 检查 JC.
inline void fillCharacterTable(ado::_Connection *connection)
{
    const std::pair<const char16_t *, const char *> readings[] = {
        {u"挂", "gua"}, {u"号", "hao"}, {u"血", "xue"}, {u"常", "chang"},
        {u"规", "gui"}, {u"检", "jian"}, {u"查", "cha"}, {u"费", "fei"},
    };
    for (const auto &[hz, py] : readings)
        testdb::insertCharacter(connection, QString::fromUtf16(hz), QString::fromLatin1(py));
}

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

// A fresh database of `backend` with the character table and `fees`, made MainConn.
inline ComPtr<ado::Connection> openDatabase(testdb::Backend backend,
                                            const QList<testdb::Fee> &fees = standardFees())
{
    ComPtr<ado::Connection> connection = testdb::freshDatabase(backend);
    fillCharacterTable(connection.get());
    for (const testdb::Fee &fee : fees)
        testdb::insertFee(connection.get(), fee);
    MdlTariff::SetMainConn(ComPtr<ado::_Connection>::share(connection.get()));
    return connection;
}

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

inline QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

// Puts the focus into `widget` as the program would and types `text` into it.
inline void typeInto(QWidget *widget, const QString &text)
{
    widget->setFocus();
    typing::typeText(widget, text);
}

// The data row of the list grid whose name column holds `name`, or 0.
inline int listRowOf(const QString &name)
{
    const flexgrid::FlexGrid *grid = frmTariff::instance().Grid;
    for (int row = 1; row < grid->rows(); ++row)
        if (grid->textMatrix(row, 2) == name)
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
    QTimer::singleShot(0, &list, [&] {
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
        QTimer::singleShot(0, &list, [&] {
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

// Answers message boxes as the test scripts them and keeps every prompt seen.
// Unscripted prompts get their default button.
class Prompts {
public:
    Prompts()
    {
        forms::setMsgResponder([this](const forms::MsgPrompt &prompt) { return answer(prompt); });
    }
    ~Prompts() { forms::setMsgResponder(nullptr); }
    Prompts(const Prompts &) = delete;
    Prompts &operator=(const Prompts &) = delete;

    void answer(const QString &text, forms::MsgAnswer answer) { m_answers.insert(text, answer); }
    // Runs when a prompt with `text` appears, before it is answered.
    void onPrompt(const QString &text, std::function<void()> action) { m_actions.insert(text, std::move(action)); }

    const QList<forms::MsgPrompt> &seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList texts;
        for (const forms::MsgPrompt &prompt : m_seen)
            texts.append(prompt.text);
        return texts;
    }

private:
    forms::MsgAnswer answer(const forms::MsgPrompt &prompt)
    {
        m_seen.append(prompt);
        if (const auto action = m_actions.value(prompt.text))
            action();
        if (m_answers.contains(prompt.text))
            return m_answers.value(prompt.text);
        return defaultAnswer(prompt);
    }

    static forms::MsgAnswer defaultAnswer(const forms::MsgPrompt &prompt)
    {
        const bool second = prompt.defaultButton == forms::MsgDefault::Second;
        switch (prompt.buttons) {
        case forms::MsgButtons::OkCancel:
            return second ? forms::MsgAnswer::Cancel : forms::MsgAnswer::Ok;
        case forms::MsgButtons::YesNo:
            return second ? forms::MsgAnswer::No : forms::MsgAnswer::Yes;
        case forms::MsgButtons::Ok:
            break;
        }
        return forms::MsgAnswer::Ok;
    }

    QList<forms::MsgPrompt> m_seen;
    QHash<QString, forms::MsgAnswer> m_answers;
    QHash<QString, std::function<void()>> m_actions;
};

const QString GuardText = QStringLiteral("数据改动未保存，请确定是否要退出？");
const QString ConfirmText = QStringLiteral("是否要保存当前数据?");
const QString FailureText = QStringLiteral("数据保存失败！");

} // namespace editorwindows
