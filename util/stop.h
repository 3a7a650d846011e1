#pragma once

#include "util/log.h"

#include <atomic>
#include <mutex>

namespace dova {

// Process-wide current Log of the running job; code without a Log at hand
// asks isStopRequested().
Log* setCancelCheck(Log* log);
void restoreCancelCheck(Log* previous);

// Installs a Log as the cancel check and puts the previous one back on every
// way out.
class CancelCheckScope {
public:
    explicit CancelCheckScope(Log& log) : previous_(setCancelCheck(&log)) {}
    ~CancelCheckScope() { restoreCancelCheck(previous_); }
    CancelCheckScope(const CancelCheckScope&) = delete;
    CancelCheckScope& operator=(const CancelCheckScope&) = delete;

private:
    Log* previous_;
};

// Per-thread cancel flag, read before the current Log. Installing null
// installs a flag that is never set.
std::atomic<bool>* setThreadCancelFlag(std::atomic<bool>* flag);
void restoreThreadCancelFlag(std::atomic<bool>* previous);

// Installs this thread's cancel flag for one scope and puts back the one before.
class ThreadCancelFlagScope {
public:
    explicit ThreadCancelFlagScope(std::atomic<bool>* flag) : previous_(setThreadCancelFlag(flag)) {}
    ~ThreadCancelFlagScope() { restoreThreadCancelFlag(previous_); }
    ThreadCancelFlagScope(const ThreadCancelFlagScope&) = delete;
    ThreadCancelFlagScope& operator=(const ThreadCancelFlagScope&) = delete;

private:
    std::atomic<bool>* previous_;
};

bool isStopRequested();

// Serialises line() and progress() of several worker threads over one Log.
struct SafeLog : Log {
    explicit SafeLog(Log& inner);
    void line(const std::wstring& text) override;
    void progress(double fraction) override;
    bool cancelled() override;

private:
    Log* inner_;
    std::mutex mutex_;
};

} // namespace dova
