#pragma once
// The one seam for the random choices of a test (which questions, in which order the answers
// stand). The program uses a generator seeded from the clock; tests hand in a fixed sequence.

#include <random>
#include <vector>

namespace qv {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniformly random number from 1 to n (n at least 1).
    [[nodiscard]] virtual int Draw(int n) = 0;
};

class ClockRandom final : public RandomSource {
public:
    ClockRandom(); // seeded from the clock
    explicit ClockRandom(unsigned seed) : engine_(seed) {}

    [[nodiscard]] int Draw(int n) override;

private:
    std::mt19937 engine_;
};

// count distinct numbers from 1 to range in drawn order: each position draws again while its
// number equals one drawn before it. count must not exceed range.
[[nodiscard]] std::vector<int> DrawDistinctNumbers(RandomSource& random, int count, int range);

} // namespace qv
