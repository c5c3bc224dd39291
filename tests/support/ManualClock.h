#pragma once
// A clock that moves only when the test moves it, each reading on its own: the wall time (as a
// clock set back or forward, or a power cut, moves it) and the monotonic time (as time passing
// does). Nothing waits for real time.

#include "common/TimeSource.h"

#include <chrono>

namespace qv::test {

class ManualClock final : public TimeSource {
public:
    [[nodiscard]] TimeReading Now() const override { return now; }

    // The wall starts at the real time: files the program writes carry the system's times.
    TimeReading now{std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count(),
                    5'000};
};

} // namespace qv::test
