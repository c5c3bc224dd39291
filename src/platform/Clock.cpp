#include "platform/Clock.h"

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

void SetTestClock(std::function<QDateTime()> clock) {
    TestClock() = std::move(clock);
}

} // namespace qv
