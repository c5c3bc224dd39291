// The dialog frame on X11: the Motif window-manager hints, which every X11 window manager reads.
// Qt writes them from the window flags, but a dialog without close button then offers every
// function, minimising included; here the functions are listed exactly.

#include "platform/DialogFrameNative.h"

#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv::native {
namespace {

constexpr uint32_t HintsFunctions = 1;
constexpr uint32_t HintsDecorations = 2;
constexpr uint32_t FunctionResize = 2;
constexpr uint32_t FunctionMove = 4;
constexpr uint32_t FunctionMinimize = 8;
constexpr uint32_t FunctionMaximize = 16;
constexpr uint32_t FunctionClose = 32;
constexpr uint32_t DecorationBorder = 2;
constexpr uint32_t DecorationResizeHandle = 4;
constexpr uint32_t DecorationTitle = 8;
constexpr uint32_t DecorationMenu = 16;
constexpr uint32_t DecorationMinimize = 32;
constexpr uint32_t DecorationMaximize = 64;

std::string WindowManagerName(xcb_connection_t* connection, xcb_window_t root) {
    const auto property = [connection](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, name, type, 0, 64), nullptr);
        std::string value;
        if (reply != nullptr)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    };
    const std::string check =
        property(root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.size() != sizeof(xcb_window_t))
        return {};
    xcb_window_t manager = 0;
    std::memcpy(&manager, check.data(), sizeof manager);
    return property(manager, Atom(connection, "_NET_WM_NAME"), Atom(connection, "UTF8_STRING"));
}

bool IsOpenbox(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    return WindowManagerName(connection, root) == "Openbox";
}

// Openbox reads every Motif function but minimising, maximising and closing ("mwm hints do not
// kill buttons"); it leaves the minimise button off toolbar windows (toolbar first, dialog second:
// it takes the first type it knows), and the maximise button off windows that cannot be resized.
// Other window managers keep the dialog type alone.
void AskOpenboxForNoMinimiseButton(xcb_connection_t* connection, xcb_window_t window) {
    const std::array<xcb_atom_t, 2> types{Atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                          Atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(types.size()), types.data());
}

} // namespace

bool OfferFrameFunctions(QWindow* window, FrameFunctions offered) {
    // The offscreen platform answers for X11 too, without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || window == nullptr ||
        QGuiApplication::platformName() != QStringLiteral("xcb"))
        return true;
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr)
        return true;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t atom = Atom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE)
        return true;
    const bool openbox = IsOpenbox(connection);
    // Openbox puts a close button on every title bar: a window without one gets a bare border.
    const bool titled = offered.closable || !openbox;
    uint32_t functions = FunctionMove;
    uint32_t decorations =
        titled ? DecorationBorder | DecorationTitle | DecorationMenu : DecorationBorder;
    if (offered.closable)
        functions |= FunctionClose;
    if (offered.maximizable) {
        functions |= FunctionMaximize;
        decorations |= DecorationMaximize;
    }
    if (offered.minimizable) {
        functions |= FunctionMinimize;
        decorations |= DecorationMinimize;
    }
    if (offered.resizable) {
        functions |= FunctionResize;
        decorations |= DecorationResizeHandle;
    }
    // flags, functions, decorations, input mode, status
    const std::array<uint32_t, 5> hints{HintsFunctions | HintsDecorations, functions, decorations,
                                        0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, atom, 32,
                        static_cast<uint32_t>(hints.size()), hints.data());
    // A window that offers maximising or minimising (the base viewer, the print preview) keeps
    // openbox's dialog frame: the toolbar type would take those buttons.
    if (openbox && !offered.maximizable && !offered.minimizable)
        AskOpenboxForNoMinimiseButton(connection, id);
    xcb_flush(connection);
    return titled;
}

} // namespace qv::native
