#pragma once
// The windowing system's side of the dialog frame. Used only by DialogFrame.cpp.

class QWindow;

namespace qv::native {

// Tells the window manager which frame functions the window offers: moving always, closing and
// resizing as asked, never minimising or maximising.
void OfferFrameFunctions(QWindow* window, bool closable, bool resizable);

} // namespace qv::native
