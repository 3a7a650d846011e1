#include "open_handles.h"
#include "support/scoped_env.h"
#include "util/bytes.h"
#include "util/scoped_override.h"
#include "workers/paq_gate.h"
#include "workers/paq_launcher.h"
#include "workers/paq_worker_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace dova {
namespace {

constexpr std::uint64_t GiB = 1073741824;

// The machine's figures come back when a test is done.
struct GateFigures {
    GateFigures(unsigned threads, std::uint64_t freeMemory)
        : threads_(setWorkerThreadCountForTest, threads), memory_(setFreeMemoryForTest, freeMemory)
    {
        refreshFreeMemory();
    }
    ~GateFigures() { refreshFreeMemory(); }

private:
    ScopedOverride threads_;
    ScopedOverride memory_;
};

// Takes a slot on a thread of its own; entered tells when it got it.
struct Waiter {
    explicit Waiter(std::uint64_t need)
        : thread([this, need] {
              slot = acquireWorkerSlot(need);
              entered = true;
          })
    {
    }
    ~Waiter()
    {
        thread.join();
        releaseWorkerSlot(slot);
    }
    WorkerSlot slot;
    std::atomic<bool> entered{false};
    std::thread thread;
};

TEST(PaqGate, CapIsThreeQuartersOfFreeMemoryAtMostThreeGiB)
{
    {
        GateFigures figures(4, 8 * GiB);
        EXPECT_EQ(workerMemoryCap(), 3 * GiB);
    }
    GateFigures figures(4, GiB);
    EXPECT_EQ(workerMemoryCap(), GiB);
    // While a child runs its memory counts as taken: the figure stays.
    noteWorkerStart();
    {
        ScopedOverride more(setFreeMemoryForTest, 2 * GiB);
        refreshFreeMemory();
        EXPECT_EQ(workerMemoryCap(), GiB);
        noteWorkerExit();
        refreshFreeMemory();
        EXPECT_EQ(workerMemoryCap(), 2 * GiB);
    }
}

TEST(PaqGate, LoneRequestAboveTheCapPassesAndASecondWaits)
{
    GateFigures figures(64, GiB);
    const WorkerSlot big = acquireWorkerSlot(5 * GiB);
    {
        Waiter second(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(second.entered.load());
        releaseWorkerSlot(big);
    }
    // Two that fit together pass together.
    const WorkerSlot a = acquireWorkerSlot(GiB / 2);
    const WorkerSlot b = acquireWorkerSlot(GiB / 2);
    releaseWorkerSlot(a);
    releaseWorkerSlot(b);
}

TEST(PaqGate, NeverMoreChildrenThanHardwareThreads)
{
    GateFigures figures(2, 3 * GiB);
    const WorkerSlot a = acquireWorkerSlot(1);
    const WorkerSlot b = acquireWorkerSlot(1);
    {
        Waiter third(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(third.entered.load());
        releaseWorkerSlot(a);
    }
    releaseWorkerSlot(b);
}

// 32 children at once, one of them hanging: the others finish (their
// watchdog is two minutes away), the watchdog ends the hanging one after 3 s,
// and no descriptor or handle is left behind.
TEST(PaqGate, ThirtyTwoConcurrentChildrenOneHanging)
{
    testsupport::ScopedEnv worker("DOVA_TEST_PAQ_WORKER", "hang-level-4");
    ScopedOverride floor(setPaqWatchdogFloorForTest, 3.0);
    const Bytes data(200, 0x41);
    Bytes records;
    appendPaqSegmentRecord(records, {0, 0, data.size()});
    auto run = [&](int level) {
        CappedSink sink(~0ull);
        const PaqRunResult result =
            runPaqWorker(kPaqModeEncode, level, records, {{data.data(), data.size()}}, level == 4 ? 0 : 30, GiB, sink);
        return result == PaqRunResult::Ok && sink.bytes.size() != 16 ? PaqRunResult::Failed : result;
    };
    ASSERT_EQ(run(1), PaqRunResult::Ok); // the launcher's once-only state is made before counting
    const std::size_t before = openHandleCount();
    std::vector<PaqRunResult> results(32, PaqRunResult::Failed);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < results.size(); ++k)
        threads.emplace_back([&, k] { results[k] = run(k == 7 ? 4 : 1); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t k = 0; k < results.size(); ++k)
        EXPECT_EQ(results[k], k == 7 ? PaqRunResult::TimedOut : PaqRunResult::Ok) << k;
    EXPECT_EQ(openHandleCount(), before);
}

} // namespace
} // namespace dova
