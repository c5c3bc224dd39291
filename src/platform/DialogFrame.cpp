#include "platform/DialogFrame.h"

#include "platform/DialogFrameNative.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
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

// The caption of a dialog whose window manager draws no title bar for it, in the title bar's
// colours and place; the window is moved by it as by a title bar.
class OwnCaption final : public QLabel {
public:
    static constexpr int Height = 22;

    explicit OwnCaption(QDialog* dialog) : QLabel(dialog->windowTitle(), dialog) {
        setObjectName(QStringLiteral("ownCaption"));
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, colours.color(QPalette::Highlight));
        colours.setColor(QPalette::WindowText, colours.color(QPalette::HighlightedText));
        setPalette(colours);
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        setGeometry(0, 0, dialog->width(), Height);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr)
            window()->windowHandle()->startSystemMove();
    }
};

// The dialog grows by the caption, its controls moving down under it.
void ShowOwnCaption(QDialog* dialog) {
    if (dialog->findChild<OwnCaption*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    for (QWidget* child : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            child->move(child->x(), child->y() + OwnCaption::Height);
    const QSize grown = dialog->size() + QSize(0, OwnCaption::Height);
    if (dialog->minimumSize() == dialog->maximumSize())
        dialog->setFixedSize(grown);
    else
        dialog->resize(grown);
    // Made while the dialog is being shown: it is not shown with it.
    (new OwnCaption(dialog))->show();
}

// Only a window that asks for a minimise or maximise button itself (the base viewer, the print
// preview) gets one; one that offers no close button shows no title-bar button at all.
void OfferOnlyTheButtonsAskedFor(QDialog* dialog) {
    const Qt::WindowFlags flags = dialog->windowFlags();
    const bool titled = native::OfferFrameFunctions(dialog->windowHandle(),
                                                    {flags.testFlag(Qt::WindowCloseButtonHint),
                                                     dialog->minimumSize() != dialog->maximumSize(),
                                                     flags.testFlag(Qt::WindowMaximizeButtonHint),
                                                     flags.testFlag(Qt::WindowMinimizeButtonHint)});
    if (!titled)
        ShowOwnCaption(dialog);
}

bool OffersMinimising(const QWidget* dialog) {
    return dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint);
}

// A modal dialog minimised alone would leave its main window blocked behind nothing: the main
// window goes with it (openbox does so itself), and comes back with it.
void MinimiseWithTheMainWindow() {
    if (QWidget* main = MainWindow(); main != nullptr && !main->isMinimized())
        main->setWindowState(main->windowState() | Qt::WindowMinimized);
}

void RestoreMinimisedDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || !dialog->isVisible() || !dialog->isMinimized())
            continue;
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
        dialog->raise();
        dialog->activateWindow();
    }
}

void MakeTransientForMainWindow(QDialog* dialog, QWidget* main) {
    if (main == nullptr || main == dialog || dialog->windowHandle()->transientParent() != nullptr)
        return;
    dialog->windowHandle()->setTransientParent(main->windowHandle());
}

// Some window managers (openbox) keep their minimise and maximise buttons whatever the window
// asks; a dialog minimised or maximised there against its wish comes back at once, and so does
// its owner.
void UndoMinimiseAndMaximise(QDialog* dialog) {
    Qt::WindowStates unwanted;
    if (!OffersMinimising(dialog))
        unwanted |= Qt::WindowMinimized;
    else if (dialog->isMinimized())
        MinimiseWithTheMainWindow();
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
                OfferOnlyTheButtonsAskedFor(dialog);
                // A dialog that placed itself keeps its place.
                if (!dialog->testAttribute(Qt::WA_Moved))
                    CentreOnScreen(dialog);
            }
        }
        if (event->type() == QEvent::WindowStateChange) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow())
                UndoMinimiseAndMaximise(dialog);
            auto* main = qobject_cast<QMainWindow*>(watched);
            if (main != nullptr && !main->isMinimized())
                RestoreMinimisedDialogs();
        }
        return false;
    }
};

} // namespace

void CentreOnScreen(QWidget* window) {
    const QWidget* main = MainWindow();
    const QScreen* screen = main != nullptr ? main->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void KeepDialogsWithTheMainWindow(QApplication& app) {
    app.installEventFilter(new DialogWatcher(&app));
}

} // namespace qv
