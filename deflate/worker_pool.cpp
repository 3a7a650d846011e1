/*
 * Runs queued tasks in FIFO order on threads created by the first addTask(). Workers sleep on
 * wake_ until queue_ holds a task or state_ becomes 2; mutex_ guards both. The destructor sets 2,
 * wakes the workers and joins them.
 */
#include "deflate/worker_pool.h"

#include <exception>
#include <system_error>

#include "util/system_info.h"

namespace dova {

namespace {

// Built during static initialisation; its destructor runs at process exit.
WorkerPool pool;

} // namespace

WorkerPool& workerPool()
{
    return pool;
}

WorkerPool::WorkerPool()
{
    unsigned n = processorCount();
    // 8 processors give 7; 1 gives 0, which start() still turns into one thread.
    configuredThreads_ = n < 2 ? 0 : n - 1;
}

void WorkerPool::start()
{
    // Called with the mutex held.
    state_ = 1;
    std::uint64_t count = configuredThreads_ < 1 ? 1 : configuredThreads_;
    for (std::uint64_t i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
    }
}

void WorkerPool::workerLoop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return state_ == 2 || !queue_.empty(); });
            // Tested before the queue, so stopping abandons tasks still waiting.
            if (state_ == 2)
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked so other workers can dequeue; the packaged_task routes exceptions into the
        // future.
        task();
    }
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = 2;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (!t.joinable())
            continue;
        if (t.get_id() == std::this_thread::get_id())
            std::terminate();
        try {
            t.join();
        } catch (...) {
            std::terminate();
        }
    }
    // Destroying unrun tasks gives their futures broken_promise.
    queue_.clear();
    threads_.clear();
}

} // namespace dova
