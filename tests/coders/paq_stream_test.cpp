/*
 * Drives PAQ stream encoding and decoding with workers that run inside the test process, so that
 * failed chunks, wrong reply sizes and time limits can be produced at will. The stream tests hand
 * encodePaqStream or decodePaqStream a runner, which gets the request for a chunk and pushes its
 * reply into a sink. A block from paqtest::fakeBlock is the expected result when encoding and the
 * input when decoding. The remaining tests take the pieces underneath one by one: running chunks,
 * their memory needs, their requests and the two reply sinks.
 */
#include "coders/paq_backend.h"
#include "coders/paq_block.h"
#include "coders/paq_stream.h"
#include "paq_test_blocks.h"
#include "util/progress_work.h"
#include "util/scoped_override.h"
#include "util/stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace dova {
namespace {

using paqtest::fakeCode;
using paqtest::streamBytes;

constexpr std::uint64_t MiB = 1048576;

// In-process stand-in for a worker child running the fake coder. It replies
// in pieces of 7 bytes, so that replies cross piece boundaries, and fails the
// way the launcher does when the sink refuses.
struct FakeWorker {
    // Atomic because one worker object serves all chunks of a stream, and they may run on several
    // threads.
    std::atomic<int> calls{0};
    // Changes to the reply of the chunk whose raw size is this (0: none).
    std::uint64_t targetRaw = 0;
    // An end other than Ok is returned before any byte is written. With Ok the target chunk still
    // replies, but with replyDelta bytes more or fewer than it should.
    PaqChunkEnd targetEnd = PaqChunkEnd::Ok;
    long replyDelta = 0;

    // Joins the request's parts, codes them with the XOR of fakeCode and writes the result out.
    // One path serves both directions because the XOR undoes itself: 0x41 becomes 0x1B, and 0x1B
    // becomes 0x41 again.
    PaqChunkEnd operator()(const PaqChunkRequest& request, PaqReplySink& reply)
    {
        ++calls;
        EXPECT_EQ(request.level, 1);
        EXPECT_GT(request.memoryNeed, 0u);
        EXPECT_EQ(request.records.size() % kPaqSegmentRecordSize, 0u);
        Bytes data;
        for (std::span<const std::uint8_t> part : request.parts) {
            data.insert(data.end(), part.begin(), part.end());
        }
        // When encoding, the parts are the raw pieces and must add up to rawBytes. When decoding
        // they are the coded payload, whose size is not tied to the raw size in general.
        if (!request.decode) {
            EXPECT_EQ(data.size(), request.rawBytes);
        }
        Bytes out = fakeCode(data);
        const bool target = targetRaw != 0 && request.rawBytes == targetRaw;
        if (target && targetEnd != PaqChunkEnd::Ok) {
            return targetEnd;
        }
        if (target) {
            // The sum is taken in signed numbers because the delta may be negative. A delta of
            // minus the whole size leaves an empty reply, for which the loop below writes nothing
            // and the chunk still ends Ok.
            out.resize(static_cast<std::size_t>(static_cast<long>(out.size()) + replyDelta), 0x77);
        }
        for (std::size_t at = 0; at < out.size(); at += 7) {
            // The last piece may be shorter than 7 bytes. A refusal ends the chunk at once, so a
            // reply that is too long comes back as Failed.
            if (!reply.write(out.data() + at, std::min<std::size_t>(7, out.size() - at))) {
                return PaqChunkEnd::Failed;
            }
        }
        return PaqChunkEnd::Ok;
    }

