/*
 * Checks the image coder from the backend interface down to its slice workers and memory gate.
 * Most tests build a stream of segments, encode it into a block, and parse or decode that block
 * against the original bytes. Others put a block together by hand from table entries and slice
 * payloads, to reach shapes such as several slices or one-channel images. Cancel flags, progress
 * sinks, the thread count and the injected failure are settings outside the backend, so a test
 * that changes one restores it for the tests that follow.
 */
#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/img_block.h"
#include "coders/img_slices.h"
#include "coders/img_threads.h"
#include "img_test_images.h"
#include "support/recording_log.h"
#include "util/progress_work.h"
#include "util/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dova {
namespace {

using imgtest::makeImage;
using imgtest::Pattern;

constexpr std::uint64_t MiB = 1048576;

using Stream = imgtest::SegmentedStream;

// The output starts with two stray bytes, so a declining encode has to clear it before the tests
// can see it as empty.
Bytes encode(const Stream& stream)
{
    Bytes out{9, 9};
    getImgBackend().encode(out, stream.input, stream.segments, 2);
    return out;
}

// A failed parse is recorded but does not stop the test, and the caller goes on with whatever info
// holds.
ImgBlockInfo parse(const Bytes& block, std::uint64_t rawLen)
{
    ImgBlockInfo info;
    bool outOfMemory = false;
    EXPECT_TRUE(parseImgBlock(block.data(), block.size(), rawLen, info, &outOfMemory, nullptr, false));
    return info;
}

TEST(ImgBackend, IsCoderThree)
{
    EXPECT_EQ(backendFor(CoderId::Image), &getImgBackend());
    EXPECT_EQ(getImgBackend().id(), CoderId::Image);
}

TEST(ImgBackend, RoundTrips)
{
    const Bytes rgba = makeImage(16, 12, 4, Pattern::Mixed, 5);
    Stream mixed;
    mixed.add(Bytes(100, 'a'), 0, 0);
    mixed.add(makeImage(20, 10, 3, Pattern::Gradient, 1), 4, 60);
    mixed.add(rgba, 5, 64);
    mixed.add(Bytes(50, 't'), 1, 0);
    mixed.add(Bytes(7, 'x'), 4, 7); // not whole pixels: raw, merged with the text
    mixed.add(rgba, 5, 64);
    Stream imagesOnly;
    imagesOnly.add(makeImage(9, 9, 3, Pattern::Noise, 2), 4, 27);
    imagesOnly.add(makeImage(1, 1, 4, Pattern::Noise, 3), 5, 4);

    struct Case {
        const char* name;
        const Stream& stream;
        std::uint32_t slices;
        std::uint32_t regions;
        std::uint64_t rawTotal;
    };
    // Seven added pieces would be too many to expect: the 50 text bytes and the 7 that are no
    // whole pixels share a region, which leaves 5, with 100 + 50 + 7 = 157 raw bytes.
    const Case cases[] = {
        {"images and raw bytes", mixed, 1, 5, 157},
        {"images only", imagesOnly, 1, 2, 0},
    };
    for (const Case& c : cases) {
        const Bytes block = encode(c.stream);
        ASSERT_FALSE(block.empty()) << c.name;
        const ImgBlockInfo info = parse(block, c.stream.input.size());
        EXPECT_EQ(info.slices, c.slices) << c.name;
        EXPECT_EQ(info.regions.size(), c.regions) << c.name;
        EXPECT_EQ(info.rawTotal, c.rawTotal) << c.name;
        EXPECT_EQ(info.rawPacked == 0, c.rawTotal == 0) << c.name;
        DecodeBuffer out;
        // Starts true, so the decode has to clear it itself.
        bool outOfMemory = true;
        ASSERT_TRUE(getImgBackend().decodeOom(block.data(), block.size(), c.stream.input.size(), out, &outOfMemory))
            << c.name;
        EXPECT_FALSE(outOfMemory);
        ASSERT_EQ(out.size, c.stream.input.size()) << c.name;
        EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), c.stream.input) << c.name;
        double seconds = 0;
        EXPECT_TRUE(probeImgUnpackTime(block.data(), block.size(), c.stream.input.size(), &seconds));
        // The probe and the parser must give the same estimate, as both describe one block.
        EXPECT_DOUBLE_EQ(seconds, info.seconds);
    }
    // The repeated image refers to the first.
    const ImgBlockInfo info = parse(encode(mixed), mixed.input.size());
    // Index 4 is the second copy because the merged raw bytes before it take only index 3.
    EXPECT_EQ(info.regions[4].reference, 2);
}

