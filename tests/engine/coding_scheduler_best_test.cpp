// The Best side of the coding scheduler with fake image and PAQ coders.
#include "coding_scheduler_fakes.h"

#include "coders/best_budget.h"
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace dova {

namespace {

// The tests compare whole log lines with these two texts, so a change of wording in the scheduler
// has to be repeated here.
const std::wstring kFallbackNote = L"Note: the Best coder could not run on part of the input (not enough memory?); "
                                   L"that part was packed with the Normal coder.";
const std::wstring kUnpackTimeNote = L"Note: Best mode's coders would have asked more unpack time than allowed "
                                     L"for part of this archive; that part uses the Normal coder.";

// Call this before codeStreams, which empties both the streams and the segments that the cost is
// computed from.
double imageCost(const StreamSet& set, std::uint8_t id)
{
    return imgDecodeTime(set.segments[id], set.streams[id].size());
}

// An output that saves exactly `saving` bytes against the Normal payload.
std::function<Bytes(const Bytes&)> savingBytes(std::uint8_t marker, std::size_t saving, std::uint8_t fill)
{
    // Captures by value, because the function is stored in a backend and runs after savingBytes
    // has returned. Streams with another marker get size + 5 bytes, longer than the Normal payload
    // and so never taken, but not a refusal either.
    return [=](const Bytes& input) {
        if (input.empty() || input[0] != marker)
            return Bytes(input.size() + 5, 0xEE);
        // The Normal payload is size + 1 bytes, so 30000 input bytes with a saving of 10000 give
        // 20001. The saving must not exceed size + 1, or the unsigned length wraps.
        return Bytes(input.size() + 1 - saving, fill);
    };
}

} // namespace

TEST_F(CodingSchedulerTest, BestOutputNeedsToSave1024BytesPerUnpackSecond)
{
    for (bool enough : {true, false}) {
        SCOPED_TRACE(enough);
        FakeCoders::reset();
        // FakeCoders::reset does not touch the backends, so the image calls of the first round
        // have to be dropped here for the count of 1 below.
        img.forgetCalls();
        StreamSet set;
        set.useBest = 1;
        addImage(set, PngPix24, 300, 100, 'i');
        const double cost = imageCost(set, PngPix24);
        ASSERT_GT(cost, 0.0);
        const auto needed = static_cast<std::size_t>(std::ceil(1024.0 * cost));
        // Proves that needed is the exact threshold: one byte less falls short of 1024 bytes per
        // second of decode time, so the two rounds differ by a single byte.
        ASSERT_LT(static_cast<double>(needed - 1), 1024.0 * cost);
        img.respond = savingBytes('i', enough ? needed : needed - 1, 0x33);

        ASSERT_TRUE(codeStreams({&set}, 6, log, 0.4, 0.9));

        ASSERT_EQ(set.tableIds.size(), 1u);
        EXPECT_EQ(set.tableCoders[0], enough ? CoderId::Image : CoderId::Normal);
        // The stream is 300 x 100 = 30000 bytes and its Normal payload 30001. In the second round
        // the image output is shorter than that, yet it is dropped for saving too little.
        EXPECT_EQ(set.tablePayloads[0].size(), 30001 - (enough ? needed : 0));
        EXPECT_EQ(set.tableRawSizes[0], 30000u);
        // The Normal payload kept beside a Best one is released by the end of the run.
        EXPECT_TRUE(set.tableFallbackPayloads[0].empty());
        EXPECT_TRUE(log.lines().empty());
        // The image coder got the stream, its segments and the run's thread count.
        const auto calls = img.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].threads, 6u);
        ASSERT_EQ(calls[0].segments.size(), 1u);
        EXPECT_EQ(calls[0].segments[0].kind, SegmentKind::Rgb24);
        EXPECT_EQ(calls[0].segments[0].rowBytes, 300u);
    }
}

