#pragma once
// The clock's wall time as the windows show it: a date and a time of the local time zone.

#include "common/TimeSource.h"

#include <QDateTime>

namespace qv {

[[nodiscard]] QDateTime LocalWallTime(const TimeSource& clock);

} // namespace qv
