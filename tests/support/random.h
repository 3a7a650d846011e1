#pragma once

#include <cstddef>
#include <cstdint>

namespace dova {

namespace testsupport {

// Small deterministic generator (xorshift64*) for fuzz loops and mutators.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // 0 to n - 1; 0 when n is 0.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool oneIn(std::size_t n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

} // namespace testsupport

} // namespace dova
