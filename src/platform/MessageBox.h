#pragma once
// Every message box of the program goes through here, so that tests can record the boxes and
// give the answers instead of a person.

#include <QString>
#include <functional>

class QWidget;

namespace qv {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

struct MessageBoxCall {
    QString Text;
    QString Caption;
    MsgIcon Icon = MsgIcon::None;
    MsgButtons Buttons = MsgButtons::Ok;
    MsgResult DefaultButton = MsgResult::Ok;
};

// Shows a modal box over the owner and returns the button pressed (Esc gives Cancel or No).
MsgResult ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons = MsgButtons::Ok,
                         MsgResult defaultButton = MsgResult::Ok);

// While a responder is set, no box is shown: the responder sees each call and answers it.
using MessageBoxResponder = std::function<MsgResult(const MessageBoxCall&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

// Runs a window's handler: an error raised below the windows ends the command, its message is
// shown in a box over the owner, and the program goes on (the general error handler).
void RunGuarded(QWidget* owner, const std::function<void()>& handler);

} // namespace qv
