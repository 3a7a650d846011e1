#pragma once

#include "util/log.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace unpacktest {

// Keeps every line and progress value; can ask for a stop after a number of
// cancelled() calls or once a line or progress arrives.
class RecordingLog : public Log {
public:
    void line(const std::wstring& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.push_back(text);
    }
    void progress(double fraction) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fractions.push_back(fraction);
        if (stopOnProgress) {
            stop = true;
        }
    }
    bool cancelled() override
    {
        if (stopAfterChecks >= 0 && checks.fetch_add(1) >= stopAfterChecks) {
            stop = true;
        }
        return stop.load();
    }
    std::wstring lastLine() const { return lines.empty() ? std::wstring() : lines.back(); }

    std::vector<std::wstring> lines;
    std::vector<double> fractions;
    std::atomic<bool> stop{false};
    bool stopOnProgress = false;
    long stopAfterChecks = -1;
    std::atomic<long> checks{0};

private:
    std::mutex mutex_;
};

} // namespace unpacktest
