/*
 * Checks the Normal side of the coding scheduler. The first tests call the functions that size
 * jobs, threads, blocks and memory directly; the rest run codeStreams on small layouts with the
 * fixture's fake coders. A run turns each non-empty or shared stream into a table row with id, raw
 * size, digest, coder and payload, then frees the stream bytes, so tests copy what they want to
 * compare beforehand. Failures and stops are scripted through FakeCoders and the log's stop flag.
 */
#include "coding_scheduler_fakes.h"

#include "coders/lzma2_backend.h"
#include "util/sha256.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

constexpr std::uint64_t kGiB = 1073741824;
// 256 MiB, the block size that the parallel block counts below are worked out in.
constexpr std::uint64_t kBlock = 268435456;

// Compared with whole log lines. The two texts differ just in the dictionary that finally worked,
// which lets a test tell how far the fallback went.
const std::wstring kNote64 = L"Note: not enough memory for the full 256 MB dictionary on one part; it was packed "
                             L"with 64 MB instead (archive slightly larger).";
const std::wstring kNote16 = L"Note: not enough memory for the full 256 MB dictionary on one part; it was packed "
                             L"with 16 MB instead (archive slightly larger).";

} // namespace

// The argument is clamped to 1..3, so even 0 gives one job.
TEST(CodingThreads, NormalJobsAreOneToThree)
{
    EXPECT_EQ(normalJobCount(0), 1u);
    EXPECT_EQ(normalJobCount(1), 1u);
    EXPECT_EQ(normalJobCount(2), 2u);
    EXPECT_EQ(normalJobCount(3), 3u);
    EXPECT_EQ(normalJobCount(17), 3u);
}

// Threads are divided by jobs, rounded down and clamped to 2..16: 12 / 3 = 4, 5 / 3 = 1 is raised
// to 2, and 64 / 1 is cut to 16. Small machines may therefore run more threads than were asked
// for.
TEST(CodingThreads, EachJobGetsTwoToSixteenThreads)
{
    EXPECT_EQ(lzma2JobThreads(8, 1), 8u);
    EXPECT_EQ(lzma2JobThreads(32, 2), 16u);
    EXPECT_EQ(lzma2JobThreads(64, 1), 16u);
    EXPECT_EQ(lzma2JobThreads(12, 3), 4u);
    EXPECT_EQ(lzma2JobThreads(5, 3), 2u);
    EXPECT_EQ(lzma2JobThreads(1, 1), 2u);
    EXPECT_EQ(lzma2JobThreads(0, 3), 2u);
}

// The result is the smallest of three limits, but at least 1: half the threads, since a block
// takes two, the number of blocks in the stream, and how many times the memory of one pair fits.
TEST(CodingThreads, ParallelBlocksFollowThreadsBlocksAndMemory)
{
    const std::uint64_t plenty = 1000 * kGiB;
    EXPECT_EQ(lzma2ParallelBlocks(8, 4 * kBlock, plenty), 4u);     // 8 encoder threads
    EXPECT_EQ(lzma2ParallelBlocks(8, 10000000, plenty), 1u);       // one block: 2 threads
    // One byte more starts a fifth block, but 8 threads still serve just four.
    EXPECT_EQ(lzma2ParallelBlocks(8, 4 * kBlock + 1, plenty), 4u);
    EXPECT_EQ(lzma2ParallelBlocks(16, 8 * kBlock, plenty), 8u);
    EXPECT_EQ(lzma2ParallelBlocks(16, 3 * kBlock, plenty), 3u);
    // Three threads make one full pair; the odd one does not count.
    EXPECT_EQ(lzma2ParallelBlocks(3, 8 * kBlock, plenty), 1u);
    EXPECT_EQ(lzma2ParallelBlocks(2, 8 * kBlock, plenty), 1u);
    EXPECT_EQ(lzma2ParallelBlocks(8, 0, plenty), 1u);

    // The memory one block's pair of threads needs for a stream of this size. With 8 threads and 4
    // blocks the other limits are both 4, so just the memory decides in the lines below.
    const std::uint64_t pair = lzma2EncodeMemory(4 * kBlock);
    EXPECT_EQ(lzma2ParallelBlocks(8, 4 * kBlock, 2 * pair), 2u);
    // A spare byte does not buy another pair: the division rounds down.
    EXPECT_EQ(lzma2ParallelBlocks(8, 4 * kBlock, 2 * pair + 1), 2u);
    EXPECT_EQ(lzma2ParallelBlocks(8, 4 * kBlock, 4 * pair), 4u);
    // Smaller than one pair's need: still one block; the gate lets it pass alone.
    EXPECT_EQ(lzma2ParallelBlocks(8, 4 * kBlock, pair / 2), 1u);
}

