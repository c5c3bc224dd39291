/*
 * Turns a time source's wall milliseconds into a local QDateTime.
 */
#include "platform/Clock.h"

namespace qv {

QDateTime LocalWallTime(const TimeSource& clock) {
    return QDateTime::fromMSecsSinceEpoch(clock.Now().WallMs);
}

} // namespace qv