TEST(ImgBackend, Declines)
{
    // Four inputs without work for this coder: no segments at all, 300 bytes listed for a stream
    // of 301, a kind that is not coded plus an image with a row of 31 bytes, and an empty stream.
    const Bytes image = makeImage(10, 10, 3, Pattern::Gradient, 1);
    Stream noList;
    noList.input = image;
    Stream shortList;
    shortList.add(image, 4, 30);
    shortList.input.push_back(0);
    Stream noImage;
    noImage.add(image, 2, 30);
    noImage.add(image, 4, 31);
    Stream empty;
    for (const Stream* stream : {&noList, &shortList, &noImage, &empty}) {
        EXPECT_TRUE(encode(*stream).empty());
    }
    // A stop request declines too.
    Stream good;
    good.add(image, 4, 30);
    // Set before the encode begins, so the request is there from the start.
    std::atomic<bool> stop{true};
    std::atomic<bool>* previous = setThreadCancelFlag(&stop);
    EXPECT_TRUE(encode(good).empty());
    restoreThreadCancelFlag(previous);
    // The same stream encodes once the flag is gone, so the refusal came from the stop and not
    // from the image.
    EXPECT_FALSE(encode(good).empty());
}

// Can take reports from several threads at once: the count is atomic and the sum is guarded by the
// mutex. The tests read total without the lock, after the decode has returned.
struct CountingSink : ProgressWorkSink {
    std::atomic<int> calls{0};
    double total = 0;
    std::mutex mutex;
    void addWork(double units) override
    {
        ++calls;
        std::lock_guard<std::mutex> lock(mutex);
        total += units;
    }
};

TEST(ImgBackend, DecodeReportsItsSecondsAsProgress)
{
    Stream stream;
    stream.add(makeImage(8, 40, 3, Pattern::Gradient, 1), 4, 24);
    stream.add(makeImage(8, 10, 3, Pattern::Gradient, 2), 4, 24);
    const Bytes block = encode(stream);
    const ImgBlockInfo info = parse(block, stream.input.size());
    CountingSink sink;
    ProgressWorkSink* previous = setProgressWorkSink(&sink);
    DecodeBuffer out;
    EXPECT_TRUE(getImgBackend().decode(block.data(), block.size(), stream.input.size(), out));
    // The sink is a local, so it has to be taken out before the function ends.
    setProgressWorkSink(previous);
    // One call per image row, and the region table's LZMA2 decode adds its
    // own small share.
    EXPECT_GE(sink.calls.load(), 50);
    // The tolerance leaves room for the table's share.
    EXPECT_NEAR(sink.total, info.seconds, 1e-3);
}

TEST(ImgBackend, StopDuringDecodeEndsAtTheNextRow)
{
    Stream stream;
    stream.add(makeImage(8, 60, 3, Pattern::Noise, 1), 4, 24);
    const Bytes block = encode(stream);
    ASSERT_FALSE(block.empty());
    testsupport::RecordingLog log;
    // Created after the encode and active only around the decode, so that the encode uses up none
    // of the 5 checks.
    log.stopAfterChecks = 5;
    CountingSink sink;
    ProgressWorkSink* previousSink = setProgressWorkSink(&sink);
    DecodeBuffer out;
    bool outOfMemory = true;
    {
        CancelCheckScope scope(log);
        EXPECT_FALSE(getImgBackend().decodeOom(block.data(), block.size(), stream.input.size(), out, &outOfMemory));
    }
    setProgressWorkSink(previousSink);
    EXPECT_FALSE(outOfMemory);
    // A complete decode would report at least once for each of the 60 rows. The flag checked above
    // must stay false, since a stop is not a lack of memory.
    EXPECT_LT(sink.calls.load(), 60);
}

