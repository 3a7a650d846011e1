#include "support/test_child.h"
#include "workers/child_process.h"
#include "worker_test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>
#include <vector>

namespace dova {
namespace {

std::size_t openDescriptors()
{
    std::size_t count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (readdir(dir))
        ++count;
    closedir(dir);
    return count;
}

Bytes command(std::uint32_t what, std::uint32_t argument)
{
    Bytes bytes(8);
    for (int k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>(what >> (8 * k));
        bytes[4 + k] = static_cast<std::uint8_t>(argument >> (8 * k));
    }
    return bytes;
}

TEST(ChildLimits, TwelveLaunchesFromTwelveThreadsLeakNoDescriptor)
{
    const std::size_t before = openDescriptors();
    std::vector<std::thread> threads;
    std::vector<ChildResult> results(12, ChildResult::Failed);
    std::vector<Bytes> echoed(12);
    for (std::size_t t = 0; t < 12; ++t) {
        threads.emplace_back([t, &results, &echoed] {
            Bytes request = command(testchild::kEcho, 4);
            for (int k = 0; k < 4; ++k)
                request.push_back(static_cast<std::uint8_t>(t * 4 + k));
            ChildLaunch launch;
            launch.workerSwitch = testchild::kSwitch;
            launch.request = {{request.data(), request.size()}};
            launch.estimatedSeconds = 30;
            launch.memoryLimit = 1ull << 30;
            CollectSink sink;
            results[t] = runWorkerChild(launch, sink);
            echoed[t] = sink.bytes;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < 12; ++t) {
        EXPECT_EQ(results[t], ChildResult::Ok) << t;
        EXPECT_EQ(echoed[t], (Bytes{static_cast<std::uint8_t>(t * 4), static_cast<std::uint8_t>(t * 4 + 1),
                                    static_cast<std::uint8_t>(t * 4 + 2), static_cast<std::uint8_t>(t * 4 + 3)}));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(ChildLimits, MemoryLimitGivesNoMemoryOrFailedByThePeakRule)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the memory limit is tested in the plain build";
#endif
    const Bytes request = command(testchild::kExhaustMemory, 0);
    ChildLaunch launch;
    launch.workerSwitch = testchild::kSwitch;
    launch.request = {{request.data(), request.size()}};
    launch.estimatedSeconds = 60;
    launch.memoryLimit = 256ull << 20;
    CollectSink sink;
    const ChildEnding ending = runChildProcess(launch, sink);
    EXPECT_EQ(ending.exitCode, kChildExitOutOfMemory);
    const bool below = ending.peak == 0 || ending.peak + kChildLimitMargin < launch.memoryLimit;
    EXPECT_EQ(ending.belowLimit, below);
    EXPECT_EQ(childResultOf(ending), below ? ChildResult::NoMemory : ChildResult::Failed);
    EXPECT_LE(ending.peak, launch.memoryLimit + (64ull << 20));
    std::printf("child peak %llu MiB under a limit of 256 MiB\n", static_cast<unsigned long long>(ending.peak >> 20));
}

} // namespace
} // namespace dova
