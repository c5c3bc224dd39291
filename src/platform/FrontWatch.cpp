#include "platform/FrontWatch.h"

#include "platform/FrontWatchNative.h"

#include <QWidget>
#include <QWindow>

namespace qv {

// The window's own handle: after a change of its flags the widget may still name the native window
// it had before.
WId FrontWatch::NativeWindow() const {
    return window_->windowHandle() != nullptr ? window_->windowHandle()->winId() : window_->winId();
}

FrontWatch::FrontWatch(QWidget* window, std::function<void(WindowEvent)> report)
    : window_(window), report_(std::move(report)) {
    check_.setSingleShot(true);
    check_.setInterval(20);
    connect(&check_, &QTimer::timeout, this, [this] { Check(); });
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, [this] { Check(); });
}

FrontWatch::~FrontWatch() {
    Stop();
}

void FrontWatch::Start(bool onTop, bool fullScreen) {
    Stop();
    onTop_ = onTop;
    fullScreen_ = fullScreen;
    watching_ = native::WatchFront(NativeWindow(), [this] {
        if (!check_.isActive())
            check_.start();
    });
    if (watching_)
        poll_.start();
}

void FrontWatch::Stop() {
    if (!watching_)
        return;
    native::UnwatchFront();
    check_.stop();
    poll_.stop();
    watching_ = false;
    away_.reset();
}

std::optional<WindowEvent> FrontWatch::Away() const {
    const native::FrontState state = native::ReadFrontState(NativeWindow());
    if (state.Minimised)
        return WindowEvent::Minimised;
    if (fullScreen_ && !state.FullScreen)
        return WindowEvent::LeftFullScreen;
    if (onTop_ && !state.OnTop)
        return WindowEvent::LostOnTop;
    if (state.Covered)
        return WindowEvent::Covered;
    return std::nullopt;
}

void FrontWatch::Check() {
    if (!watching_)
        return;
    const std::optional<WindowEvent> away = Away();
    // While the window is away our own answer makes events too: they are looked at less often.
    check_.setInterval(away ? 100 : 20);
    if (away) {
        if (away != away_)
            report_(*away);
        away_ = away;
        native::RestoreFront(NativeWindow(), onTop_, fullScreen_);
        return;
    }
    if (away_) {
        away_.reset();
        report_(WindowEvent::Restored);
    }
}

} // namespace qv