// Best mode gives up 3 GiB of the three quarters, and no result drops below 1 GiB. With 8 GiB free
// that is 6 GiB, or 3 GiB for Best; with 5 GiB free, 3.75 - 3 = 0.75 GiB is raised to the floor.
TEST(CodingMemoryBudget, ThreeQuartersOfFreeMemoryLessTheBestReserve)
{
    struct Case {
        std::uint64_t available;
        std::uint64_t total;
        bool best;
        std::uint64_t expected;
    };
    // The last row fixes the order of the arithmetic. Dividing first drops the 3 odd bytes and
    // gives exactly 7.5 GiB, where multiplying first would give 2 bytes more.
    const Case cases[] = {
        {8 * kGiB, 16 * kGiB, false, 6 * kGiB},
        {8 * kGiB, 16 * kGiB, true, 3 * kGiB},
        {0, 0, false, 3 * kGiB},       // status unknown
        {0, 0, true, kGiB},            // 3 GiB less 3 GiB, raised to the floor
        {kGiB, 4 * kGiB, false, kGiB}, // 768 MiB raised to the floor
        {5 * kGiB, 8 * kGiB, true, kGiB},
        {10 * kGiB + 3, 16 * kGiB, false, (10 * kGiB + 3) / 4 * 3},
    };
    for (const Case& c : cases) {
        MemoryStatus status;
        status.availablePhysical = c.available;
        status.totalPhysical = c.total;
        EXPECT_EQ(codingMemoryBudgetFor(status, c.best), c.expected) << c.available << " " << c.best;
    }
    // No status is passed in, so the result depends on the machine and just the floor and the
    // order of the two modes can be checked.
    EXPECT_GE(codingMemoryBudget(true), kGiB);
    EXPECT_GE(codingMemoryBudget(false), codingMemoryBudget(true));
}

TEST(WorkerThreadCount, IsAtLeastOne)
{
    EXPECT_GE(workerThreadCount(), 1u);
}

TEST(JoinThreads, JoinsAndEmpties)
{
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&ran] { ++ran; });
    // A default-constructed thread is not joinable, and join on it would throw, so joinThreads has
    // to skip it.
    threads.emplace_back();
    joinThreads(threads);
    EXPECT_TRUE(threads.empty());
    EXPECT_EQ(ran.load(), 3);
}

TEST_F(CodingSchedulerTest, EmptyLayoutListCodesNothing)
{
    EXPECT_TRUE(codeStreams({}, 4, log, 0.4, 0.9));
    EXPECT_TRUE(FakeCoders::normalCalls().empty());
}

