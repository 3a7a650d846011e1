/*
 * Tests how isStopRequested() finds its answer: from a cancel flag installed on the calling
 * thread, or else from the log installed for all threads. Each install returns what it replaced,
 * and the tests hand that value back to the matching restore call, innermost first. The checks run
 * on short-lived threads so that each starts without a flag. The last test sends lines and
 * progress from many threads through SafeLog into a log that detects overlapping calls.
 */
#include "util/stop.h"

#include "support/recording_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dova {

namespace {

// Runs body on a thread of its own and returns its result, so the test
// thread's own cancel flag never leaks into the check.
template <typename Body>
bool onThread(Body body)
{
    // Written by the worker and read after join(), which orders the two, so a plain bool is
    // enough.
    bool result = false;
    std::thread worker([&] { result = body(); });
    worker.join();
    return result;
}

TEST(StopTest, NothingInstalledMeansNoStop)
{
    EXPECT_FALSE(onThread([] { return isStopRequested(); }));
}

TEST(StopTest, CurrentLogIsAskedFromAnyThread)
{
    testsupport::RecordingLog log;
    Log* previous = setCancelCheck(&log);
    EXPECT_FALSE(onThread([] { return isStopRequested(); }));
    log.stop = true;
    EXPECT_TRUE(onThread([] { return isStopRequested(); }));
    restoreCancelCheck(previous);
    EXPECT_FALSE(onThread([] { return isStopRequested(); }));
}

TEST(StopTest, ThreadFlagIsReadBeforeTheLog)
{
    testsupport::RecordingLog log;
    log.stop = true;
    Log* previous = setCancelCheck(&log);
    std::atomic<bool> flag{false};
    // The log asks for a stop but the thread's flag is false, and the flag wins: with one
    // installed, the log is not consulted.
    EXPECT_FALSE(onThread([&] {
        std::atomic<bool>* old = setThreadCancelFlag(&flag);
        bool stopped = isStopRequested();
        restoreThreadCancelFlag(old);
        return stopped;
    }));
    flag = true;
    EXPECT_TRUE(onThread([&] {
        std::atomic<bool>* old = setThreadCancelFlag(&flag);
        bool stopped = isStopRequested();
        restoreThreadCancelFlag(old);
        return stopped;
    }));
    restoreCancelCheck(previous);
}

TEST(StopTest, NullFlagHidesTheLogUntilRestored)
{
    testsupport::RecordingLog log;
    log.stop = true;
    Log* previous = setCancelCheck(&log);
    EXPECT_TRUE(onThread([] {
        // Installing null is not the same as having no flag: it makes this thread ignore the log.
        // Restoring the null that came back as old does return the thread to asking the log, so
        // the two calls treat null differently.
        std::atomic<bool>* old = setThreadCancelFlag(nullptr);
        bool hidden = !isStopRequested();
        restoreThreadCancelFlag(old);
        return hidden && old == nullptr && isStopRequested();
    }));
    restoreCancelCheck(previous);
}

TEST(StopTest, FlagSetFromAnotherThreadIsSeen)
{
    std::atomic<bool> flag{false};
    std::atomic<bool> installed{false};
    std::atomic<bool> seen{false};
    std::thread worker([&] {
        std::atomic<bool>* old = setThreadCancelFlag(&flag);
        installed = true;
        // Ends only once the flag is seen; if it never were, the join below would not return.
        while (!isStopRequested()) {
            std::this_thread::yield();
        }
        seen = true;
        restoreThreadCancelFlag(old);
    });
    // Waits until the flag is installed, so it is raised while the worker is already using it.
    while (!installed) {
        std::this_thread::yield();
    }
    flag = true;
    worker.join();
    EXPECT_TRUE(seen);
}

TEST(StopTest, NestedInstallsRestoreInReverseOrder)
{
    testsupport::RecordingLog outer;
    testsupport::RecordingLog inner;
    // Only the inner log asks for a stop, so true below means inner was asked and false means
    // outer was.
    inner.stop = true;
    Log* original = setCancelCheck(&outer);
    Log* replaced = setCancelCheck(&inner);
    EXPECT_EQ(replaced, &outer);
    EXPECT_TRUE(onThread([] { return isStopRequested(); }));
    // replaced points to outer, so this puts outer back in charge; the next restore brings back
    // whatever was there before the test.
    restoreCancelCheck(replaced);
    EXPECT_FALSE(onThread([] { return isStopRequested(); }));
    restoreCancelCheck(original);
}

// A Log that notices two calls overlapping and builds each line from pieces
// with a pause between them, so interleaving would show.
class OverlapLog : public Log {
public:
    void line(const std::wstring& text) override
    {
        enter();
        std::wstring copy;
        // Yielding after each character stretches the call, giving other threads a chance to enter
        // if nothing holds them back.
        for (wchar_t c : text) {
            copy += c;
            std::this_thread::yield();
        }
        lines.push_back(copy);
        leave();
    }
    void progress(double) override
    {
        enter();
        std::this_thread::yield();
        leave();
    }
    bool cancelled() override { return true; }

    // Has no lock of its own, so line() relies on its caller to keep calls from running at the
    // same time.
    std::vector<std::wstring> lines;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

private:
    void enter()
    {
        // fetch_add returns the count before this call, so anything but zero means another call is
        // still inside.
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
    }
    void leave() { inside.fetch_sub(1); }
};

TEST(SafeLog, SerialisesLinesAndProgressOfManyThreads)
{
    OverlapLog inner;
    SafeLog safe(inner);
    std::vector<std::thread> threads;
    // 8 threads with 50 lines each give the 400 lines expected below, and each thread writes its
    // own letter from a to h.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&safe, t] {
            for (int i = 0; i < 50; ++i) {
                safe.line(std::wstring(20, static_cast<wchar_t>(L'a' + t)));
                safe.progress(i / 50.0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(inner.overlapped);
    ASSERT_EQ(inner.lines.size(), 400u);
    for (const std::wstring& line : inner.lines) {
        // A line mixed from two threads would contain a letter other than its first.
        EXPECT_EQ(line, std::wstring(20, line[0]));
    }
    // The inner log returns true, so this shows that SafeLog passes the question on.
    EXPECT_TRUE(safe.cancelled());
}

} // namespace

} // namespace dova
