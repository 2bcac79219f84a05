#include "msgbox.h"

#include "twips.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace forms {
namespace {

thread_local MsgResponder responder;

QMessageBox::Icon qtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonPair {
    QMessageBox::StandardButton first;
    QMessageBox::StandardButton second; // NoButton when there is one button only
};

ButtonPair qtButtons(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::OkCancel:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case MsgButtons::YesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    case MsgButtons::Ok:
        break;
    }
    return {QMessageBox::Ok, QMessageBox::NoButton};
}

// The captions a Chinese system gives its message box buttons.
QString captionOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return QStringLiteral("取消");
    case QMessageBox::Yes:
        return QStringLiteral("是(&Y)");
    case QMessageBox::No:
        return QStringLiteral("否(&N)");
    default:
        return QStringLiteral("确定");
    }
}

QPushButton *addButton(QMessageBox &box, QMessageBox::StandardButton button)
{
    QPushButton *added = box.addButton(button);
    added->setText(captionOf(button));
    return added;
}

MsgAnswer answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return MsgAnswer::Cancel;
    case QMessageBox::Yes:
        return MsgAnswer::Yes;
    case QMessageBox::No:
        return MsgAnswer::No;
    default:
        return MsgAnswer::Ok;
    }
}

// Room beside the title for the window manager's buttons: 120 px at 96 dpi.
constexpr int TitleButtonsTwips = 1800;

// A box sized to its text alone can be narrower than its title, which the window
// manager then cuts to "…". Its buttons' row, which spans the box, is made wide
// enough for the title in the application's font and the title bar's buttons;
// the box, at least as wide as its layout, follows. Never wider than the screen.
void widenToTitle(QMessageBox &box)
{
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (!buttons || !box.layout())
        return;
    int wanted =
        QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) + twipsToPixelsX(TitleButtonsTwips);
    if (const QScreen *screen = box.screen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    const QMargins margins = box.layout()->contentsMargins();
    buttons->setMinimumWidth(wanted - margins.left() - margins.right());
}

MsgAnswer showRealBox(const MsgPrompt &prompt)
{
    QMessageBox box(qtIcon(prompt.icon), prompt.title, prompt.text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MsgBox"));
    // Texts carry user data (fee names); markup in them is shown, never rendered.
    box.setTextFormat(Qt::PlainText);
    const ButtonPair pair = qtButtons(prompt.buttons);
    QPushButton *first = addButton(box, pair.first);
    QPushButton *second = pair.second == QMessageBox::NoButton ? nullptr : addButton(box, pair.second);
    box.setDefaultButton(prompt.defaultButton == MsgDefault::Second && second ? second : first);
    box.setEscapeButton(second ? second : first);
    widenToTitle(box);
    box.exec();
    return answerOf(box.standardButton(box.clickedButton()));
}

} // namespace

MsgAnswer MsgBox(const MsgPrompt &prompt)
{
    if (responder)
        return responder(prompt);
    return showRealBox(prompt);
}

void setMsgResponder(MsgResponder newResponder)
{
    responder = std::move(newResponder);
}

} // namespace forms
