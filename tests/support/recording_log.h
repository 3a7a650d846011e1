#pragma once

#include "util/log.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// A Log that keeps every line and the last progress, and answers
// cancelled() from a flag the test sets. Safe to call from several threads.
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
        lastProgress_ = fraction;
    }
    bool cancelled() override { return stop.load(); }

    std::vector<std::wstring> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    double lastProgress()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastProgress_;
    }

    std::atomic<bool> stop{false};

private:
    std::mutex mutex_;
    std::vector<std::wstring> lines_;
    double lastProgress_ = -1;
};

} // namespace testsupport
