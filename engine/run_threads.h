#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace dova {

// Starts up to count threads running body; stops at the first that cannot
// be created. Joins them all and returns how many ran.
template <typename Body>
std::size_t runThreads(std::size_t count, Body body)
{
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < count; ++k) {
        try {
            threads.emplace_back(body);
        } catch (...) {
            break;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return threads.size();
}

} // namespace dova
