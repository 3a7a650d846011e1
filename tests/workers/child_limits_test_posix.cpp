/*
 * Starts real children under memory limits and from many threads at once, and checks how each
 * ending is reported and that no descriptor stays open. Tests that need the raw exit code and peak
 * call runChildProcess, which childResultOf then maps to a result; the others take the mapped
 * result straight from the launcher. A child that runs out of memory must not pass for a success.
 */
#include "support/test_child.h"
#include "workers/child_process.h"
#include "workers/paq_launcher.h"
#include "workers/paq_worker_protocol.h"
#include "workers/png_worker_protocol.h"
#include "open_handles.h"
#include "worker_test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dova {
namespace {

TEST(ChildLimits, TwelveLaunchesFromTwelveThreadsLeakNoDescriptor)
{
    // Taken before the first thread starts and compared after the last join, so no launch is under
    // way at either count.
    const std::size_t before = openHandleCount();
    std::vector<std::thread> threads;
    // Both vectors have their full size before the threads start and each thread writes its own
    // element, so no lock is needed; the elements are read after the joins.
    std::vector<ChildResult> results(12, ChildResult::Failed);
    std::vector<Bytes> echoed(12);
    for (std::size_t t = 0; t < 12; ++t) {
        threads.emplace_back([t, &results, &echoed] {
            Bytes request = testChildCommand(testchild::kEcho, 4);
            // Each thread sends four values of its own, thread 2 for example 8 to 11, so a reply
            // that reached the wrong launch would show. The largest is 11 * 4 + 3 = 47, which fits
            // a byte.
            for (int k = 0; k < 4; ++k)
                request.push_back(static_cast<std::uint8_t>(t * 4 + k));
            ChildLaunch launch;
            launch.workerSwitch = testchild::kSwitch;
            launch.request = {{request.data(), request.size()}};
            launch.estimatedSeconds = 30;
            launch.memoryLimit = 1ull << 30;
            CappedSink sink(~0ull);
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
    EXPECT_EQ(openHandleCount(), before);
}

TEST(ChildLimits, MemoryLimitGivesNoMemoryOrFailedByThePeakRule)
{
#if defined(__SANITIZE_ADDRESS__)
    // Address sanitizer adds shadow memory and redzones of its own, so a small limit would not
    // measure the child's need.
    GTEST_SKIP() << "the memory limit is tested in the plain build";
#endif
    const Bytes request = testChildCommand(testchild::kExhaustMemory, 0);
    ChildLaunch launch;
    launch.workerSwitch = testchild::kSwitch;
    launch.request = {{request.data(), request.size()}};
    launch.estimatedSeconds = 60;
    launch.memoryLimit = 256ull << 20;
    CappedSink sink(~0ull);
    const ChildEnding ending = runChildProcess(launch, sink);
    EXPECT_EQ(ending.exitCode, kChildExitOutOfMemory);
    // A peak of 0 counts as below the limit. The comparison is strict: a peak that lies exactly
    // the margin under the limit is not below, and the result is then Failed instead of NoMemory.
    const bool below = ending.peak == 0 || ending.peak + kChildLimitMargin < launch.memoryLimit;
    EXPECT_EQ(ending.belowLimit, below);
    EXPECT_EQ(childResultOf(ending), below ? ChildResult::NoMemory : ChildResult::Failed);
    // The peak may pass the limit by 64 MiB, so up to 320 MiB is accepted here.
    EXPECT_LE(ending.peak, launch.memoryLimit + (64ull << 20));
    std::printf("child peak %llu MiB under a limit of 256 MiB\n", static_cast<unsigned long long>(ending.peak >> 20));
}

// Running out of memory while joining is not damage: the PNG worker ends
// with 21 instead of answering status 0, so the user reads the memory
// message.
TEST(ChildLimits, OutOfMemoryInAJoinEndsThePngWorkerWith21)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the memory limit is tested in the plain build";
#endif
    // A filtered grey image of 96 MiB of rows: the child holds the request
    // (one copy of the parts while it builds them) and the join copies the
    // rows once more, which the limit does not allow.
    const std::uint32_t width = 8191, height = 12288;
    // One filter byte leads each row: 12288 * (8191 + 1) = 100,663,296 bytes, which is 96 MiB. The
    // parts below hold pointers into these bytes, so they must live until the child has ended.
    const Bytes rows(static_cast<std::size_t>(height) * (width + 1), 0);
    const Bytes skeleton(40, 0);
    PngRequestFile file;
    PngWorkerRecord& r = file.record;
    r.header.channels = 1;
    r.header.bitDepth = 8;
    r.header.colorType = 0;
    r.header.width = width;
    r.header.height = height;
    r.fileSize = 1000;
    r.skeletonSize = skeleton.size();
    r.pixelsSize = rows.size();
    file.parts[0] = {skeleton.data(), skeleton.size()};
    file.parts[2] = {rows.data(), rows.size()};
    PngWorkerRequest request;
    buildPngWorkerRequest({file}, request);
    ChildLaunch launch;
    launch.workerSwitch = kPngWorkerSwitch;
    launch.request = request.spans;
    launch.estimatedSeconds = 60;
    // 2 * 96 + 48 = 240 MiB: two copies of the rows fit, a third would need 288 MiB.
    launch.memoryLimit = 2 * rows.size() + (48ull << 20);
    CappedSink sink(~0ull);
    const ChildEnding ending = runChildProcess(launch, sink);
    EXPECT_EQ(ending.exitCode, kChildExitOutOfMemory);
    // The exit code alone tells of the failure; not even a status byte may have been sent.
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_NE(childResultOf(ending), ChildResult::Ok);
}

// A PAQ child whose memory limit is far below the coder's need runs out of
// memory and is reported so.
TEST(ChildLimits, PaqChildFarBelowItsNeedGivesNoMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the memory limit is tested in the plain build";
#endif
    const Bytes data(4000, 0x61);
    Bytes records;
    // One record covers all 4000 bytes, so the request itself is sound and memory is the one thing
    // that can fail.
    appendPaqSegmentRecord(records, {0, 0, data.size()});
    CappedSink sink(~0ull);
    std::uint64_t peak = 0;
    EXPECT_EQ(runPaqWorker(kPaqModeEncode, 1, records, {{data.data(), data.size()}}, 1, 48ull << 20, sink, &peak),
              PaqRunResult::NoMemory);
    EXPECT_TRUE(sink.bytes.empty());
    std::printf("PAQ child peak %llu MiB under a limit of 48 MiB\n", static_cast<unsigned long long>(peak >> 20));
}

} // namespace
} // namespace dova
