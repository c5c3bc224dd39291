// Systems whose window manager reads the frame from Qt's window flags alone.

#include "platform/DialogFrameNative.h"

namespace qv::native {

void OfferFrameFunctions(QWindow*, bool, bool, bool) {}

} // namespace qv::native