    // The runner holds a pointer to this worker, so the worker has to outlive every call made
    // through it.
    PaqChunkRunner runner()
    {
        return [this](const PaqChunkRequest& request, PaqReplySink& reply) { return (*this)(request, reply); };
    }
};

struct StreamCase {
    std::string name;
    std::vector<paqtest::SegmentSpec> segments;
    std::uint64_t size;
};

// Where a case lists segments, their sizes add up to the stream size, for example 10 + 20 + 30 =
// 60. Keep the two in step when changing a case.
std::vector<StreamCase> streamCases()
{
    return {
        {"no list", {}, 5000},
        {"plain text plain", {{0, 0, 10}, {1, 0, 20}, {0, 0, 30}}, 60},
        {"images sorted",
         {{5, 8, 80}, {2, 10, 100}, {4, 6, 60}, {2, 5, 50}, {2, 10, 100}, {2, 10, 40}, {1, 0, 3}, {0, 0, 2}},
         435},
        {"two MiB in four chunks", {}, 2 * MiB},
        {"mixed in several chunks", {{1, 0, 300000}, {4, 300, 600000}, {0, 0, 3000}, {3, 3000, 600000}}, 1503000},
    };
}

// Goes the whole way round: encode, compare with the block built by hand, then decode with a
// second worker and compare with the input.
TEST(PaqStream, EncodeWritesTheBlockAndDecodeRebuildsTheStream)
{
    for (const StreamCase& c : streamCases()) {
        const Bytes input = streamBytes(c.size, 3);
        FakeWorker worker;
        Bytes block;
        const std::vector<StreamSegment> segments = paqtest::segs(c.segments);
        encodePaqStream(block, input, segments, worker.runner());
        ASSERT_FALSE(block.empty()) << c.name;
        // The same block as planner and writer make it by hand.
        EXPECT_EQ(block, paqtest::fakeBlock(input, segments)) << c.name;
        ParsedPaqBlock parsed;
        ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), input.size(), parsed));
        // Each chunk of the plan costs exactly one worker call, with no retries.
        EXPECT_EQ(worker.calls.load(), static_cast<int>(parsed.plan.chunkCounts.size())) << c.name;

        FakeWorker decoder;
        DecodeBuffer out;
        // Starts as true so that the check below proves the decoder clears it on success.
        bool outOfMemory = true;
        ASSERT_TRUE(decodePaqStream(block.data(), block.size(), input.size(), out, &outOfMemory, decoder.runner()))
            << c.name;
        EXPECT_FALSE(outOfMemory);
        ASSERT_EQ(out.size, input.size());
        EXPECT_EQ(0, std::memcmp(out.data.get(), input.data(), input.size())) << c.name;
    }
}

// Encoding reports that it declined by leaving the block empty, whatever went wrong in the chunk.
TEST(PaqStream, EncodeDeclines)
{
    const Bytes input = streamBytes(2 * MiB, 4); // four chunks: 524,289 x 3 and 524,285
    struct Case {
        std::string name;
        PaqChunkEnd end;
        long replyDelta;
    };
    const Case cases[] = {
        {"a chunk fails", PaqChunkEnd::Failed, 0},
        {"a chunk runs out of memory", PaqChunkEnd::NoMemory, 0},
        {"a chunk times out", PaqChunkEnd::TimedOut, 0},
        {"a chunk replies nothing", PaqChunkEnd::Ok, -524285},
        {"a reply one byte past its capacity", PaqChunkEnd::Ok, 524285 / 16 + 65536 + 1},
    };
    for (const Case& c : cases) {
        FakeWorker worker;
        // Only the last chunk has this raw size, so one chunk misbehaves while the other three
        // reply properly.
        worker.targetRaw = 524285;
        worker.targetEnd = c.end;
        worker.replyDelta = c.replyDelta;
        // Starts with contents, so an empty block afterwards shows that encoding cleared it.
        Bytes block{1, 2, 3};
        encodePaqStream(block, input, {}, worker.runner());
        EXPECT_TRUE(block.empty()) << c.name;
    }
    FakeWorker atCapacity;
    atCapacity.targetRaw = 524285;
    // A coded reply may hold raw + raw / 16 + 65,536 bytes. For 524,285 raw bytes the delta is
    // 32,767 + 65,536 = 98,303, giving a reply of 622,588 bytes, which is just accepted; the last
    // case above sends one more.
    atCapacity.replyDelta = 524285 / 16 + 65536;
    Bytes block;
    encodePaqStream(block, input, {}, atCapacity.runner());
    EXPECT_FALSE(block.empty()) << "a reply that fills its capacity";

    FakeWorker none;
    // The block still holds the result of the call before, so this also checks that an empty input
    // clears it.
    encodePaqStream(block, Bytes{}, {}, none.runner());
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(none.calls.load(), 0) << "an empty stream starts no child";

    auto throwing = [](const PaqChunkRequest&, PaqReplySink&) -> PaqChunkEnd { throw std::runtime_error("x"); };
    encodePaqStream(block, input, {}, throwing);
    EXPECT_TRUE(block.empty()) << "an exception";

    // A stop asked for while the chunks ran: the table is not packed.
    std::atomic<bool> stop{true};
    {
        // The flag is already set when encoding starts. It is declared outside the braces, so it
        // outlives the scope object that was given its address.
        const ThreadCancelFlagScope stopping(&stop);
        FakeWorker stopped;
        encodePaqStream(block, input, {}, stopped.runner());
    }
    EXPECT_TRUE(block.empty()) << "a stop";
}

