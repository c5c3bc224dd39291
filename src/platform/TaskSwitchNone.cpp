// Systems without a keyboard grab of ours: the window's own stay-on-top and full-screen modes are
// what keeps the examinee in the test there.

#include "platform/TaskSwitchNative.h"

namespace qv::native {

KeyboardGrab GrabKeyboard() {
    return KeyboardGrab::Unsupported;
}

void UngrabKeyboard() {}

} // namespace qv::native
