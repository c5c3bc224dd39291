#pragma once
// The windowing system's side of the front watch: one implementation per system, chosen by the
// build. Used only by FrontWatch.cpp.

#include <QWindow>

#include <functional>

namespace qv::native {

// The window as the window manager and the display see it now.
struct FrontState {
    bool Minimised = false;
    bool FullScreen = false;
    bool OnTop = false;
    bool Covered = false; // a visible window of another program lies over part of it
};

// Passes each change of the window's state, stacking or visibility to `changed`, from the event
// loop; false where the system offers no such watch.
[[nodiscard]] bool WatchFront(WId window, std::function<void()> changed);
void UnwatchFront();
[[nodiscard]] FrontState ReadFrontState(WId window);
// Shows the window again, full screen and above other windows as asked, raises and focuses it,
// and puts other programs' windows that no window manager stacks under it.
void RestoreFront(WId window, bool onTop, bool fullScreen);

} // namespace qv::native
