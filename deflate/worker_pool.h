#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dova {

// Process-wide FIFO thread pool for the deflate split and rebuild drivers.
// Started by the first task, shut down at process exit.
class WorkerPool {
public:
    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    template <class Job>
    auto addTask(Job job) -> std::future<decltype(job())>
    {
        using Result = decltype(job());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> future = task->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ == 0)
                start();
            queue_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return future;
    }

    std::uint64_t configuredThreadCount() const { return configuredThreads_; }
    // Tests set 0 to make the drivers run every meta block inline.
    void setConfiguredThreadCount(std::uint64_t n) { configuredThreads_ = n; }

private:
    void start();
    void workerLoop();

    std::uint32_t state_ = 0; // 0 not started, 1 started, 2 stopping
    std::uint64_t configuredThreads_ = 0;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

WorkerPool& workerPool();

} // namespace dova
