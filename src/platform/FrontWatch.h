#pragma once
// Keeps the station's window whole and in front during an attempt. Any program of the same
// display may lower, minimise, cover or take out of full screen another's window; the station
// cannot forbid that, but it notices each change, puts the window right at once and says what
// happened, so that it can be recorded.

#include "common/WindowEvent.h"

#include <QObject>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

class FrontWatch final : public QObject {
public:
    // report: each new way the window was found away, then Restored once it is back.
    FrontWatch(QWidget* window, std::function<void(WindowEvent)> report);
    ~FrontWatch() override;
    FrontWatch(const FrontWatch&) = delete;
    FrontWatch& operator=(const FrontWatch&) = delete;

    // Watches the shown window in the mode it has; where the windowing system offers no watch,
    // nothing happens.
    void Start(bool onTop, bool fullScreen);
    void Stop();
    [[nodiscard]] bool Watching() const { return watching_; }

private:
    void Check();
    [[nodiscard]] std::optional<WindowEvent> Away() const;
    [[nodiscard]] WId NativeWindow() const;

    QWidget* window_;
    std::function<void(WindowEvent)> report_;
    QTimer check_; // a burst of events makes one check
    QTimer poll_;  // and a look each second catches what came while our own dialog lay over it
    bool onTop_ = false;
    bool fullScreen_ = false;
    bool watching_ = false;
    std::optional<WindowEvent> away_; // the last event reported while the window is away
};

} // namespace qv
