#pragma once

#include <cstddef>
#include <cstdint>

namespace dova {

// Runs of code points first..last (every stride-th one) whose lower-case
// form is the code point plus delta; sorted by first, not overlapping.
struct CaseFoldRun {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

extern const CaseFoldRun kCaseFoldRuns[];
extern const std::size_t kCaseFoldRunCount;

// The simple lower-case form of one code point (itself when it has none).
char32_t lowerCaseOf(char32_t c);

} // namespace dova
