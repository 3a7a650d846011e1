// Decode and rebuild workers and the progress model.

#include "unpack_test_support.h"

#include "coders/backend.h"
#include "engine/read_classify.h"
#include "engine/unpack_memory.h"
#include "engine/unpack_progress.h"
#include "engine/unpack_streams.h"
#include "engine/unpack_workers.h"
#include "splitters/stream_set.h"
#include "testdata/game_files.h"
#include "util/progress_work.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dova {

using testsupport::CraftArchive;
using namespace unpacktest;

namespace {

// Compared with the whole of UnpackRun::lastLine, so a change of wording in the engine has to be
// made here too.
const std::wstring kNoMemory = L"There is not enough memory to unpack this archive (Best mode needs several "
                               L"gigabytes free). Close other programs and try again. Nothing was written.";
const std::wstring kNotRebuilt = L"The archive is damaged: a file in it could not be rebuilt. Nothing was written.";

// The Normal coder that runs out of memory on every stream (the catalog,
// decoded through decode, still works).
struct OutOfMemoryBackend : Backend {
    // Keeps a reference, so the real backend must outlive this one.
    explicit OutOfMemoryBackend(Backend& real) : real(real) {}
    CoderId id() const override { return CoderId::Normal; }
    void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                unsigned threads) override
    {
        real.encode(out, input, segments, threads);
    }
    bool decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out) override
    {
        return real.decode(src, srcLen, rawLen, out);
    }
    bool decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                   bool* outOfMemory) override
    {
        // The real decoder runs first and fills out as usual; the flag and the false result then
        // contradict it. An unpack that judged by the digest of the bytes alone would miss the
        // failure.
        real.decodeOom(src, srcLen, rawLen, out, outOfMemory);
        *outOfMemory = true;
        return false;
    }
    Backend& real;
};

TEST(DecodeWorkers, OutOfMemoryWinsOverAMatchingDigest)
{
    // The real backend is looked up before the override is installed; looked up afterwards, the
    // fake could end up forwarding to itself.
    OutOfMemoryBackend fake(*backendFor(CoderId::Normal));
    UnpackRun run;
    {
        // The inner block bounds the life of the override. The archive is built inside it as well,
        // which is why encode has to forward to the real coder.
        const ScopedOverride normal([](Backend* backend) { return setBackendOverride(CoderId::Normal, backend); },
                                    &fake);
        run = unpackBytes(testsupport::buildArchive(baseArchive()));
    }
    EXPECT_EQ(run.lastLine, kNoMemory);
    EXPECT_FALSE(run.outputExists);
    EXPECT_FALSE(run.partialExists);
}

TEST(RebuildWorkers, JoinOfTheWrongSizeFailsTheBatch)
{
    // A TGA record whose declared size is one more than its parts join to.
    testsupport::TgaSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.pixels = testsupport::tgaTestPixels(8, 3, 1);
    Bytes file = testsupport::buildTga(spec);
    FileParts parts;
    classifyFile("WALL.TGA", file, PackMode::Normal, true, parts);
    ASSERT_EQ(parts.type, Tga);
    // Raised before scattering, so that the record carries the wrong size while the parts still
    // join to the original length.
    parts.size += 1;
    StreamSet set;
    Bytes record;
    bool ok = true;
    scatterFileParts(parts, record, set, false, ok);
    // Keeps the file as long as the record claims, so that the two sizes agree and it is the join
    // that falls one byte short.
    file.push_back(0);
    CraftArchive a;
    a.fileWithRecord("wall.tga", file, record);
    for (std::uint8_t id = 0; id < kStreamCount; ++id) {
        if (!set.streams[id].empty()) {
            a.stream(id).raw = set.streams[id];
        }
    }
    UnpackRun run = unpackBytes(testsupport::buildArchive(a));
    EXPECT_EQ(run.lastLine, kNotRebuilt);
    EXPECT_FALSE(run.partialExists);
}

TEST(RebuildWorkers, PodMembersAreCopiedIntoTheirPlace)
{
    Bytes pod(16, 0);
    Bytes text = textBytes("member");
    RebuildItem item;
    item.type = Plain;
    item.size = text.size();
    item.slices[0] = Slice{text.data(), text.size()};
    item.sliceCount = 1;
    // The six bytes of "member" go to offsets 5 to 10 of the 16-byte buffer, written straight into
    // the caller's memory.
    item.out = pod.data() + 5;
    rebuildFile(item);
    EXPECT_TRUE(item.done);
    EXPECT_EQ(Bytes(pod.begin() + 5, pod.begin() + 11), text);

    // This item has neither slices nor an output buffer; the failure shows in done staying false.
    RebuildItem unknown;
    unknown.type = Png;
    rebuildFile(unknown);
    EXPECT_FALSE(unknown.done);
}