TEST_F(CodingSchedulerTest, OutputsNoShorterThanLzma2AreNotTaken)
{
    // 30001 ties with the Normal payload, 30002 is longer and 0 is a refusal. A tie goes to the
    // Normal coder.
    for (std::size_t length : {30001u, 30002u, 0u}) {
        FakeCoders::reset();
        StreamSet set;
        set.useBest = 1;
        addImage(set, PngPix24, 300, 100, 'i');
        img.respond = [length](const Bytes&) { return Bytes(length, 1); };
        FakeCoders::probeSeconds = 0.0;
        ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
        EXPECT_EQ(set.tableCoders[0], CoderId::Normal) << length;
        EXPECT_EQ(set.tablePayloads[0], FakeCoders::normalPayload(markedBytes(30000, 'i')));
    }
    // A declining image coder is not a PAQ fallback: no note.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(CodingSchedulerTest, ImageCandidateOverTheBudgetIsSkippedAndASmallerOneTaken)
{
    StreamSet set;
    set.useBest = 1;
    // The streams are 1228800, 1013760 and 399360 bytes. Once A is taken, B no longer fits into
    // the budget but C does, so the search has to go on past a candidate that is too dear.
    addImage(set, TgaPix, 3072, 400, 'A');
    addImage(set, PngPix24, 3072, 330, 'B');
    addImage(set, PngPix32, 3072, 130, 'C');
    const double a = imageCost(set, TgaPix);
    const double b = imageCost(set, PngPix24);
    const double c = imageCost(set, PngPix32);
    // The budget depends on the raw size of the whole layout, and must be worked out while the
    // streams still hold their bytes.
    std::uint64_t total = 0;
    for (const Bytes& stream : set.streams)
        total += stream.size();
    const double budget = unpackTimeBudget(total);
    // These three asserts check the set-up, not the scheduler. If the cost or budget formula
    // changes, they fail first and show that the row counts above need new values.
    ASSERT_LE(a, budget);
    ASSERT_GT(a + b, budget);
    ASSERT_LE(a + c, budget);

    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));

    // B is missing from the calls, so the budget is applied before encoding and not to finished
    // outputs.
    EXPECT_EQ(img.markers(), (std::set<std::uint8_t>{'A', 'C'}));
}

TEST_F(CodingSchedulerTest, StreamsAreFreedOnceNoTaskNeedsThem)
{
    StreamSet best;
    best.useBest = 1;
    addImage(best, TgaPix, 300, 10, 'i');
    appendToStream(best, Text, markedBytes(600, 't'), SegmentKind::Text, 0);
    // useBest is not set here, so the 'o' stream must not turn up among the PAQ coder's markers
    // below.
    StreamSet normal;
    appendToStream(normal, Other, markedBytes(600, 'o'), SegmentKind::Plain, 0);
    ASSERT_TRUE(codeStreams({&best, &normal}, 4, log, 0.4, 0.9));
    for (const StreamSet* set : {&best, &normal}) {
        for (std::size_t id = 0; id < kStreamCount; ++id) {
            EXPECT_TRUE(set->streams[id].empty()) << id;
            EXPECT_TRUE(set->segments[id].empty()) << id;
        }
    }
    // The PAQ coder still saw the streams after phase 1.
    EXPECT_EQ(paq.markers(), (std::set<std::uint8_t>{'i', 't'}));
    EXPECT_TRUE(img.markers().count('i'));
}

TEST_F(CodingSchedulerTest, PaqOutputIsJudgedAgainstWhatTheImageCoderLeft)
{
    StreamSet set;
    set.useBest = 1;
    addImage(set, TgaPix, 300, 100, 'i');
    appendToStream(set, Text, markedBytes(20000, 't'), SegmentKind::Text, 0);
    // Leaves 20001 bytes for the image stream. PAQ then offers 25001, better than the Normal 30001
    // but worse than what is already held. For the text it offers 5001 against 20001.
    img.respond = savingBytes('i', 10000, 0x31);
    // PAQ beats LZMA2 on the image stream, but not the image coder's output;
    // on the text stream it wins.
    paq.respond = [](const Bytes& input) {
        // Reading input[0] needs a non-empty input, which holds for both streams of this test.
        if (input[0] == 'i')
            return Bytes(input.size() + 1 - 5000, 0x32);
        return Bytes(input.size() + 1 - 15000, 0x34);
    };

    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));

    const int image = positionOf(set, TgaPix);
    const int text = positionOf(set, Text);
    EXPECT_EQ(set.tableCoders[image], CoderId::Image);
    EXPECT_EQ(set.tablePayloads[image], Bytes(30001 - 10000, 0x31));
    EXPECT_EQ(set.tableCoders[text], CoderId::Paq);
    EXPECT_EQ(set.tablePayloads[text], Bytes(20001 - 15000, 0x34));
    // An image result does not take the stream out of the PAQ phase; both streams are still tried.
    EXPECT_EQ(paq.markers(), (std::set<std::uint8_t>{'i', 't'}));
}

TEST_F(CodingSchedulerTest, BetterPaqOutputReplacesTheImageCoders)
{
    StreamSet set;
    set.useBest = 1;
    addImage(set, TgaPix, 300, 100, 'i');
    // The image coder leaves 25001 bytes and PAQ 18001, so the later and shorter output replaces
    // the earlier one.
    img.respond = savingBytes('i', 5000, 0x31);
    paq.respond = savingBytes('i', 12000, 0x32);
    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
    EXPECT_EQ(set.tableCoders[0], CoderId::Paq);
    EXPECT_EQ(set.tablePayloads[0], Bytes(30001 - 12000, 0x32));
}