// Spoils one of four chunks and checks the three answers a failed decode gives: its return value,
// the out-of-memory flag and the count of timeouts.
TEST(PaqStream, DecodeFailures)
{
    const Bytes input = streamBytes(2 * MiB, 5);
    const Bytes block = paqtest::fakeBlock(input, {});
    struct Case {
        std::string name;
        PaqChunkEnd end;
        long replyDelta;
        bool outOfMemory;
        std::uint32_t timeouts;
    };
    const Case cases[] = {
        {"a chunk fails", PaqChunkEnd::Failed, 0, false, 0},
        {"a chunk runs out of memory", PaqChunkEnd::NoMemory, 0, true, 0},
        {"a chunk times out", PaqChunkEnd::TimedOut, 0, false, 1},
        {"a reply one byte long", PaqChunkEnd::Ok, 1, false, 0},
        {"a reply one byte short", PaqChunkEnd::Ok, -1, false, 0},
    };
    for (const Case& c : cases) {
        FakeWorker worker;
        worker.targetRaw = 524285;
        worker.targetEnd = c.end;
        worker.replyDelta = c.replyDelta;
        // The timeout counter is shared by the whole process, so only its growth during this call
        // can be compared.
        const std::uint32_t timeoutsBefore = paqDecodeTimeouts.load();
        DecodeBuffer out;
        // Starts as the opposite of the expected answer, so a decoder that never set the flag
        // would be caught.
        bool outOfMemory = !c.outOfMemory;
        EXPECT_FALSE(decodePaqStream(block.data(), block.size(), input.size(), out, &outOfMemory, worker.runner()))
            << c.name;
        EXPECT_EQ(outOfMemory, c.outOfMemory) << c.name;
        EXPECT_EQ(paqDecodeTimeouts.load() - timeoutsBefore, c.timeouts) << c.name;
    }
    FakeWorker worker;
    DecodeBuffer out;
    bool outOfMemory = true;
    // With its last byte missing the block is rejected before a worker is called, and the flag is
    // cleared although memory was not the trouble.
    EXPECT_FALSE(decodePaqStream(block.data(), block.size() - 1, input.size(), out, &outOfMemory, worker.runner()));
    EXPECT_FALSE(outOfMemory);
    EXPECT_EQ(worker.calls.load(), 0) << "a damaged block starts no child";
}

