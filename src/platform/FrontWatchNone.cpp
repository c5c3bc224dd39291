// Systems without a front watch of ours: the window's own stay-on-top and full-screen modes are
// all there is.

#include "platform/FrontWatchNative.h"

namespace qv::native {

bool WatchFront(WId, std::function<void()>) {
    return false;
}

void UnwatchFront() {}

FrontState ReadFrontState(WId) {
    return {};
}

void RestoreFront(WId, bool, bool) {}

} // namespace qv::native
