#pragma once

#include "util/log.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace dova {

namespace testsupport {

// A Log that keeps every line and progress value. cancelled() answers from
// the flag `stop`, which the test sets, or which the log sets itself after
// stopAfterChecks calls or at the first progress (stopOnProgress). Safe to
// call from several threads.
class RecordingLog : public Log {
public:
    void line(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(text);
    }
    void progress(double fraction) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fractions_.push_back(fraction);
        if (stopOnProgress) {
            stop = true;
        }
    }
    bool cancelled() override
    {
        if (checks_.fetch_add(1) >= stopAfterChecks && stopAfterChecks >= 0) {
            stop = true;
        }
        return stop.load();
    }

    std::vector<std::wstring> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    std::wstring lastLine()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.empty() ? std::wstring() : lines_.back();
    }
    // How many lines are exactly text.
    std::size_t count(const std::wstring& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), text));
    }
    std::vector<double> fractions()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fractions_;
    }
    // The last progress value, or -1 before any.
    double lastProgress()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fractions_.empty() ? -1.0 : fractions_.back();
    }
    // How often cancelled() was asked.
    long long checks() const { return checks_.load(); }

    std::atomic<bool> stop{false};
    bool stopOnProgress = false;
    long long stopAfterChecks = -1;

private:
    std::mutex mutex_;
    std::vector<std::wstring> lines_;
    std::vector<double> fractions_;
    std::atomic<long long> checks_{0};
};

} // namespace testsupport

} // namespace dova