TEST(ImgBackend, InjectedSliceFailure)
{
    Stream stream;
    stream.add(makeImage(8, 8, 4, Pattern::Noise, 1), 5, 32);
    const Bytes block = encode(stream);
    ASSERT_FALSE(block.empty());
    // The block was made before this, because with the failure on an encode gives nothing to
    // decode.
    const bool previous = setImageSliceFailure(true);
    EXPECT_TRUE(encode(stream).empty());
    DecodeBuffer out;
    bool outOfMemory = false;
    EXPECT_FALSE(getImgBackend().decodeOom(block.data(), block.size(), stream.input.size(), out, &outOfMemory));
    EXPECT_TRUE(outOfMemory);
    setImageSliceFailure(previous);
    // Failed slices must give back their reservation, or later images would find less memory free.
    EXPECT_EQ(imageMemoryGate().jobs(), 0u);
    EXPECT_EQ(imageMemoryGate().bytesInUse(), 0u);
}

// A 64 MiB image reserves four times its bytes plus the model's 48 MiB; the
// injected failure stops the slice right after its admission.
TEST(ImgBackend, SixtyFourMiBImageReservation)
{
    Bytes table;
    // 4096 * 4096 * 4 is exactly 64 MiB. The one-byte payload is enough because no pixel is
    // decoded before the failure.
    appendImgImageEntry(table, 4096, 4096, 4, 0, 0);
    appendImgVarint(table, 1);
    const Bytes block = writeImgBlock(1, 1, table, 0, {}, {Bytes{0x42}});
    std::vector<std::uint64_t> needs;
    setImageGateObserver([&needs](std::uint64_t need) { needs.push_back(need); });
    const bool previous = setImageSliceFailure(true);
    DecodeBuffer out;
    bool outOfMemory = false;
    EXPECT_FALSE(getImgBackend().decodeOom(block.data(), block.size(), 64 * MiB, out, &outOfMemory));
    EXPECT_TRUE(outOfMemory);
    setImageSliceFailure(previous);
    // The observer refers to the local needs, so it must be gone before needs is.
    setImageGateObserver(nullptr);
    // 256 + 48 = 304 MiB, asked for once.
    EXPECT_EQ(needs, std::vector<std::uint64_t>{4 * 64 * MiB + 48 * MiB});
    EXPECT_EQ(imageSliceMemory(64 * MiB), 4 * 64 * MiB + 48 * MiB);
}

