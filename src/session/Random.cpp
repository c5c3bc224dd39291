/*
 * Draws the random numbers for a test. ClockRandom seeds a Mersenne Twister from the
 * high-resolution clock, cut down to unsigned, and draws uniformly from 1 to n inclusive.
 * DrawDistinctNumbers draws again whenever a number repeats.
 */
#include "session/Random.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qv {

ClockRandom::ClockRandom()
    : engine_(static_cast<unsigned>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

int ClockRandom::Draw(int n) {
    return std::uniform_int_distribution<int>(1, n)(engine_);
}

std::vector<int> DrawDistinctNumbers(RandomSource& random, int count, int range) {
    if (count < 0 || count > range)
        throw std::invalid_argument("DrawDistinctNumbers: count out of range");
    std::vector<int> drawn;
    drawn.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int number = random.Draw(range);
        // Linear search over the drawn numbers: with range 3 and count 3, the last position keeps
        // drawing until the one unused number comes up.
        while (std::find(drawn.begin(), drawn.end(), number) != drawn.end())
            number = random.Draw(range);
        drawn.push_back(number);
    }
    return drawn;
}

} // namespace qv
