/*
 * Drives the PAQ launcher against real children, sound and misbehaving, and checks the result it
 * makes of each ending. A sample becomes a job of records and data spans, encodeIn sends it to a
 * child, and a sink takes the reply. Environment variables choose how the child misbehaves, so
 * they must be set before the launch. The mapping from ending to result and the watchdog's time
 * are also tested without a child.
 */
#include "paq/paq_request.h"
#include "support/paq_misbehaviour.h"
#include "support/paq_samples.h"
#include "support/recording_log.h"
#include "support/scoped_env.h"
#include "util/scoped_override.h"
#include "util/stop.h"
#include "workers/paq_launcher.h"
#include "workers/paq_worker_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace dova {
namespace {

constexpr std::uint64_t MiB = 1048576;

// A sink that refuses from its n-th piece on and counts what it was offered.
struct RefusingSink : ChildSink {
    explicit RefusingSink(int refuseFrom) : refuseFrom_(refuseFrom) {}
    bool write(const std::uint8_t*, std::size_t length) override
    {
        offered += length;
        // The piece is counted before the comparison, so refuseFrom 1 refuses the very first piece
        // and 3 takes two. Refused bytes are in offered as well.
        return ++pieces < refuseFrom_;
    }
    int pieces = 0;
    std::uint64_t offered = 0;

private:
    int refuseFrom_;
};

// The parts point into the sample's bytes and own nothing, so the sample must outlive the job.
struct Job {
    Bytes records;
    std::vector<ByteSpan> parts;
};

Job jobOf(const testsupport::PaqSample& sample)
{
    Job job;
    for (const PaqSegment& record : sample.records)
        appendPaqSegmentRecord(job.records, record);
    // The data goes out as two halves with an empty null span between them, so the launcher has to
    // join spans and pass over an empty one. An odd size leaves the extra byte in the last part: 7
    // bytes give 3, 0 and 4.
    job.parts = {{sample.bytes.data(), sample.bytes.size() / 2},
                 {nullptr, 0},
                 {sample.bytes.data() + sample.bytes.size() / 2, sample.bytes.size() - sample.bytes.size() / 2}};
    return job;
}

PaqRunResult encodeIn(const Job& job, ChildSink& sink, double seconds = 1, std::uint64_t limit = 2048 * MiB)
{
    return runPaqWorker(kPaqModeEncode, 1, job.records, job.parts, seconds, limit, sink);
}

TEST(PaqLauncher, ResultOfEachEnding)
{
    struct Case {
        bool started;
        bool failed;
        std::uint32_t code;
        PaqRunResult result;
    };
    // A child that did not start gives NoMemory whatever its code says. For a started one, codes
    // 21 and 99 outweigh the failed flag, while code 0 is Ok only without it: {true, true, 21} is
    // NoMemory, {true, true, 0} is Failed.
    const Case cases[] = {
        {true, false, 0, PaqRunResult::Ok},          {true, true, 0, PaqRunResult::Failed},
        {true, false, 5, PaqRunResult::Failed},      {true, false, 16, PaqRunResult::Failed},
        {true, false, 20, PaqRunResult::NoMemory},   {true, false, 21, PaqRunResult::NoMemory},
        {true, true, 21, PaqRunResult::NoMemory},    {true, false, 0xC0000017u, PaqRunResult::NoMemory},
        {true, false, 0xC000012Du, PaqRunResult::NoMemory}, {true, false, 94, PaqRunResult::Failed},
        {true, false, 96, PaqRunResult::Failed},     {true, true, 97, PaqRunResult::Failed},
        {true, false, 98, PaqRunResult::NoMemory},   {true, false, 127, PaqRunResult::NoMemory},
        {true, false, 99, PaqRunResult::TimedOut},
        {true, true, 99, PaqRunResult::TimedOut},    {false, false, 0, PaqRunResult::NoMemory},
        {false, false, 98, PaqRunResult::NoMemory},
    };
    for (const Case& c : cases) {
        ChildEnding ending;
        ending.started = c.started;
        ending.failed = c.failed;
        ending.exitCode = c.code;
        ending.belowLimit = false; // the PAQ mapping has no peak rule
        EXPECT_EQ(paqRunResultOf(ending), c.result) << c.code << (c.failed ? " failed" : "");
    }
}

TEST(PaqLauncher, WatchdogTime)
{
    // The test programs raise the floor for slow builds; this is the floor
    // real packs and unpacks get.
    ScopedOverride floor(setPaqWatchdogFloorForTest, 60.0);
    // An estimate of 0 gets the floor of 60 s, one of 10 s already passes it with 100 s, and a
    // huge one is held at 4,000,000 s.
    EXPECT_EQ(paqWatchdogSeconds(0), 60.0);
    EXPECT_EQ(paqWatchdogSeconds(10), 100.0);
    EXPECT_EQ(paqWatchdogSeconds(1e12), 4000000.0);
}

TEST(PaqLauncher, RealChildRoundTrip)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    const Job job = jobOf(sample);
    CappedSink coded(~0ull);
    std::uint64_t peak = 0;
    ASSERT_EQ(runPaqWorker(kPaqModeEncode, 1, job.records, job.parts, 1, 2048 * MiB, coded, &peak), PaqRunResult::Ok);
    // The child must give the very bytes that the coder gives in this process for the same mode,
    // level and records.
    EXPECT_EQ(coded.bytes, codeRequest(true, 1, sample.records, sample.bytes).bytes);
    // Holds also where the peak is not known, since it is then 0.
    EXPECT_LT(peak, 2048 * MiB);
    std::printf("encode child peak %llu MiB (0: not known on this system)\n", static_cast<unsigned long long>(peak >> 20));
    CappedSink decoded(~0ull);
    // Decoding sends the same records, which tell the decoded lengths, but the coded bytes as
    // data.
    ASSERT_EQ(runPaqWorker(kPaqModeDecode, 1, job.records, {{coded.bytes.data(), coded.bytes.size()}}, 1, 2048 * MiB,
                           decoded, &peak),
              PaqRunResult::Ok);
    EXPECT_EQ(decoded.bytes, sample.bytes);
    EXPECT_LT(peak, 2048 * MiB);
    std::printf("decode child peak %llu MiB (0: not known on this system)\n", static_cast<unsigned long long>(peak >> 20));
}