// Slices coded by the slice workers, stored in a block by the writer and
// decoded through the backend.
TEST(ImgBackend, SeveralSlices)
{
    // Fewer threads than the three slices, so a worker has to take more than one.
    const unsigned previousThreads = setImageThreadCount(2);
    std::vector<Bytes> images;
    for (std::uint32_t i = 0; i < 5; ++i) {
        images.push_back(makeImage(12 + i, 7, 4, Pattern::Mixed, i));
    }
    // Slice 0: images 0, 2 (referring to 0: same shape is needed, so a copy
    // of 0) and 4; slice 1: image 1; slice 2: image 3.
    images[2] = images[0];
    const std::uint32_t sliceOf[5] = {0, 1, 0, 2, 0};
    std::vector<SliceJobs> slices(3);
    Bytes stream;
    Bytes table;
    for (std::uint32_t i = 0; i < 5; ++i) {
        ImageJob job;
        // Image 2 is a copy of image 0 and so is 12 wide, not 14.
        job.width = 12 + (i == 2 ? 0 : i);
        job.height = 7;
        job.channels = 4;
        job.input = images[i].data();
        job.reference = i == 2 ? images[0].data() : nullptr;
        slices[sliceOf[i]].jobs.push_back(job);
        // Assigned and not added: the last image of a slice sets its need. For slice 0 that is
        // image 4, its largest at 16 * 7 * 4 = 448 bytes.
        slices[sliceOf[i]].need = imageSliceMemory(images[i].size());
        stream.insert(stream.end(), images[i].begin(), images[i].end());
        appendImgImageEntry(table, job.width, 7, 4, sliceOf[i], i == 2 ? 1 : 0);
    }
    std::vector<Bytes> payloads;
    ASSERT_TRUE(encodeSlices(slices, payloads));
    // The payload lengths follow the region entries, one for each slice and in slice order, as the
    // payloads themselves are stored.
    for (const Bytes& payload : payloads) {
        appendImgVarint(table, payload.size());
    }
    const Bytes block = writeImgBlock(3, 5, table, 0, {}, payloads);
    DecodeBuffer out;
    ASSERT_TRUE(getImgBackend().decode(block.data(), block.size(), stream.size(), out));
    EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), stream);
    setImageThreadCount(previousThreads);
}

// One-channel images are never written, but a block that has them decodes.
TEST(ImgBackend, OneChannelImagesDecode)
{
    const Bytes grey = makeImage(9, 7, 1, Pattern::Mixed, 4);
    ImageJob job;
    job.width = 9;
    job.height = 7;
    job.channels = 1;
    job.input = grey.data();
    Bytes payload;
    // The slice is coded directly, since the backend's encode would not produce such an image.
    ASSERT_TRUE(encodeImageSlice({job}, payload, {}));
    Bytes table;
    appendImgRawEntry(table, 5);
    appendImgImageEntry(table, 9, 7, 1, 0, 0);
    appendImgVarint(table, payload.size());
    Bytes packedRaw;
    // Raw bytes go into the block packed by the Normal coder, while the table and the header count
    // them unpacked, here 5.
    backendFor(CoderId::Normal)->encode(packedRaw, Bytes(5, 'g'), {}, 1);
    const Bytes block = writeImgBlock(1, 2, table, 5, packedRaw, {payload});
    Bytes expected(5, 'g');
    expected.insert(expected.end(), grey.begin(), grey.end());
    DecodeBuffer out;
    ASSERT_TRUE(getImgBackend().decode(block.data(), block.size(), expected.size(), out));
    EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), expected);
}

TEST(ImgBackend, ConcurrentEncodesAndDecodesFinish)
{
    std::vector<Stream> streams(6);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // Even streams have three channels and rows of 72 bytes, odd ones four channels and rows
        // of 96, so both kinds run at the same time.
        streams[i].add(makeImage(24, 16, 3 + i % 2, Pattern::Mixed, static_cast<std::uint32_t>(i)), 4 + i % 2,
                       static_cast<std::uint32_t>(24 * (3 + i % 2)));
        streams[i].add(Bytes(30, static_cast<std::uint8_t>(i)), 0, 0);
    }
    std::vector<Bytes> blocks(streams.size());
    // Plain ints and not bool, because a vector of bool packs its elements and threads writing
    // neighbouring ones would collide.
    std::vector<int> ok(streams.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        // The index is captured by value, as the loop moves on while the thread runs. Each thread
        // writes only its own block and result.
        threads.emplace_back([&, i] {
            getImgBackend().encode(blocks[i], streams[i].input, streams[i].segments, 1);
            DecodeBuffer out;
            ok[i] = !blocks[i].empty() &&
                    getImgBackend().decode(blocks[i].data(), blocks[i].size(), streams[i].input.size(), out) &&
                    Bytes(out.data.get(), out.data.get() + out.size) == streams[i].input;
        });
    }
    // All threads must have ended before ok is read and the vectors go away.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ok, std::vector<int>(streams.size(), 1));
}

} // namespace
} // namespace dova
