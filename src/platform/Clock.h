#pragma once
// The wall clock as the windows read it. Tests set a clock of their own, so that dates, times and
// deadlines are exact and need no waiting.

#include "common/TimeSource.h"

#include <QDateTime>

#include <functional>

namespace qv {

[[nodiscard]] QDateTime CurrentDateTime();

// While a test clock is set, CurrentDateTime returns its value; an empty function restores the
// system clock.
void SetTestClock(std::function<QDateTime()> clock);

// The system's clock for an attempt: its wall time is CurrentDateTime's.
class SystemTimeSource final : public TimeSource {
public:
    [[nodiscard]] TimeReading Now() const override;
};

// One system clock for the whole program.
[[nodiscard]] const TimeSource& SystemTime();

} // namespace qv