TEST_F(CodingSchedulerTest, DecliningPaqTasksGiveOneFallbackNotePerRun)
{
    StreamSet set;
    set.useBest = 1;
    appendToStream(set, Text, markedBytes(2000, 't'), SegmentKind::Text, 0);
    appendToStream(set, Other, markedBytes(2000, 'o'), SegmentKind::Plain, 0);
    appendToStream(set, Meta, markedBytes(2000, 'm'), SegmentKind::Plain, 0);
    // An empty output is a refusal. Three of them must still lead to one note, since it is given
    // per run and not per stream.
    paq.respond = [](const Bytes&) { return Bytes(); };
    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
    EXPECT_EQ(paq.calls().size(), 3u);
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{kFallbackNote});
    EXPECT_EQ(set.tableCoders, (std::vector<CoderId>(3, CoderId::Normal)));
}

TEST_F(CodingSchedulerTest, ThrowingBestCodersAreIgnored)
{
    StreamSet set;
    set.useBest = 1;
    addImage(set, TgaPix, 300, 100, 'i');
    // The return type has to be written out: a lambda that only throws would be deduced as void
    // and not fit respond.
    img.respond = [](const Bytes&) -> Bytes { throw std::runtime_error("image coder"); };
    paq.respond = [](const Bytes&) -> Bytes { throw std::bad_alloc(); };
    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
    EXPECT_EQ(set.tableCoders[0], CoderId::Normal);
    // The one note comes from the PAQ failure; an image coder that fails stays silent. Neither
    // exception may reach the caller or fail the run, because the Normal payload is there to use.
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{kFallbackNote});
}

TEST_F(CodingSchedulerTest, FailingProbeSendsTheLayoutBackToLzma2WithOneNote)
{
    StreamSet set;
    set.useBest = 1;
    addImage(set, TgaPix, 300, 100, 'i');
    appendToStream(set, Text, markedBytes(20000, 't'), SegmentKind::Text, 0);
    appendToStream(set, Other, markedBytes(500, 'o'), SegmentKind::Plain, 0);
    // Before the check the layout holds an Image row of 20001 bytes, a Paq row of 5001 and a
    // Normal row for the 500 bytes of 'o'. The failed probe has to undo the first two.
    img.respond = savingBytes('i', 10000, 0x31);
    paq.respond = savingBytes('t', 15000, 0x34);
    FakeCoders::probeOk = false;

    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));

    // A probe that cannot give a time is treated like one over the limit and logs the same note,
    // once for the layout rather than once for each row.
    EXPECT_EQ(log.lines(), std::vector<std::wstring>{kUnpackTimeNote});
    EXPECT_EQ(set.tableCoders, (std::vector<CoderId>(3, CoderId::Normal)));
    EXPECT_EQ(set.tablePayloads[positionOf(set, TgaPix)], FakeCoders::normalPayload(markedBytes(30000, 'i')));
    EXPECT_EQ(set.tablePayloads[positionOf(set, Text)], FakeCoders::normalPayload(markedBytes(20000, 't')));
    // The kept Normal payloads are released in this case too, after they have moved back into the
    // table.
    for (const Bytes& normal : set.tableFallbackPayloads)
        EXPECT_TRUE(normal.empty());
}

TEST_F(CodingSchedulerTest, UnpackWorkUpToTheLimitIsAllowed)
{
    // A small archive may ask unpackWorkLimit seconds, not more.
    for (bool over : {false, true}) {
        // Sets probeSeconds to 0, so it has to come before the value for this round is stored.
        FakeCoders::reset();
        StreamSet set;
        set.useBest = 1;
        addImage(set, TgaPix, 300, 100, 'i');
        img.respond = savingBytes('i', 10000, 0x31);
        const double limit = unpackWorkLimit(30000);
        // nextafter gives the smallest double above the limit, so the rounds prove that the limit
        // itself is still allowed.
        FakeCoders::probeSeconds = over ? std::nextafter(limit, 1e9) : limit;
        // A log for each round keeps the note of one round out of the other's count.
        RecordingLog runLog;
        ASSERT_TRUE(codeStreams({&set}, 4, runLog, 0.4, 0.9));
        EXPECT_EQ(set.tableCoders[0], over ? CoderId::Normal : CoderId::Image) << over;
        EXPECT_EQ(runLog.count(kUnpackTimeNote), over ? 1u : 0u);
    }
}

