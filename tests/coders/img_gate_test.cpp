/*
 * Checks how image jobs are held back by memory, how many threads a slice run starts and how
 * decode time is predicted. The memory figure and the thread count are settings shared beyond a
 * test, so tests that change one put the previous value back at the end.
 */
#include "coders/img_slices.h"
#include "coders/img_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace dova {
namespace {

constexpr std::uint64_t GiB = 1073741824;

TEST(ImageMemoryGate, LimitFromAvailableMemory)
{
    const std::uint64_t previous = setImageMemoryFigure(8 * GiB);
    // Three quarters of the figure; for 1 GiB that would be 0.75 GiB, so the floor applies.
    EXPECT_EQ(imageMemoryBudget(), 6 * GiB);
    setImageMemoryFigure(GiB);
    EXPECT_EQ(imageMemoryBudget(), GiB); // never below 1 GiB
    setImageMemoryFigure(previous);
}

TEST(ImageMemoryGate, ANeedAboveTheLimitWaitsForAnEmptyGateThenRunsAlone)
{
    const std::uint64_t previous = setImageMemoryFigure(2 * GiB); // limit 1.5 GiB
    ImageMemoryGate gate;
    gate.admit(GiB);
    std::atomic<bool> admitted{false};
    std::thread big([&] {
        gate.admit(2 * GiB);
        admitted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not ASSERT: returning here would destroy a joinable thread, which ends the process.
    EXPECT_FALSE(admitted.load());
    // The waiting job is not counted yet.
    EXPECT_EQ(gate.jobs(), 1u);
    gate.release(GiB);
    big.join();
    EXPECT_TRUE(admitted.load());
    EXPECT_EQ(gate.jobs(), 1u);
    EXPECT_EQ(gate.bytesInUse(), 2 * GiB);
    gate.release(2 * GiB);
    EXPECT_EQ(gate.jobs(), 0u);
    setImageMemoryFigure(previous);
}

TEST(ImageMemoryGate, JobsWithinTheLimitRunTogether)
{
    const std::uint64_t previous = setImageMemoryFigure(4 * GiB); // limit 3 GiB
    ImageMemoryGate gate;
    gate.admit(GiB);
    gate.admit(GiB);
    // This reaches the 3 GiB limit exactly and must still be admitted; a gate that blocked here
    // would hang the test.
    gate.admit(GiB);
    EXPECT_EQ(gate.jobs(), 3u);
    EXPECT_EQ(gate.bytesInUse(), 3 * GiB);
    for (int i = 0; i < 3; ++i) {
        gate.release(GiB);
    }
    setImageMemoryFigure(previous);
}

TEST(ImageSliceThreads, OneThreadPerSliceUpToTheThreadCount)
{
    const unsigned previous = setImageThreadCount(8);
    struct Case {
        std::uint64_t slices;
        unsigned threads;
    };
    // Zero slices still run the callback once.
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{8, 8}, Case{16, 8}, Case{0, 1}}) {
        std::atomic<unsigned> ran{0};
        EXPECT_EQ(runSliceThreads(c.slices, [&ran] { ++ran; }), c.threads) << c.slices;
        EXPECT_EQ(ran.load(), c.threads) << c.slices;
    }
    setImageThreadCount(previous);
}

TEST(ImageTimeModel, SliceDecodeTime)
{
    EXPECT_DOUBLE_EQ(sliceDecodeTime({819200}), 2);
    EXPECT_DOUBLE_EQ(sliceDecodeTime({819200, 819200}), 2);                 // the largest decides
    // The total counts too: eight equal slices take twice as long as one.
    EXPECT_DOUBLE_EQ(sliceDecodeTime({819200, 819200, 819200, 819200, 819200, 819200, 819200, 819200}), 4);
    EXPECT_DOUBLE_EQ(sliceDecodeTime({}), 0);
}

} // namespace
} // namespace dova
