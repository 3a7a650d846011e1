#pragma once

#include "util/run_threads.h"

#include <atomic>
#include <cstddef>

namespace dova {

// Runs body(i) for every i below count on a few threads. Each coder holds
// hundreds of MiB, so three at a time (a coder test reserves four
// processors); under the sanitizers this is what keeps the long coder tests
// within their time.
template <typename Body>
void forEachInParallel(std::size_t count, Body body)
{
    std::atomic<std::size_t> next{0};
    runThreads(3, [&] {
        for (std::size_t i = next++; i < count; i = next++)
            body(i);
    });
}

} // namespace dova