// Three chunks of 12,282,880 plain bytes: (3 + 3 x 2,399) / 2 = 3,600 s.
// The coded chunks are stand-ins of 5 bytes; the worker replies zeros.
TEST(PaqStream, DecodeTimeLimit)
{
    // The limit is inclusive: exactly 3,600 seconds still decodes. One extra byte adds 1/10,240 of
    // a second and must be refused.
    for (std::uint64_t extra : {0, 1}) {
        const std::uint64_t piece = 2399 * 5120;
        SegmentPlan plan;
        // The middle piece is text and is coded last. Text has the same rate as plain data, 5,120
        // bytes a second, so it leaves the sum unchanged.
        plan.pieces = {{0, 0, piece}, {1, 0, piece}, {0, 0, piece + extra}};
        plan.offsets = {0, piece, 2 * piece};
        plan.order = {0, 2, 1};
        plan.chunkCounts = {1, 1, 1};
        Bytes block;
        ASSERT_TRUE(writePaqBlock(block, 1, 3 * piece + extra, plan, {Bytes(5, 1), Bytes(5, 2), Bytes(5, 3)}));
        double seconds = 0;
        ASSERT_TRUE(probePaqUnpackTime(block.data(), block.size(), 3 * piece + extra, &seconds));
        EXPECT_EQ(seconds > 3600, extra == 1);
        std::atomic<int> calls{0};
        // Ignores the coded bytes and replies with rawBytes zeros, which is enough to complete the
        // chunk; the contents are not compared.
        auto zeros = [&](const PaqChunkRequest& request, PaqReplySink& reply) {
            ++calls;
            const Bytes data(request.rawBytes, 0);
            return reply.write(data.data(), data.size()) ? PaqChunkEnd::Ok : PaqChunkEnd::Failed;
        };
        DecodeBuffer out;
        bool outOfMemory = true;
        EXPECT_EQ(decodePaqStream(block.data(), block.size(), 3 * piece + extra, out, &outOfMemory, zeros), extra == 0);
        EXPECT_FALSE(outOfMemory);
        // A block over the limit is turned away before its first chunk starts, not stopped part of
        // the way.
        EXPECT_EQ(calls.load(), extra == 0 ? 3 : 0);
    }
}

// Adds up reported work under a lock, since chunks on different threads may report at the same
// moment.
struct RecordingWork : ProgressWorkSink {
    std::mutex mutex;
    double units = 0;
    void addWork(double amount) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        units += amount;
    }
};

// A chunk reports (its rate sum + 1) x 0.5 x 1.3. Added over all chunks, this is 1.3 times the
// block's probed seconds, which count one second per chunk plus the rate sums, halved.
TEST(PaqStream, DecodeProgressIsTheBlocksSecondsWeighted)
{
    const std::vector<StreamSegment> segments =
        paqtest::segs({{1, 0, 300000}, {4, 300, 600000}, {0, 0, 3000}, {3, 3000, 600000}});
    const Bytes input = streamBytes(1503000, 6);
    const Bytes block = paqtest::fakeBlock(input, segments);
    ParsedPaqBlock parsed;
    ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), input.size(), parsed));
    ASSERT_GT(parsed.plan.chunkCounts.size(), 1u);
    RecordingWork work;
    bool ok = false;
    {
        // The sink is installed for this block only, so it is gone again before the total is read
        // and before work is destroyed.
        const ScopedOverride progress(setProgressWorkSink, static_cast<ProgressWorkSink*>(&work));
        FakeWorker worker;
        DecodeBuffer out;
        bool outOfMemory = false;
        ok = decodePaqStream(block.data(), block.size(), input.size(), out, &outOfMemory, worker.runner());
    }
    ASSERT_TRUE(ok);
    // The LZMA2 decode of the table reports its own few bytes of work too.
    EXPECT_NEAR(work.units, 1.3 * parsed.seconds, 1e-3);
}

TEST(PaqStream, ChunkRunsReportFailures)
{
    bool noThread = false;
    // With no chunks the result is true and the callback, which would fail, has no say.
    EXPECT_TRUE(runPaqChunks(0, [](std::size_t) { return false; }, &noThread));
    std::atomic<int> runs{0};
    EXPECT_TRUE(runPaqChunks(100, [&](std::size_t) { return ++runs > 0; }, &noThread));
    EXPECT_EQ(runs.load(), 100);
    // One failing chunk out of a hundred is enough to fail the run.
    EXPECT_FALSE(runPaqChunks(100, [](std::size_t k) { return k != 37; }, &noThread));
    // An exception from a chunk must not leave the call; it counts as a failed chunk.
    EXPECT_FALSE(runPaqChunks(
        5, [](std::size_t k) -> bool { throw std::runtime_error(std::to_string(k)); }, &noThread));
    // Failures and exceptions in the chunks leave this flag alone, so a caller can tell them from
    // the condition it stands for.
    EXPECT_FALSE(noThread);
}

