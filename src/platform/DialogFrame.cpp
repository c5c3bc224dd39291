#include "platform/DialogFrame.h"

#include "platform/DialogFrameNative.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace qv {
namespace {

QWidget* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible())
            return widget;
    return nullptr;
}

// A minimised dialog would hide the whole program behind it (its owner is blocked by it). Only a
// window that asks for a maximise button itself (the base viewer, the print preview) keeps it.
void OfferNoMinimiseOrMaximise(QDialog* dialog) {
    const Qt::WindowFlags flags = dialog->windowFlags() & ~Qt::WindowMinimizeButtonHint;
    dialog->overrideWindowFlags(flags);
    const bool resizable = dialog->minimumSize() != dialog->maximumSize();
    native::OfferFrameFunctions(dialog->windowHandle(), flags.testFlag(Qt::WindowCloseButtonHint),
                                resizable, flags.testFlag(Qt::WindowMaximizeButtonHint));
}

void MakeTransientForMainWindow(QDialog* dialog, QWidget* main) {
    if (main == nullptr || main == dialog || dialog->windowHandle()->transientParent() != nullptr)
        return;
    dialog->windowHandle()->setTransientParent(main->windowHandle());
}

void CentreOnScreen(QDialog* dialog, QWidget* main) {
    // A dialog that placed itself keeps its place.
    if (dialog->testAttribute(Qt::WA_Moved))
        return;
    const QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
}

// Some window managers (openbox) keep their minimise and maximise buttons whatever the window
// asks; a dialog minimised or maximised there comes back at once, and so does its owner.
void UndoMinimiseAndMaximise(QDialog* dialog) {
    Qt::WindowStates unwanted = Qt::WindowMinimized;
    if (!dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint))
        unwanted |= Qt::WindowMaximized;
    if ((dialog->windowState() & unwanted) == 0)
        return;
    QTimer::singleShot(0, dialog, [dialog, unwanted] {
        if (QWidget* main = MainWindow(); main != nullptr && main->isMinimized())
            main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        dialog->setWindowState(dialog->windowState() & ~unwanted);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
}

class DialogWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown, not yet mapped: the window manager sees the frame and place from the start.
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow() && dialog->windowHandle() != nullptr) {
                QWidget* main = MainWindow();
                MakeTransientForMainWindow(dialog, main);
                OfferNoMinimiseOrMaximise(dialog);
                CentreOnScreen(dialog, main);
            }
        }
        if (event->type() == QEvent::WindowStateChange) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow())
                UndoMinimiseAndMaximise(dialog);
        }
        return false;
    }
};

} // namespace

void KeepDialogsWithTheMainWindow(QApplication& app) {
    app.installEventFilter(new DialogWatcher(&app));
}

} // namespace qv
