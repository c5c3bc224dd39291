#pragma once
// The windowing system's side of the dialog frame. Used only by DialogFrame.cpp.

class QWindow;

namespace qv::native {

// Tells the window manager which frame functions the window offers: moving always, closing,
// resizing and maximising as asked, never minimising.
void OfferFrameFunctions(QWindow* window, bool closable, bool resizable, bool maximizable);

} // namespace qv::native
