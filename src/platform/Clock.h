#pragma once
// The wall clock as the windows read it. Tests set a clock of their own, so that dates, times and
// deadlines are exact and need no waiting.

#include <QDateTime>

#include <functional>

namespace qv {

[[nodiscard]] QDateTime CurrentDateTime();

// While a test clock is set, CurrentDateTime returns its value; an empty function restores the
// system clock.
void SetTestClock(std::function<QDateTime()> clock);

} // namespace qv
