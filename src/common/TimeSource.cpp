/*
 * Reads the wall clock and the steady clock, each as whole milliseconds since its own epoch, for
 * one SystemClock reading.
 */
#include "common/TimeSource.h"

#include <chrono>

namespace qv {
namespace {

template <typename Clock> std::int64_t Milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

TimeReading SystemClock::Now() const {
    return {Milliseconds<std::chrono::system_clock>(), Milliseconds<std::chrono::steady_clock>()};
}

} // namespace qv
