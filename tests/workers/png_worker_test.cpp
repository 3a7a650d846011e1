/*
 * Starts worker children through runChildProcess and runPngWorker and checks the exit code, the
 * bytes collected in a sink and the ChildResult they map to. The PNG tests build and split PNGs in
 * memory, send the parts as a request and compare the replies with the original files. The
 * launcher tests use a helper child instead, which is told by a command at the front of its
 * request to exit, sleep, echo and so on. Reply parsing, result mapping and handle text are
 * checked without a child. Request spans point into the test's own buffers, so those must live
 * until the run has returned.
 */
#include "png/png_split.h"
#include "support/png_builder.h"
#include "support/recording_log.h"
#include "support/test_child.h"
#include "util/stop.h"
#include "workers/png_launcher.h"
#include "workers/png_worker_main.h"
#include "worker_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace dova {
namespace {

ChildLaunch launchOf(const std::wstring& workerSwitch, const std::vector<ByteSpan>& spans)
{
    ChildLaunch launch;
    launch.workerSwitch = workerSwitch;
    launch.request = spans;
    launch.estimatedSeconds = 60;
    launch.memoryLimit = 1ull << 30;
    return launch;
}

// Keeps the original file beside its parts: the parts feed the request, and the file is the
// expected result and gives the size for the record.
struct SplitPng {
    Bytes file;
    PngParts parts;
};

// The seed varies the picture while size and colour type stay fixed. With unfilter false the split
// takes its other path, so callers mix both values to have the child rebuild both forms.
SplitPng splitOne(std::uint32_t seed, bool unfilter)
{
    testsupport::PngSpec spec;
    spec.width = 24;
    spec.height = 11;
    spec.colorType = 6;
    spec.seed = seed;
    SplitPng png;
    png.file = testsupport::buildPng(spec);
    EXPECT_TRUE(splitPng(png.file, png.parts, unfilter));
    return png;
}

TEST(PngWorker, TooFewArgumentsReturn2)
{
    // The worker's main takes writable wchar_t pointers, hence named strings rather than literals.
    // The call runs in this process, and argv ends with a null as a real one does.
    std::wstring a0 = L"program", a1 = L"--png-worker", a2 = L"3";
    wchar_t* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    EXPECT_EQ(pngWorkerMain(3, argv), 2);
}

// Requests the child refuses, each with its exit code and no reply.
TEST(PngWorker, RefusedRequests)
{
    const SplitPng png = splitOne(1, true);
    PngRequestFile file = requestFile(png.parts, png.file.size());
    struct Case {
        const char* name;
        // Each change is applied after the request is built, so it can damage either the head
        // bytes or the list of spans without disturbing the rest.
        std::function<void(PngWorkerRequest&)> change;
        std::uint32_t exitCode;
    };
    const Case cases[] = {
        {"wrong magic", [](PngWorkerRequest& r) { r.head[0] = 'X'; }, 2},
        {"count 0", [](PngWorkerRequest& r) { r.head[4] = 0; }, 2},
        {"count 65537",
         [](PngWorkerRequest& r) {
             // The count is little-endian at offset 4, so bytes 1, 0, 1 give 1 + 1 * 65536 =
             // 65537. Byte 7 keeps the zero from the built count of 1.
             r.head[4] = 1;
             r.head[5] = 0;
             r.head[6] = 1;
         },
         2},
        {"header cut short", [](PngWorkerRequest& r) { r.spans = {{r.head.data(), 5}}; }, 2},
        {"records cut short", [](PngWorkerRequest& r) { r.spans = {{r.head.data(), 40}}; }, 3},
        {"a part over 2 GiB",
         [](PngWorkerRequest& r) {
             // The first record starts right behind the 8-byte header. 0x80000001 is 2 GiB plus
             // one byte, so this single part breaks the limit whatever the others hold.
             PngWorkerRecord record = readPngWorkerRecord(r.head.data() + 8);
             record.pixelsSize = 0x80000001;
             writePngWorkerRecord(r.head.data() + 8, record);
         },
         4},
        {"parts over 4 GiB",
         [](PngWorkerRequest& r) {
             // Two parts of exactly 2 GiB each stay within the limit for one part; the extra pixel
             // byte takes the sum past 4 GiB, so only the check on the total can refuse this
             // request.
             PngWorkerRecord record = readPngWorkerRecord(r.head.data() + 8);
             record.skeletonSize = 0x80000000;
             record.filtersSize = 0x80000000;
             record.pixelsSize = 1;
             writePngWorkerRecord(r.head.data() + 8, record);
         },
         4},
        {"part data cut short", [](PngWorkerRequest& r) { r.spans.pop_back(); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngWorkerRequest request;
        buildPngWorkerRequest({file}, request);
        c.change(request);
        // A cap of ~0 is out of reach, so the sink itself cannot be what ends the child, and the
        // exit code is the child's own.
        CappedSink sink(~0ull);
        const ChildEnding ending = runChildProcess(launchOf(kPngWorkerSwitch, request.spans), sink);
        EXPECT_TRUE(ending.started);
        EXPECT_EQ(ending.exitCode, c.exitCode);
        // A refused request must leave the pipe empty: a partial reply would look like the start
        // of a record to the reader.
        EXPECT_TRUE(sink.bytes.empty());
        EXPECT_EQ(childResultOf(ending), ChildResult::Failed);
    }
}

// A record that cannot be rebuilt costs only its own reply: the child still exits with 0 and goes
// on to the next record. This works only if the child consumes the parts of a failed record in
// full, since the next record's parts follow in the same pipe.
TEST(PngWorker, FailedRecordThenGoodRecord)
{
    const SplitPng bad = splitOne(2, true);
    const SplitPng good = splitOne(3, false);
    PngParts damaged = bad.parts;
    // Half a recipe still travels as a complete part, because requestFile takes the size from the
    // shortened buffer. The request is therefore well formed, and the failure comes from
    // rebuilding the PNG rather than from reading the pipe.
    damaged.recipe.resize(damaged.recipe.size() / 2);
    const PngParts empty;
    PngWorkerRequest request;
    buildPngWorkerRequest({requestFile(damaged, bad.file.size()), requestFile(empty, 0),
                           requestFile(bad.parts, bad.file.size() + 1), requestFile(good.parts, good.file.size())},
                          request);
    CappedSink sink(~0ull);
    std::uint64_t peak = 0;
    ASSERT_EQ(runPngWorker(kPngWorkerSwitch, request.spans, 10, 1ull << 30, sink, &peak), ChildResult::Ok);
    // Three failed records (damaged, four zero sizes, wrong file size), then
    // the rebuilt file.
    Bytes expected(27, 0);
    // The good record's reply is status 1, then the file length as eight little-endian bytes, then
    // the file. A failed reply is nine zero bytes, status 0 and length 0, which makes 27 for three
    // of them.
    expected.push_back(1);
    for (int k = 0; k < 8; ++k)
        expected.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(good.file.size()) >> (8 * k)));
    expected.insert(expected.end(), good.file.begin(), good.file.end());
    EXPECT_EQ(sink.bytes, expected);

    std::vector<ByteSpan> files;
    // The sizes match the request, yet the reader refuses the reply as a whole, because it accepts
    // no record with status 0.
    EXPECT_FALSE(readPngWorkerReplies(sink.bytes.data(), sink.bytes.size(),
                                      {bad.file.size(), 0, bad.file.size() + 1, good.file.size()}, files));
}

TEST(PngWorker, ManyFilesOneRequest)
{
    std::vector<SplitPng> pngs;
    for (std::uint32_t k = 0; k < 20; ++k)
        pngs.push_back(splitOne(10 + k, k % 2 == 0));
    std::vector<PngRequestFile> files;
    std::vector<std::uint64_t> sizes;
    // The request files point into the elements of pngs, so this loop runs only once that vector
    // is complete and no longer grows.
    for (const SplitPng& png : pngs) {
        files.push_back(requestFile(png.parts, png.file.size()));
        sizes.push_back(png.file.size());
    }
    PngWorkerRequest request;
    buildPngWorkerRequest(files, request);
    CappedSink sink(~0ull);
    ASSERT_EQ(runPngWorker(kPngWorkerSwitch, request.spans, 10, 1ull << 30, sink), ChildResult::Ok);
    std::vector<ByteSpan> rebuilt;
    ASSERT_TRUE(readPngWorkerReplies(sink.bytes.data(), sink.bytes.size(), sizes, rebuilt));
    // Replies carry no name or number; a file is matched to its request by position alone. The
    // rebuilt spans point into sink.bytes, which therefore stays unchanged until the comparison is
    // done.
    for (std::size_t k = 0; k < pngs.size(); ++k)
        EXPECT_EQ(Bytes(rebuilt[k].data, rebuilt[k].data + rebuilt[k].size), pngs[k].file);
}

TEST(PngWorker, ReplyRules)
{
    // Status 1, length 2 in eight little-endian bytes, then the two file bytes: 11 bytes in all.
    // The cases below each break one rule of this layout or pair it with sizes that do not fit.
    const Bytes good = {1, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'};
    std::vector<ByteSpan> files;
    EXPECT_TRUE(readPngWorkerReplies(good.data(), good.size(), {2}, files));
    struct Case {
        const char* name;
        Bytes reply;
        std::vector<std::uint64_t> sizes;
    };
    // With no sizes expected, all 11 bytes are left over; with sizes 2 and 0, the second record
    // finds no header. Eight bytes are one short of the nine-byte header.
    const Case cases[] = {
        {"status 0 with the right length", {0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}, {2}},
        {"length not the file size", good, {3}},
        {"length past the end", {1, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}, {3}},
        {"bytes after the last", good, {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 8), {2}},
        {"a record missing", good, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readPngWorkerReplies(c.reply.data(), c.reply.size(), c.sizes, files));
    }
}

// Code 0 is the only success here. Codes 21, 94 and 99 have results of their own, while 1 and 7
// stand for the codes that simply mean failure.
TEST(ChildLauncher, ExitCodesMapToResults)
{
    struct Case {
        std::uint32_t code;
        ChildResult result;
    };
    const Case cases[] = {{0, ChildResult::Ok}, {1, ChildResult::Failed}, {7, ChildResult::Failed},
                          {21, ChildResult::NoMemory}, {94, ChildResult::Stopped}, {99, ChildResult::TimedOut}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Bytes request = testChildCommand(testchild::kExit, c.code);
        CappedSink sink(~0ull);
        std::uint64_t peak = 0;
        EXPECT_EQ(runPngWorker(testchild::kSwitch, {{request.data(), request.size()}}, 10, 1ull << 30, sink, &peak),
                  c.result);
    }
}

// A worker child has no console or terminal: under wine a console of its own
// comes with a console host that inherits the child's pipe ends and, when the
// child is ended early, can hold the reply pipe open for good.
TEST(ChildLauncher, ChildHasNoConsoleOrTerminal)
{
    const Bytes request = testChildCommand(testchild::kConsole, 0);
    CappedSink sink(~0ull);
    const ChildEnding ending = runChildProcess(launchOf(testchild::kSwitch, {{request.data(), request.size()}}), sink);
    EXPECT_TRUE(ending.started);
    EXPECT_EQ(ending.exitCode, 0u);
}

TEST(ChildLauncher, SinkRefusalEndsTheChild)
{
    const Bytes request = testChildCommand(testchild::kFlood, 64);
    // The cap of 3 MiB is meant to be hit while the child is still writing. The refusal must then
    // end the child, or it would stay blocked on a full pipe that is no longer read.
    CappedSink sink(3u << 20);
    const ChildEnding ending = runChildProcess(launchOf(testchild::kSwitch, {{request.data(), request.size()}}), sink);
    EXPECT_TRUE(ending.failed);
    EXPECT_EQ(ending.exitCode, kChildExitSinkRefused);
    EXPECT_EQ(childResultOf(ending), ChildResult::Failed);
    EXPECT_LE(sink.bytes.size(), 3u << 20);
}

// Fills in the ending by hand to fix the order of the checks: a child that never started counts as
// NoMemory, and a failed transfer outweighs an exit code of 0.
TEST(ChildLauncher, RefusedOutputFailsEvenWithExitCode0)
{
    ChildEnding ending;
    ending.started = true;
    ending.exitCode = 0;
    ending.failed = true;
    EXPECT_EQ(childResultOf(ending), ChildResult::Failed);
    ending.failed = false;
    EXPECT_EQ(childResultOf(ending), ChildResult::Ok);
    ending.started = false;
    EXPECT_EQ(childResultOf(ending), ChildResult::NoMemory);
}

// Sends far more than a pipe buffers, in both directions. A launcher that wrote the whole request
// before reading could deadlock with a child that answers while it still reads.
TEST(ChildLauncher, EchoLargerThanThePipe)
{
    Bytes request = testChildCommand(testchild::kEcho, 5u << 20);
    Bytes payload(5u << 20);
    // The k * 7 part repeats every 256 bytes; k >> 13 shifts the pattern by one for each 8 KiB
    // block. Byte 0 is 0 and byte 8192 is 1, so a lost or swapped block shows up in the
    // comparison.
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<std::uint8_t>(k * 7 + (k >> 13));
    CappedSink sink(~0ull);
    // The empty span with a null pointer between command and payload checks that a part of size
    // zero adds nothing and does not end the request early.
    EXPECT_EQ(runPngWorker(testchild::kSwitch, {{request.data(), request.size()}, {nullptr, 0}, {payload.data(), payload.size()}},
                           10, 1ull << 30, sink),
              ChildResult::Ok);
    EXPECT_EQ(sink.bytes, payload);
}

TEST(ChildLauncher, StopBeforeTheStartStartsNothing)
{
    testsupport::RecordingLog log;
    log.stop = true;
    CancelCheckScope scope(log);
    const Bytes request = testChildCommand(testchild::kExit, 0);
    CappedSink sink(~0ull);
    // 123 is a marker: it survives only if the launcher leaves the peak alone when no child was
    // run.
    std::uint64_t peak = 123;
    EXPECT_EQ(runPngWorker(testchild::kSwitch, {{request.data(), request.size()}}, 10, 1ull << 30, sink, &peak),
              ChildResult::Stopped);
    EXPECT_EQ(peak, 123u);
}

TEST(ChildLauncher, StopEndsARunningChild)
{
    testsupport::RecordingLog log;
    CancelCheckScope scope(log);
    // The stop is raised from a second thread because this one is blocked in runChildProcess. The
    // delay gives the child time to start, so that a running child is ended rather than a launch
    // refused.
    std::thread stopper([&log] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        log.stop = true;
    });
    const Bytes request = testChildCommand(testchild::kSleep, 60000);
    CappedSink sink(~0ull);
    const ChildEnding ending = runChildProcess(launchOf(testchild::kSwitch, {{request.data(), request.size()}}), sink);
    // The thread holds a reference to log, so it is joined before log goes out of scope.
    stopper.join();
    EXPECT_EQ(ending.exitCode, kChildExitStopped);
    EXPECT_EQ(childResultOf(ending), ChildResult::Stopped);
}

TEST(ChildLauncher, WatchdogEndsASlowChild)
{
    const Bytes request = testChildCommand(testchild::kSleep, 60000);
    ChildLaunch launch = launchOf(testchild::kSwitch, {{request.data(), request.size()}});
    // Estimate and margin are both cut to fractions of a second, as the usual minute would let the
    // child sleep on. The second run passes the same two values through runPngWorker to show that
    // it hands them on.
    launch.estimatedSeconds = 0.1;
    launch.watchdogMarginSeconds = 0.2;
    CappedSink sink(~0ull);
    const ChildEnding ending = runChildProcess(launch, sink);
    EXPECT_EQ(ending.exitCode, kChildExitTimedOut);
    EXPECT_EQ(childResultOf(ending), ChildResult::TimedOut);
    EXPECT_EQ(runPngWorker(testchild::kSwitch, {{request.data(), request.size()}}, 0.1, 1ull << 30, sink, nullptr, 0.2),
              ChildResult::TimedOut);
}

// Handles are written as lower-case hex without prefix or leading zeros, and read in either case.
// The refused texts include the empty one, a 0x prefix, a sign, and 17 digits, one more than 64
// bits can need.
TEST(ChildLauncher, HandleText)
{
    EXPECT_EQ(handleToHex(0), L"0");
    EXPECT_EQ(handleToHex(0x1c4), L"1c4");
    EXPECT_EQ(handleToHex(~0ull), L"ffffffffffffffff");
    PipeHandle h = 0;
    EXPECT_TRUE(parsePipeHandle(L"1C4", h));
    EXPECT_EQ(h, 0x1c4u);
    for (const wchar_t* bad : {L"", L"x1", L"0x10", L"12345678901234567", L"-1"})
        EXPECT_FALSE(parsePipeHandle(bad, h)) << bad;
}

} // namespace
} // namespace dova
