#pragma once
// The windowing system's side of the dialog frame. Used only by DialogFrame.cpp.

class QWindow;

namespace qv::native {

struct FrameFunctions {
    bool closable = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
};

// Tells the window manager which frame functions the window offers: moving always, the others
// as asked. False when the window manager draws no title bar for it, because it would put a
// close button there that the window does not offer: the window then shows its caption itself.
bool OfferFrameFunctions(QWindow* window, FrameFunctions offered);

} // namespace qv::native