TEST(PaqChunk, MemoryNeedByKindsAndData)
{
    // A 1 MiB plain encode chunk at level 1.
    SegmentPlan plan;
    plan.pieces = {{0, 0, MiB}};
    plan.offsets = {0};
    plan.order = {0};
    plan.chunkCounts = {1};
    // The terms are the coder unit at level 1, the models for plain data, four times the raw MiB,
    // twice a sixteenth of it, and a fixed part.
    const std::uint64_t plainNeed = 15728640ull + 629145600 + 4194304 + 131072 + 67239936;
    EXPECT_EQ(paqChunkMemoryNeed(plan, 0, 1, 1, false, 0), plainNeed);
    EXPECT_EQ(plainNeed, 716439552u);
    // The limit for the child is a quarter above the need: 716,439,552 + 179,109,888.
    EXPECT_EQ(paqChildMemoryLimit(plainNeed), 895549440u);
    // A decode chunk of 1 MiB of 24-bit image coded into 400 KiB.
    plan.pieces = {{4, 300, MiB + 124}};
    // Decoding counts the actual coded size, here 409,600, where encoding has to count the largest
    // reply it would accept.
    EXPECT_EQ(paqChunkMemoryNeed(plan, 0, 1, 1, true, 409600),
              15728640ull + 419430400 + 272629760 + 2 * (409600 + MiB + 124 + 33554432));
    // Models by the kinds present; text alone counts for neither.
    struct Case {
        std::vector<PaqSegment> pieces;
        std::uint64_t models;
    };
    // Each row is a base of 419,430,400 plus additions: 209,715,200 if plain data is present,
    // 272,629,760 for kinds 2 and 3, and 272,629,760 for kinds 4 and 5. The last row takes all of
    // them. An addition is made once, however many pieces need it.
    const Case cases[] = {
        {{{1, 0, 100}}, 419430400},
        {{{1, 0, 100}, {0, 0, 100}}, 629145600},
        {{{3, 10, 100}}, 692060160},
        {{{2, 10, 100}, {0, 0, 100}}, 901775360},
        {{{5, 4, 100}}, 419430400 + 272629760},
        {{{5, 4, 100}, {2, 1, 100}, {0, 0, 100}}, 901775360 + 272629760},
    };
    for (const Case& c : cases) {
        plan.pieces = c.pieces;
        plan.order.clear();
        std::uint64_t raw = 0;
        for (std::uint32_t i = 0; i < c.pieces.size(); ++i) {
            plan.order.push_back(i);
            raw += c.pieces[i].length;
        }
        // This is the decode sum with the reply capacity as coded size: 2 x (raw + (raw + raw / 16
        // + 65,536) + 33,554,432). The constants together make 67,239,936.
        const std::uint64_t data = 4 * raw + 2 * (raw / 16) + 67239936;
        EXPECT_EQ(paqChunkMemoryNeed(plan, 0, plan.order.size(), 1, false, 0), 15728640 + c.models + data);
        // The coder unit doubles with each level.
        EXPECT_EQ(paqChunkMemoryNeed(plan, 0, plan.order.size(), 3, false, 0), 4 * 15728640 + c.models + data);
    }
}

