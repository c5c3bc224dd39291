// The dialog frame on X11: the Motif window-manager hints, which every X11 window manager reads.
// Qt writes them from the window flags, but a dialog without close button then offers every
// function, minimising included; here the functions are listed exactly.

#include "platform/DialogFrameNative.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qv::native {
namespace {

constexpr uint32_t HintsFunctions = 1;
constexpr uint32_t HintsDecorations = 2;
constexpr uint32_t FunctionResize = 2;
constexpr uint32_t FunctionMove = 4;
constexpr uint32_t FunctionMaximize = 16;
constexpr uint32_t FunctionClose = 32;
constexpr uint32_t DecorationBorder = 2;
constexpr uint32_t DecorationResizeHandle = 4;
constexpr uint32_t DecorationTitle = 8;
constexpr uint32_t DecorationMenu = 16;
constexpr uint32_t DecorationMaximize = 64;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

void OfferFrameFunctions(QWindow* window, bool closable, bool resizable, bool maximizable) {
    // The offscreen platform answers for X11 too, without a connection.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || window == nullptr ||
        QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t atom = Atom(connection, "_MOTIF_WM_HINTS");
    if (atom == XCB_ATOM_NONE)
        return;
    uint32_t functions = FunctionMove;
    uint32_t decorations = DecorationBorder | DecorationTitle | DecorationMenu;
    if (closable)
        functions |= FunctionClose;
    if (maximizable) {
        functions |= FunctionMaximize;
        decorations |= DecorationMaximize;
    }
    if (resizable) {
        functions |= FunctionResize;
        decorations |= DecorationResizeHandle;
    }
    // flags, functions, decorations, input mode, status
    const std::array<uint32_t, 5> hints{HintsFunctions | HintsDecorations, functions, decorations,
                                        0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, atom, 32,
                        static_cast<uint32_t>(hints.size()), hints.data());
    xcb_flush(connection);
}

} // namespace qv::native
