#include "platform/Clock.h"

#include <chrono>

namespace qv {
namespace {

std::function<QDateTime()>& TestClock() {
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime CurrentDateTime() {
    return TestClock() ? TestClock()() : QDateTime::currentDateTime();
}

TimeReading SystemTimeSource::Now() const {
    const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
    return {CurrentDateTime().toMSecsSinceEpoch(),
            std::chrono::duration_cast<std::chrono::milliseconds>(monotonic).count()};
}

const TimeSource& SystemTime() {
    static const SystemTimeSource clock;
    return clock;
}

void SetTestClock(std::function<QDateTime()> clock) {
    TestClock() = std::move(clock);
}

} // namespace qv