// Even with useBest set, a layout with no rows is a success and logs no note.
TEST_F(CodingSchedulerTest, LayoutWithoutStreamsGetsAnEmptyTable)
{
    StreamSet set;
    set.useBest = 1;
    EXPECT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
    EXPECT_TRUE(set.tableIds.empty());
    EXPECT_TRUE(set.tablePayloads.empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CodingSchedulerTest, EveryNonEmptyStreamGetsARowInIdOrder)
{
    // The streams are added out of order on purpose: BinOther goes in first but must come last in
    // the table.
    StreamSet first;
    StreamSet second;
    appendToStream(first, BinOther, markedBytes(100, 'o'), SegmentKind::Plain, 0);
    appendToStream(first, Meta, markedBytes(3000, 'm'), SegmentKind::Plain, 0);
    appendToStream(first, Text, markedBytes(50, 't'), SegmentKind::Text, 0);
    appendToStream(second, Other, markedBytes(700, 'x'), SegmentKind::Plain, 0);
    // Saved for the digest and payload checks, because the run empties the stream.
    const Bytes meta = first.streams[Meta];

    ASSERT_TRUE(codeStreams({&first, &second}, 4, log, 0.4, 0.9));

    EXPECT_EQ(first.tableIds, (std::vector<std::uint8_t>{Meta, Text, BinOther}));
    EXPECT_EQ(second.tableIds, (std::vector<std::uint8_t>{Other}));
    EXPECT_EQ(first.tableRawSizes, (std::vector<std::uint64_t>{3000, 50, 100}));
    EXPECT_EQ(first.tableDigests[0], sha256(meta));
    EXPECT_EQ(first.tablePayloads[0], FakeCoders::normalPayload(meta));
    EXPECT_EQ(second.tablePayloads[0], FakeCoders::normalPayload(markedBytes(700, 'x')));
    EXPECT_EQ(first.tableCoders, (std::vector<CoderId>(3, CoderId::Normal)));
    for (const StreamSet* set : {&first, &second}) {
        // The fallback list runs parallel to the table, one slot for each row, and by the end all
        // slots are empty.
        ASSERT_EQ(set->tableFallbackPayloads.size(), set->tableIds.size());
        for (const Bytes& normal : set->tableFallbackPayloads)
            EXPECT_TRUE(normal.empty());
        // Stream bytes are freed once coded.
        for (std::size_t id = 0; id < kStreamCount; ++id) {
            EXPECT_TRUE(set->streams[id].empty());
            EXPECT_TRUE(set->segments[id].empty());
        }
    }
    // Largest first; every call with the configured dictionary.
    const auto calls = FakeCoders::normalCalls();
    // Four streams over two layouts make four encoder calls, so no stream was coded twice or
    // retried.
    ASSERT_EQ(calls.size(), 4u);
    for (const EncodeCall& call : calls)
        EXPECT_EQ(call.dictionary, kLzma2DictionarySize);
}

TEST_F(CodingSchedulerTest, SmallStreamsGetTwoEncoderThreads)
{
    // 1000 bytes are a single block, which two threads serve, so a larger thread count must not be
    // passed on; with 1 thread the minimum of 2 applies.
    for (unsigned threads : {1u, 8u, 32u}) {
        FakeCoders::reset();
        StreamSet set;
        appendToStream(set, Other, markedBytes(1000, 'a'), SegmentKind::Plain, 0);
        appendToStream(set, Text, markedBytes(1000, 'b'), SegmentKind::Text, 0);
        ASSERT_TRUE(codeStreams({&set}, threads, log, 0.4, 0.9));
        for (const EncodeCall& call : FakeCoders::normalCalls())
            EXPECT_EQ(call.threads, 2u) << threads;
    }
}

TEST_F(CodingSchedulerTest, SharedStreamIsCopiedFromItsOwner)
{
    StreamSet owner;
    appendToStream(owner, Other, markedBytes(400, 'p'), SegmentKind::Plain, 0);
    appendToStream(owner, PodMeta, markedBytes(300, 'q'), SegmentKind::Plain, 0);
    const Bytes pod = owner.streams[PodMeta];

    StreamSet sharer;
    appendToStream(sharer, Text, markedBytes(20, 't'), SegmentKind::Text, 0);
    sharer.shares[PodMeta] = {&owner, 1}; // PodMeta is the owner's second row

    ASSERT_TRUE(codeStreams({&owner, &sharer}, 4, log, 0.4, 0.9));

    // The owner has the shared stream in row 1, and so does the sharer, but for its own reason:
    // Text comes before PodMeta by id.
    ASSERT_EQ(sharer.tableIds, (std::vector<std::uint8_t>{Text, PodMeta}));
    EXPECT_EQ(sharer.tablePayloads[1], FakeCoders::normalPayload(pod));
    EXPECT_EQ(sharer.tableDigests[1], sha256(pod));
    EXPECT_EQ(sharer.tableRawSizes[1], 300u);
    EXPECT_EQ(sharer.tableCoders[1], CoderId::Normal);
    EXPECT_EQ(owner.tablePayloads[1], sharer.tablePayloads[1]);
    // Coded once only.
    std::size_t podCalls = 0;
    // The comparison adds 1 for each call on the shared stream and 0 for the others.
    for (const EncodeCall& call : FakeCoders::normalCalls())
        podCalls += call.marker == 'q';
    EXPECT_EQ(podCalls, 1u);
}

TEST_F(CodingSchedulerTest, ShareThatNamesNoOwnerRowFails)
{
    StreamSet owner;
    appendToStream(owner, Other, markedBytes(40, 'p'), SegmentKind::Plain, 0);
    StreamSet sharer;
    // The owner has one row, so row 5 does not exist. The whole run has to fail, although the
    // owner's own stream is valid.
    sharer.shares[Other] = {&owner, 5};
    EXPECT_FALSE(codeStreams({&owner, &sharer}, 4, log, 0.4, 0.9));
}

TEST_F(CodingSchedulerTest, MemoryFailureFallsBackToSmallerDictionaries)
{
    StreamSet set;
    appendToStream(set, Meta, markedBytes(500, 'a'), SegmentKind::Plain, 0);
    appendToStream(set, Text, markedBytes(400, 'b'), SegmentKind::Text, 0);
    appendToStream(set, Other, markedBytes(300, 'c'), SegmentKind::Plain, 0);
    // 'a' fails once and succeeds with 64 MiB; 'b' fails twice and succeeds with 16 MiB; 'c' works
    // at the first try.
    FakeCoders::failNormal('a', kLzma2DictionarySize);
    FakeCoders::failNormal('b', kLzma2DictionarySize);
    FakeCoders::failNormal('b', 64 * kMiB);

    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));

    EXPECT_EQ(log.count(kNote64), 1u);
    EXPECT_EQ(log.count(kNote16), 1u);
    // One note per stream that fell back, naming the size that worked: 'b' does not also log the
    // 64 MB step it failed at.
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(set.tableCoders, (std::vector<CoderId>(3, CoderId::Normal)));
    // The fake payload does not depend on the dictionary, so a fallback must give the same bytes
    // as a first success would.
    EXPECT_EQ(set.tablePayloads[0], FakeCoders::normalPayload(markedBytes(500, 'a')));
    EXPECT_EQ(set.tablePayloads[1], FakeCoders::normalPayload(markedBytes(400, 'b')));

    // Streams are coded on several threads, so the calls are filtered by marker; within one stream
    // the tries keep their order, full size first.
    std::vector<std::uint64_t> dictionariesOfA;
    for (const EncodeCall& call : FakeCoders::normalCalls()) {
        if (call.marker == 'a')
            dictionariesOfA.push_back(call.dictionary);
    }
    EXPECT_EQ(dictionariesOfA, (std::vector<std::uint64_t>{kLzma2DictionarySize, 64 * kMiB}));
}

