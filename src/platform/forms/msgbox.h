#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace forms {

enum class MsgIcon { None, Information, Question, Warning };
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgDefault { First, Second };
enum class MsgAnswer { Ok, Cancel, Yes, No };

struct MsgPrompt {
    QString text;
    QString title;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    MsgDefault defaultButton = MsgDefault::First;
};

// Every message of the system goes through here: a modal box over the active
// window, its text shown as plain text, that returns the button pressed. Closing the box with Esc or its
// close button answers Cancel or No where the box has that button, else Ok.
MsgAnswer MsgBox(const MsgPrompt &prompt);

// Tests replace the real box: the responder sees each prompt and gives the answer.
// An empty responder restores the real QMessageBox.
using MsgResponder = std::function<MsgAnswer(const MsgPrompt &)>;
void setMsgResponder(MsgResponder responder);

} // namespace forms
