// Systems whose window manager reads the frame from Qt's window flags alone.

#include "platform/DialogFrameNative.h"

namespace qv::native {

bool OfferFrameFunctions(QWindow*, FrameFunctions) {
    return true;
}

} // namespace qv::native