// The planner puts both plain pieces before the text, so the coding order is pieces 0, 2, 1 and
// differs from the stream order.
TEST(PaqChunk, RequestOfAChunkInCodingOrder)
{
    const Bytes input = streamBytes(60, 8);
    SegmentPlan plan;
    planSegments(plan, 60, paqtest::segs({{0, 0, 10}, {1, 0, 20}, {0, 0, 30}}));
    const PaqChunkRequest encode = paqChunkRequest(plan, 0, 3, 2, input.data(), {}, false);
    EXPECT_FALSE(encode.decode);
    EXPECT_EQ(encode.level, 2);
    Bytes records;
    appendPaqSegmentRecord(records, {0, 0, 10});
    appendPaqSegmentRecord(records, {0, 0, 30});
    appendPaqSegmentRecord(records, {1, 0, 20});
    EXPECT_EQ(encode.records, records);
    ASSERT_EQ(encode.parts.size(), 3u);
    // The parts point into the input itself instead of a copy, so the input must stay alive and
    // unmoved as long as the request is used.
    EXPECT_EQ(encode.parts[0].data(), input.data());
    EXPECT_EQ(encode.parts[1].data(), input.data() + 30);
    EXPECT_EQ(encode.parts[2].data(), input.data() + 10);
    EXPECT_EQ(encode.rawBytes, 60u);
    // The request carries the full rate sum, without the halving and the starting second that a
    // block's estimate has.
    EXPECT_DOUBLE_EQ(encode.seconds, 60.0 / 5120);
    EXPECT_EQ(encode.memoryNeed, paqChunkMemoryNeed(plan, 0, 3, 2, false, 0));

    const Bytes payload(9, 1);
    // For decoding no input is needed: the payload is the single part, and its 9 bytes enter the
    // memory need. The records are the same as for encoding.
    const PaqChunkRequest decode = paqChunkRequest(plan, 0, 3, 2, nullptr, payload, true);
    EXPECT_EQ(decode.records, records);
    ASSERT_EQ(decode.parts.size(), 1u);
    EXPECT_EQ(decode.parts[0].data(), payload.data());
    EXPECT_EQ(decode.parts[0].size(), 9u);
    EXPECT_EQ(decode.memoryNeed, paqChunkMemoryNeed(plan, 0, 3, 2, true, 9));
}

TEST(PaqReplySinks, CapacityAndScatter)
{
    VecSink vec(10);
    const Bytes data = streamBytes(11, 1);
    // Writes of 4 and 6 bytes fill the sink exactly. The next byte is refused and leaves what was
    // stored untouched.
    EXPECT_TRUE(vec.write(data.data(), 4));
    EXPECT_TRUE(vec.write(data.data() + 4, 6));
    EXPECT_FALSE(vec.write(data.data() + 10, 1));
    EXPECT_EQ(vec.bytes(), Bytes(data.begin(), data.begin() + 10));

    // Pieces 0..2 at offsets 0, 3, 5; a chunk coding pieces 2 then 0.
    SegmentPlan plan;
    plan.pieces = {{0, 0, 3}, {1, 0, 2}, {0, 0, 4}};
    plan.offsets = {0, 3, 5};
    plan.order = {1, 2, 0};
    Bytes out(9, 0xEE);
    // Positions 1 and 2 of the order select piece 2, which goes to offsets 5 to 8, and then piece
    // 0, at offsets 0 to 2. Offsets 3 and 4 belong to piece 1 in another chunk and must keep their
    // 0xEE.
    ScatterSink scatter(out.data(), plan, 1, 3);
    const Bytes reply{1, 2, 3, 4, 5, 6, 7};
    EXPECT_TRUE(scatter.write(reply.data(), 2));
    EXPECT_FALSE(scatter.complete());
    // The first write stopped inside piece 2, so this one has to finish that piece and carry on at
    // the start of piece 0.
    EXPECT_TRUE(scatter.write(reply.data() + 2, 5));
    EXPECT_TRUE(scatter.complete());
    EXPECT_EQ(out, (Bytes{5, 6, 7, 0xEE, 0xEE, 1, 2, 3, 4}));
    EXPECT_FALSE(scatter.write(reply.data(), 1)) << "a byte more than the chunk holds";
    // An empty write is accepted even when the chunk is full and a write has just been refused.
    EXPECT_TRUE(scatter.write(reply.data(), 0));
}

} // namespace
} // namespace dova
