#include "platform/MessageBox.h"

#include "platform/DialogFrame.h"
#include "platform/QtText.h"

#include "common/Errors.h"

#include <QMessageBox>

namespace qv {
namespace {

MessageBoxResponder& Responder() {
    static MessageBoxResponder responder;
    return responder;
}

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Question:
        return QMessageBox::Question;
    case MsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MsgButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MsgButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MsgButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ToQtButton(MsgResult result) {
    switch (result) {
    case MsgResult::Cancel:
        return QMessageBox::Cancel;
    case MsgResult::Yes:
        return QMessageBox::Yes;
    case MsgResult::No:
        return QMessageBox::No;
    case MsgResult::Ok:
        break;
    }
    return QMessageBox::Ok;
}

MsgResult FromQtButton(int button, MsgButtons buttons) {
    switch (button) {
    case QMessageBox::Ok:
        return MsgResult::Ok;
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    default:
        break;
    }
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Cancel;
}

// A message box takes its size only when it is shown (from its text's lines), after it was placed
// for its first size; it is centred again on that size before it reaches the screen.
class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        CentreOnScreen(this);
    }
};

} // namespace

MsgResult ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, MsgIcon icon,
                         MsgButtons buttons, MsgResult defaultButton) {
    if (Responder())
        return Responder()(MessageBoxCall{text, caption, icon, buttons, defaultButton});
    // The program's texts break lines with CR LF; the box wants plain line feeds.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    CentredMessageBox box(ToQtIcon(icon), caption, shown, ToQtButtons(buttons), owner);
    box.setDefaultButton(ToQtButton(defaultButton));
    // A screen reader speaks the box as an alert: its caption, then its text.
    box.setAccessibleName(caption);
    box.setAccessibleDescription(shown);
    return FromQtButton(box.exec(), buttons);
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
    Responder() = std::move(responder);
}

// Errors of our own carry a Russian text for the user; anything else is a fault of the program,
// whose (English) text means nothing to the person at the station.
void RunGuarded(QWidget* owner, const std::function<void()>& handler) {
    const QString caption = QString::fromUtf8("Quorvalen");
    try {
        handler();
    } catch (const Exception& error) {
        ShowMessageBox(owner, ToQString(error.UserText()), caption, MsgIcon::Error);
    } catch (const std::exception&) {
        ShowMessageBox(owner,
                       QString::fromUtf8("Действие не выполнено из-за внутренней ошибки программы. "
                                         "Работу можно продолжать; если ошибка повторится, "
                                         "сообщите администратору."),
                       caption, MsgIcon::Error);
    }
}

} // namespace qv
