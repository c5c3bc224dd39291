// The task-switch block on X11: an active keyboard grab on the root window. With owner events on,
// keys meant for our own windows still reach them (so our dialogs keep working), while the window
// manager, whose task-switching keys are passive grabs, gets no key at all. The grab must go
// through Qt's own X connection: a grab taken by another connection would leave our windows
// without keys.

#include "platform/TaskSwitchNative.h"

#include "platform/X11Connection.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace qv::native {

KeyboardGrab GrabKeyboard() {
    xcb_connection_t* connection = QtConnection();
    if (connection == nullptr)
        return KeyboardGrab::Unsupported;
    const auto cookie = xcb_grab_keyboard(connection, 1, RootWindow(connection), XCB_CURRENT_TIME,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection, cookie, nullptr);
    const bool taken = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    return taken ? KeyboardGrab::Taken : KeyboardGrab::Refused;
}

void UngrabKeyboard() {
    if (xcb_connection_t* connection = QtConnection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

} // namespace qv::native