TEST_F(CodingSchedulerTest, StreamThatFailsEveryDictionaryFailsTheRun)
{
    StreamSet set;
    appendToStream(set, Meta, markedBytes(500, 'a'), SegmentKind::Plain, 0);
    appendToStream(set, Text, markedBytes(400, 'b'), SegmentKind::Text, 0);
    // These are all the sizes the scheduler tries, largest to smallest. After 16 MiB there is
    // nothing left, and one lost stream fails the run even though 'b' can be coded.
    for (std::uint64_t dictionary : {kLzma2DictionarySize, 64 * kMiB, 16 * kMiB})
        FakeCoders::failNormal('a', dictionary);
    EXPECT_FALSE(codeStreams({&set}, 4, log, 0.4, 0.9));
    // A note says that a part was packed with less, so it must not appear when that part was not
    // packed at all.
    EXPECT_EQ(log.count(kNote64) + log.count(kNote16), 0u);
}

TEST_F(CodingSchedulerTest, RealEncoderFailureTakesTheRealFallback)
{
    // The Normal coder itself declines; the scheduler's 64 MiB try runs the
    // real LZMA2 encoder.
    struct DecliningNormal : Backend {
        CoderId id() const override { return CoderId::Normal; }
        void encode(Bytes& out, const Bytes&, const std::vector<StreamSegment>&, unsigned) override { out.clear(); }
        bool decode(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&) override { return false; }
    } declining;
    // Lifts the fake encoder that SetUp installed, so the scheduler goes to the Normal backend,
    // which is replaced below. The fake is back when the test body ends.
    const ScopedOverride builtInEncoder(setNormalEncoderOverride, NormalEncoder{nullptr});
    StreamSet set;
    appendToStream(set, Text, markedBytes(5000, 'z'), SegmentKind::Text, 0);
    bool ok = false;
    {
        // Confined to the inner block: the decode further down needs the real Normal backend, and
        // this one refuses every decode. That is also why ok is declared outside.
        const ScopedOverride normal([](Backend* backend) { return setBackendOverride(CoderId::Normal, backend); },
                                    &declining);
        ok = codeStreams({&set}, 2, log, 0.4, 0.9);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{kNote64});
    ASSERT_EQ(set.tablePayloads.size(), 1u);
    EXPECT_FALSE(set.tablePayloads[0].empty());
    DecodeBuffer decoded;
    // The decoder is told the raw size, 5000, and gets the payload from the table, so the fallback
    // output must be readable by the ordinary Normal decoder.
    ASSERT_TRUE(backendFor(CoderId::Normal)->decode(set.tablePayloads[0].data(), set.tablePayloads[0].size(), 5000, decoded));
    EXPECT_EQ(Bytes(decoded.data.get(), decoded.data.get() + 5000), markedBytes(5000, 'z'));
}

