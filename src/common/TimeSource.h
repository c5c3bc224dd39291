#pragma once
// The clock an attempt runs by, read in two ways: wall time, which survives a power cut and so
// keeps a deadline across a restart, and monotonic time, which no change of the system clock
// moves, so that a clock set back or forward during an attempt neither adds nor takes time.
// The program hands one system clock down from its start; tests move each reading on its own.

#include <chrono>
#include <cstdint>

namespace qv {

struct TimeReading {
    std::int64_t WallMs = 0;      // milliseconds since the epoch
    std::int64_t MonotonicMs = 0; // milliseconds from an arbitrary start, never going back

    [[nodiscard]] std::int64_t WallSeconds() const { return WallMs / 1000; }
};

class TimeSource {
public:
    virtual ~TimeSource() = default;
    [[nodiscard]] virtual TimeReading Now() const = 0;
};

// The machine's two clocks, for the programs without windows (the station service).
class MachineTime final : public TimeSource {
public:
    [[nodiscard]] TimeReading Now() const override {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        return {duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count(),
                duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                    .count()};
    }
};

} // namespace qv
