#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace dova {

// Threads that go on while their starter does other work; joined by join()
// or, at the latest, when the group goes.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() { join(); }

    // Starts up to count more threads running body; stops at the first that
    // cannot be created. Returns how many started.
    template <typename Body>
    std::size_t start(std::size_t count, Body body)
    {
        std::size_t started = 0;
        for (; started < count; ++started) {
            try {
                threads_.emplace_back(body);
            } catch (...) {
                break;
            }
        }
        return started;
    }

    void join()
    {
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

// Starts up to count threads running body; stops at the first that cannot
// be created. Joins them all and returns how many ran.
template <typename Body>
std::size_t runThreads(std::size_t count, Body body)
{
    ThreadGroup group;
    return group.start(count, body);
}

} // namespace dova