// Children that misbehave, as the test worker and the server's test output
// make them, and what the launcher makes of each.
TEST(PaqLauncher, MisbehavingChildren)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    const Job job = jobOf(sample);
    const Bytes coded = codeRequest(true, 1, sample.records, sample.bytes).bytes;
    struct Case {
        testsupport::PaqMisbehaviour how;
        PaqRunResult result;
        std::uint64_t replySize;
    };
    // The first name of a pair goes to the test worker, the second to the server's test output.
    // The launcher judges the ending and not the reply's size: exit 0 without a byte, 16 bytes of
    // garbage and half a reply are all Ok, so its caller must check what it got. With "rc" the
    // whole reply arrives and the result is still Failed.
    const Case cases[] = {
        {{"exit:0", nullptr}, PaqRunResult::Ok, 0},
        {{"exit:7", nullptr}, PaqRunResult::Failed, 0},
        {{"exit:13", nullptr}, PaqRunResult::Failed, 0},
        {{"exit:20", nullptr}, PaqRunResult::NoMemory, 0},
        {{"exit:21", nullptr}, PaqRunResult::NoMemory, 0},
        {{"exit:99", nullptr}, PaqRunResult::TimedOut, 0},
        {{"crash", nullptr}, PaqRunResult::Failed, 0},
        {{"garbage", nullptr}, PaqRunResult::Ok, 16},
        {{"failalloc:3", nullptr}, PaqRunResult::NoMemory, 0},
        {{nullptr, "short"}, PaqRunResult::Ok, coded.size() / 2},
        {{nullptr, "long"}, PaqRunResult::Ok, coded.size() + 1},
        {{nullptr, "rc"}, PaqRunResult::Failed, coded.size()},
        {{nullptr, "shorter"}, PaqRunResult::Ok, coded.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how.name());
        testsupport::ScopedPaqMisbehaviour misbehaviour(c.how);
        CappedSink sink(~0ull);
        EXPECT_EQ(encodeIn(job, sink), c.result);
        EXPECT_EQ(sink.bytes.size(), c.replySize);
    }
}

// A request whose writing fails fails, even when the child ends with 0.
TEST(PaqLauncher, FailedRequestWrite)
{
    testsupport::ScopedEnv worker("DOVA_TEST_PAQ_WORKER", "quit");
    // 4 MiB is far more than a pipe holds by default, so the write cannot be over before the child
    // quits.
    const Bytes big(4 * MiB, 1);
    Job job;
    appendPaqSegmentRecord(job.records, {0, 0, big.size()});
    job.parts = {{big.data(), big.size()}};
    CappedSink sink(~0ull);
    EXPECT_EQ(encodeIn(job, sink), PaqRunResult::Failed);
}

TEST(PaqLauncher, RefusedFirstPieceEndsTheChildAndDrainsTheReply)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    const Job job = jobOf(sample);
    RefusingSink sink(1);
    EXPECT_EQ(encodeIn(job, sink), PaqRunResult::Failed);
    // One piece means that the sink is not called again once it has refused.
    EXPECT_EQ(sink.pieces, 1);
    EXPECT_GT(sink.offered, 0u);
}

// Also a child that closed its reply pipe and lives on: the parent waits for
// its end with the watchdog still armed.
TEST(PaqLauncher, WatchdogEndsAHangingChild)
{
    // With an estimate of 0 the floor is the whole waiting time, so each hanging child costs about
    // 0.3 s.
    ScopedOverride floor(setPaqWatchdogFloorForTest, 0.3);
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    for (const char* how : {"hang", "close-hang"}) {
        testsupport::ScopedEnv worker("DOVA_TEST_PAQ_WORKER", how);
        CappedSink sink(~0ull);
        EXPECT_EQ(encodeIn(jobOf(sample), sink, 0), PaqRunResult::TimedOut) << how;
    }
}

TEST(PaqLauncher, StopEndsARunningChild)
{
    testsupport::ScopedEnv worker("DOVA_TEST_PAQ_WORKER", "hang");
    testsupport::RecordingLog log;
    CancelCheckScope scope(log);
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    std::thread stopper([&log] {
        // The delay gives the child time to start, so that the stop meets a running one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        log.stop = true;
    });
    CappedSink sink(~0ull);
    // Failed and not TimedOut shows that the stop ended the child and not the watchdog.
    EXPECT_EQ(encodeIn(jobOf(sample), sink, 0), PaqRunResult::Failed);
    // The thread uses log by reference, so it must end before log does; after the join the stop is
    // also surely set for the next call.
    stopper.join();
    // A stop asked before the start starts nothing.
    EXPECT_EQ(encodeIn(jobOf(sample), sink, 0), PaqRunResult::Failed);
}

} // namespace
} // namespace dova
