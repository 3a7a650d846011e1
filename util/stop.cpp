/*
 * Answers whether a stop was asked, from the thread's own flag if one is installed, else from the
 * current Log.
 */
#include "util/stop.h"

namespace dova {

namespace {

std::atomic<Log*> currentLog{nullptr};
std::atomic<bool> neverSet{false};
thread_local std::atomic<bool>* threadFlag = nullptr;

} // namespace

Log* setCancelCheck(Log* log)
{
    return currentLog.exchange(log);
}

void restoreCancelCheck(Log* previous)
{
    currentLog.exchange(previous);
}

std::atomic<bool>* setThreadCancelFlag(std::atomic<bool>* flag)
{
    std::atomic<bool>* previous = threadFlag;
    // Null becomes neverSet here, which shields the thread from the Log's stop; restoring null
    // instead brings the Log back.
    threadFlag = flag ? flag : &neverSet;
    return previous;
}

void restoreThreadCancelFlag(std::atomic<bool>* previous)
{
    threadFlag = previous;
}

bool isStopRequested()
{
    if (threadFlag) {
        return threadFlag->load();
    }
    if (Log* log = currentLog.load()) {
        return log->cancelled();
    }
    return false;
}

SafeLog::SafeLog(Log& inner) : inner_(&inner) {}

void SafeLog::line(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inner_->line(text);
}

void SafeLog::progress(double fraction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inner_->progress(fraction);
}

bool SafeLog::cancelled()
{
    // Takes no lock, so the inner Log can get this call while another thread is inside line or
    // progress.
    return inner_->cancelled();
}

} // namespace dova