TEST_F(CodingSchedulerTest, StopBeforeCodingFailsTheRun)
{
    StreamSet set;
    set.useBest = 1;
    appendToStream(set, Text, markedBytes(500, 'a'), SegmentKind::Text, 0);
    addImage(set, TgaPix, 300, 100, 'i');
    // Raised before the run, so neither the Normal nor the image coder may be called at all.
    log.stop = true;
    EXPECT_FALSE(codeStreams({&set}, 4, log, 0.4, 0.9));
    EXPECT_TRUE(FakeCoders::normalCalls().empty());
    EXPECT_TRUE(img.calls().empty());
}

TEST_F(CodingSchedulerTest, StopDuringEncodingFailsTheRunWithoutANote)
{
    StreamSet set;
    // Marker id + 1 ties each call to its stream, and the sizes 1000 - id differ from one stream
    // to the next.
    for (std::uint8_t id : {Meta, Text, Other, BinOps, BinVerts, BinUvs})
        appendToStream(set, id, markedBytes(1000 - id, id + 1), SegmentKind::Plain, 0);
    // Coding the Text stream raises the same flag that the log reports a stop with, so the stop
    // comes up in the middle of the run.
    FakeCoders::stopAt(Text + 1, &log.stop);
    EXPECT_FALSE(codeStreams({&set}, 4, log, 0.4, 0.9));
    // After the stop each encode returns an empty result, just like a memory failure. It must not
    // be taken for one, or a dictionary note would be logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CodingSchedulerTest, StopDuringTheBestPhaseFailsTheRun)
{
    StreamSet set;
    set.useBest = 1;
    appendToStream(set, Text, markedBytes(500, 't'), SegmentKind::Text, 0);
    // The stop comes from inside the PAQ coder, when Normal payloads already exist. Its output of
    // 250 bytes for 500 would win, but a stopped run must fail anyway.
    paq.respond = [this](const Bytes& input) {
        log.stop = true;
        return Bytes(input.size() / 2, 1);
    };
    EXPECT_FALSE(codeStreams({&set}, 4, log, 0.4, 0.9));
}

TEST_F(CodingSchedulerTest, ProgressRunsOverTheGivenRange)
{
    StreamSet set;
    for (std::uint8_t id : {Meta, Text, Other, BinOps, BinVerts})
        appendToStream(set, id, markedBytes(100 + id, id), SegmentKind::Plain, 0);
    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
    const auto values = log.fractions();
    ASSERT_EQ(values.size(), 5u);
    // A report follows a finished task, so the start value 0.4 itself is not among them.
    for (double value : values) {
        EXPECT_GT(value, 0.4);
        EXPECT_LE(value, 0.9);
    }
    // Uses the maximum and not the last value, because threads may report out of order.
    EXPECT_DOUBLE_EQ(*std::max_element(values.begin(), values.end()), 0.9);
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    // Each of the five tasks moves the progress by a fifth of the 0.5 range, whatever its size:
    // 0.5, 0.6, 0.7, 0.8, 0.9.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        EXPECT_NEAR(sorted[i], 0.4 + 0.5 * static_cast<double>(i + 1) / 5.0, 1e-12);
}

} // namespace dova