TEST_F(CodingSchedulerTest, SharedBestStreamIsCopiedWithItsCoder)
{
    StreamSet primary;
    primary.useBest = 1;
    addImage(primary, TgaPix, 300, 100, 'i');
    appendToStream(primary, Text, markedBytes(800, 't'), SegmentKind::Text, 0);
    // Copied now because codeStreams frees the stream, and the digest below needs the raw bytes.
    const Bytes image = primary.streams[TgaPix];
    img.respond = savingBytes('i', 10000, 0x31);

    StreamSet normalMode;
    appendToStream(normalMode, Text, markedBytes(900, 'u'), SegmentKind::Text, 0);
    normalMode.shares[TgaPix] = {&primary, 1}; // Text is row 0, TgaPix row 1

    ASSERT_TRUE(codeStreams({&primary, &normalMode}, 4, log, 0.4, 0.9));

    // The shared row takes its place by stream id among the layout's own rows; it is not appended
    // in order of arrival.
    ASSERT_EQ(normalMode.tableIds, (std::vector<std::uint8_t>{Text, TgaPix}));
    // This layout does not ask for Best itself, but a shared row brings along whatever coder its
    // owner ended up with.
    EXPECT_EQ(normalMode.tableCoders[1], CoderId::Image);
    EXPECT_EQ(normalMode.tablePayloads[1], Bytes(30001 - 10000, 0x31));
    EXPECT_EQ(normalMode.tablePayloads[1], primary.tablePayloads[1]);
    // The digest is that of the raw stream, not of the coded payload, so it does not depend on
    // which coder won.
    EXPECT_EQ(normalMode.tableDigests[1], sha256(image));
    EXPECT_EQ(normalMode.tableRawSizes[1], 30000u);
    // Only the primary layout is offered to the Best coders.
    EXPECT_EQ(img.markers(), std::set<std::uint8_t>{'i'});
    EXPECT_EQ(paq.markers(), (std::set<std::uint8_t>{'i', 't'}));
}

TEST_F(CodingSchedulerTest, SharedPositionFallsBackToItsOwnersLzma2Payload)
{
    StreamSet primary;
    primary.useBest = 1;
    addImage(primary, TgaPix, 300, 100, 'i');
    img.respond = savingBytes('i', 10000, 0x31);
    StreamSet normalMode;
    // The sharing layout has no streams of its own. Its one row is the image, so the 30001 Normal
    // bytes expected below can come only from the owner.
    normalMode.shares[TgaPix] = {&primary, 0};
    FakeCoders::probeOk = false;

    ASSERT_TRUE(codeStreams({&primary, &normalMode}, 4, log, 0.4, 0.9));

    // Each layout fails its own check and says so once.
    EXPECT_EQ(log.count(kUnpackTimeNote), 2u);
    for (StreamSet* set : {&primary, &normalMode}) {
        EXPECT_EQ(set->tableCoders[0], CoderId::Normal);
        EXPECT_EQ(set->tablePayloads[0], FakeCoders::normalPayload(markedBytes(30000, 'i')));
    }
}

TEST_F(CodingSchedulerTest, ProgressCanStepBackWhenPaqTasksJoin)
{
    StreamSet set;
    set.useBest = 1;
    addImage(set, TgaPix, 300, 10, 'i');
    appendToStream(set, Text, markedBytes(600, 't'), SegmentKind::Text, 0);
    ASSERT_TRUE(codeStreams({&set}, 4, log, 0.4, 0.9));
    // Phase 1 reports thirds of the range, ending at 0.9. Then two tasks join, so the fourth
    // report is 4/5 of the way, 0.4 + 0.5 * 0.8 = 0.8, a step back from 0.9.
    auto values = log.fractions();
    // Phase 1: two LZMA2 tasks and one image task; phase 2: two PAQ tasks.
    ASSERT_EQ(values.size(), 5u);
    for (double value : values) {
        EXPECT_GE(value, 0.4);
        EXPECT_LE(value, 0.9);
    }
    // Within a phase the threads may report out of order.
    std::sort(values.begin(), values.begin() + 3);
    // The two phases are sorted apart because the first ends before the second begins; sorting all
    // five together would hide the step back.
    std::sort(values.begin() + 3, values.end());
    EXPECT_DOUBLE_EQ(values[2], 0.9);
    EXPECT_NEAR(values[3], 0.4 + 0.5 * 4.0 / 5.0, 1e-12);
    EXPECT_DOUBLE_EQ(values[4], 0.9);
}

} // namespace dova
