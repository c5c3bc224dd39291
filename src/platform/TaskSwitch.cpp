#include "platform/TaskSwitch.h"

#include "platform/TaskSwitchNative.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace qv {
namespace {

// Under Wayland, XWayland included, a grab is granted but blocks nothing: the compositor keeps
// its keys. Saying so is better than pretending.
bool WaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE")
                   .compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0;
}

// Qt lets go of the keyboard when one of its popups closes (a menu, a combo box list); the block
// is taken again right after that.
class PopupWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            QTimer::singleShot(0, this, [] { RenewTaskSwitchBlock(); });
        return false;
    }
};

struct BlockStatus {
    bool Blocked = false;
    bool Refused = false; // asked for at start, and another program held the keyboard
    QPointer<PopupWatcher> Watcher;
};

BlockStatus status;

} // namespace

bool BlockTaskSwitch(QWidget* window) {
    status.Refused = false;
    if (WaylandSession())
        return false;
    switch (native::GrabKeyboard()) {
    case native::KeyboardGrab::Taken:
        status.Blocked = true;
        status.Watcher = new PopupWatcher(window);
        qApp->installEventFilter(status.Watcher);
        return true;
    case native::KeyboardGrab::Refused:
        status.Refused = true;
        return false;
    case native::KeyboardGrab::Unsupported:
        return false;
    }
    return false;
}

void RenewTaskSwitchBlock() {
    // An open popup holds the keyboard itself; its closing brings the block back.
    if (!status.Blocked || QApplication::activePopupWidget() != nullptr ||
        QWidget::keyboardGrabber() != nullptr)
        return;
    static_cast<void>(native::GrabKeyboard());
}

void ReleaseTaskSwitch() {
    if (!status.Blocked)
        return;
    status.Blocked = false;
    delete status.Watcher;
    native::UngrabKeyboard();
}

TaskSwitchSupport TaskSwitchBlockSupport() {
    if (WaylandSession())
        return {false, QString::fromUtf8("В сеансе Wayland программа не может перехватить "
                                         "клавиатуру: запрет переключения задач здесь не "
                                         "действует.")};
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return {false, QString::fromUtf8("Эта оконная система не позволяет программе перехватить "
                                         "клавиатуру: запрет переключения задач здесь не "
                                         "действует.")};
    if (status.Refused)
        return {false, QString::fromUtf8("При запуске клавиатуру удерживала другая программа: "
                                         "переключение задач не запрещено.")};
    return {true, QString()};
}

} // namespace qv