TEST(StreamBoard, ReadersWaitForTheBytesTheyNeedOnly)
{
    Bytes first(100, 1);
    Bytes second(50, 2);
    StreamBoard board({first.size(), second.size()});
    // The count is the total decoded so far, not an addition: 40 here, 80 later, then the full 100
    // through complete.
    board.publish(0, first.data(), 40);
    EXPECT_EQ(board.waitForStart(0), first.data());
    // Bytes 10 to 39 end exactly at the 40 published. The empty slice needs no bytes, so it
    // returns although offset 90 is not decoded yet; a wait here would hang, as no other thread is
    // running to publish more.
    EXPECT_TRUE(board.waitFor(Slice{first.data() + 10, 30}));  // published already
    EXPECT_TRUE(board.waitFor(Slice{first.data() + 90, 0}));   // empty

    bool tail = false;
    const std::uint8_t* secondStart = nullptr;
    // The reader needs the start of stream 1, then bytes 60 to 99 of stream 0. The 80 bytes
    // published below do not cover those, so it takes complete to release it. The results are the
    // same whichever thread gets ahead.
    std::thread reader([&] {
        secondStart = board.waitForStart(1);
        tail = board.waitFor(Slice{first.data() + 60, 40});
    });
    board.complete(1, second.data(), second.size());
    board.publish(0, first.data(), 80);
    board.publish(0, second.data(), 100);  // another buffer: not the stream's
    EXPECT_EQ(board.waitForStart(0), first.data());
    board.complete(0, first.data(), first.size());
    // The join must come before the checks, because the reader writes tail and secondStart without
    // a lock.
    reader.join();
    EXPECT_TRUE(tail);
    EXPECT_EQ(secondStart, second.data());
}

TEST(StreamBoard, StopEndsTheWaitsForBytesNotYetDecoded)
{
    Bytes stream(64, 0);
    StreamBoard board({stream.size(), 10});
    board.publish(0, stream.data(), 16);
    // Both variables start at values the checks reject, so a reader that left them unset would
    // fail the test.
    bool late = true;
    const std::uint8_t* never = stream.data();
    std::thread reader([&] {
        // This needs 24 bytes where 16 are published, and stream 1 has none, so it takes stop to
        // end either wait.
        late = board.waitFor(Slice{stream.data() + 8, 16});
        never = board.waitForStart(1);
    });
    board.stop();
    reader.join();
    EXPECT_FALSE(late);
    EXPECT_EQ(never, nullptr);
    EXPECT_TRUE(board.waitFor(Slice{stream.data(), 16}));  // decoded before the stop
}

TEST(StreamBoard, ArrivalFollowsTheStoredBytesReadBeforeASlice)
{
    // A well-packed stream's bytes come sooner than as many bytes of a
    // poorly packed one, decoding side by side.
    Bytes dense(100, 0);
    Bytes loose(50, 0);
    StreamBoard board({dense.size(), loose.size()}, {10, 40});
    // A slice is a bare pointer and length; publishing one byte tells the board where each
    // stream's buffer lies.
    board.publish(0, dense.data(), 1);
    board.publish(1, loose.data(), 1);
    // The stored size is scaled by where the slice ends: 10 * 100 / 100 = 10 for the dense stream,
    // 40 * 25 / 50 = 20 for the loose one.
    EXPECT_EQ(board.arrival(Slice{dense.data() + 50, 50}), 10u);
    EXPECT_EQ(board.arrival(Slice{loose.data(), 25}), 20u);
    EXPECT_LT(board.arrival(Slice{dense.data(), 50}), board.arrival(Slice{dense.data() + 50, 50}));
    EXPECT_EQ(board.arrival(Slice{loose.data(), 0}), 0u);
}

TEST(ProgressModel, NeverReachesOneAndOnlyRises)
{
    RecordingLog log;
    ProgressModel model(log, 10.0, 0.5, 1000);
    // addProgressWork takes no model argument, so its work reaches the one installed here.
    installProgressModel(&model);
    for (int step = 0; step < 4; ++step) {
        addProgressWork(100.0);  // far more than expected
        model.addBytes(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    addProgressWork(1.0);
    // The model is a local installed by pointer, so it must be uninstalled before it goes out of
    // scope.
    clearProgressModel();
    addProgressWork(1.0);  // nothing installed: no report
    const auto fractions = log.fractions();
    ASSERT_FALSE(fractions.empty());
    for (std::size_t k = 0; k < fractions.size(); ++k) {
        EXPECT_LE(fractions[k], 0.999);
        if (k > 0) {
            // The rise is strict: a report that repeats the last fraction fails too.
            EXPECT_GT(fractions[k], fractions[k - 1]);
        }
    }
}

TEST(ProgressModel, ZeroScalesAndTotalsCountAsOne)
{
    RecordingLog log;
    // With the zero scale counted as 1, 0.5 of work times the weight 0.5 gives 0.25.
    ProgressModel model(log, 0.0, 0.5, 0);
    model.addWork(0.5);
    const auto fractions = log.fractions();
    ASSERT_EQ(fractions.size(), 1u);
    EXPECT_DOUBLE_EQ(fractions[0], 0.25);
}

TEST(UnpackMemory, DeclaredSizesMustFitTheMemoryAvailable)
{
    EXPECT_TRUE(declaredSizesFit(600, 400, 1000));
    EXPECT_FALSE(declaredSizesFit(601, 400, 1000));
    // 8 GiB against 4 GiB. Cut to 32 bits, the first size and the limit would both be 0, and a
    // limit of 0 passes as unknown.
    EXPECT_FALSE(declaredSizesFit(8589934592ull, 1, 4294967296ull));
    EXPECT_TRUE(declaredSizesFit(8589934592ull, 1, 0));  // unknown
}

} // namespace

} // namespace dova
