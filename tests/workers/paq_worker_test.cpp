/*
 * Tests the PAQ worker's server, first in this process over memory pipes and then as a real child.
 * Requests are built from a header, segment records and data, each of which a test can spoil on
 * its own, and are turned into bytes only then. serveInProcess hands the bytes to the server
 * through two callbacks and returns its exit code and reply. What the coder gives when called
 * directly is the measure for sound requests; a refused one must give its own code and no reply.
 */
#include "paq/paq_request.h"
#include "support/paq_samples.h"
#include "workers/child_process.h"
#include "workers/paq_worker_main.h"
#include "workers/paq_worker_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

namespace dova {
namespace {

constexpr std::uint64_t MiB = 1048576;

struct RequestParts {
    PaqRequestHeader header;
    std::vector<PaqSegment> segments;
    Bytes data;
};

// The request's bytes: the header as given (count and total included, so a
// case can make them disagree with the rest), the records, the data.
Bytes requestBytes(const RequestParts& parts)
{
    // The buffer needs the header's full size first, because the header is written in place; the
    // records and data are appended behind it.
    Bytes bytes(kPaqRequestHeaderSize);
    writePaqRequestHeader(bytes.data(), parts.header);
    for (const PaqSegment& segment : parts.segments)
        appendPaqSegmentRecord(bytes, segment);
    bytes.insert(bytes.end(), parts.data.begin(), parts.data.end());
    return bytes;
}

// n must not exceed the size of bytes, or the end iterator would lie past the buffer.
Bytes prefix(const Bytes& bytes, std::size_t n)
{
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// Fills count and total so that they agree with the records and data. A test that wants them to
// disagree changes the header afterwards.
RequestParts encodeRequest(const std::vector<PaqSegment>& segments, const Bytes& data)
{
    RequestParts parts;
    parts.header.mode = kPaqModeEncode;
    parts.header.count = static_cast<std::uint32_t>(segments.size());
    parts.header.total = data.size();
    parts.segments = segments;
    parts.data = data;
    return parts;
}

// The total is the size of the coded data here, while the segments still tell the decoded lengths,
// so the two need not agree as they must when encoding.
RequestParts decodeRequest(const std::vector<PaqSegment>& segments, const Bytes& coded)
{
    RequestParts parts = encodeRequest(segments, coded);
    parts.header.mode = kPaqModeDecode;
    return parts;
}

// The pipes of an in-process server: the request from memory, the reply
// into memory.
struct MemoryPipes {
    Bytes request;
    // The position of the next unread request byte; it never passes the request's size.
    std::size_t at = 0;
    Bytes reply;
    bool writeFails = false;
    bool dataReadThrows = false; // as if the allocator failed under the data read
    // Counts calls and not bytes, so that a failure can be placed at a certain read.
    std::size_t reads = 0;
};

bool readMemory(void* context, std::uint8_t* data, std::uint64_t count)
{
    MemoryPipes& pipes = *static_cast<MemoryPipes*>(context);
    // The count goes up on each call, whether or not a failure is asked for. The data is the third
    // read, after the header and the records; a server that split its reads otherwise would need
    // another number here.
    if (++pipes.reads == 3 && pipes.dataReadThrows)
        throw std::bad_alloc();
    // A read gets all its bytes or none: with 10 bytes left, a read of 11 fails and the position
    // stays. Comparing with the rest instead of adding to the position also keeps a huge count
    // from overflowing.
    if (count > pipes.request.size() - pipes.at)
        return false;
    std::copy_n(pipes.request.begin() + static_cast<std::ptrdiff_t>(pipes.at), count, data);
    pipes.at += count;
    return true;
}

// Pieces are appended in the order of the calls; a failing write leaves the reply as it was, which
// lets the tests expect it empty.
bool writeMemory(void* context, const std::uint8_t* data, std::uint64_t count)
{
    MemoryPipes& pipes = *static_cast<MemoryPipes*>(context);
    if (pipes.writeFails)
        return false;
    pipes.reply.insert(pipes.reply.end(), data, data + count);
    return true;
}

struct Served {
    std::uint32_t code;
    Bytes reply;
};

// Each call makes new pipes, so the position and the read count start at 0 and no case sees what
// another one left.
Served serveInProcess(const Bytes& request, PaqTestOutput output = PaqTestOutput::None,
                      const PaqRequestOptions& options = {}, bool writeFails = false, bool dataReadThrows = false)
{
    MemoryPipes pipes;
    pipes.request = request;
    pipes.writeFails = writeFails;
    pipes.dataReadThrows = dataReadThrows;
    const std::uint32_t code = servePaqRequestWith(readMemory, writeMemory, &pipes, output, options);
    return {code, pipes.reply};
}

// A few KB (less in quick mode: the coder runs at a few KB a second).
const std::uint64_t kSmallSize = testsupport::quickMode() ? 600 : 3000;
// Must stay below kSmallSize: objects at namespace scope in one file are initialised in the order
// they are written, and this one takes its length from it.
const Bytes kSmall(kSmallSize, 0x41);
const std::vector<PaqSegment> kSmallPlain = {{0, 0, kSmallSize}};

// Every exit code of the server over crafted requests; a request it refuses
// gets no reply.
TEST(PaqWorkerServer, ExitCodes)
{
    // Made once by the coder itself, so that the decode cases below have real coded data to start
    // from.
    const Bytes coded = codeRequest(true, 1, kSmallPlain, kSmall).bytes;
    ASSERT_FALSE(coded.empty());
    struct Case {
        std::string name;
        // A function and not the bytes, so that each request is built only when its case runs and
        // the big ones are not all in memory together.
        std::function<Bytes()> request;
        std::uint32_t code;
        PaqRequestOptions options = {};
        bool writeFails = false;
        bool dataReadThrows = false;
    };
    // The parts are taken by value, so a change never reaches the good request that the other
    // cases start from.
    auto changed = [](RequestParts parts, const std::function<void(RequestParts&)>& change) {
        change(parts);
        return requestBytes(parts);
    };
    const RequestParts good = encodeRequest(kSmallPlain, kSmall);
    // Each case spoils one thing, so that its code points to one check. The width 262146 is 3 *
    // 87382, whole pixels and within the length 300000, so only the upper limit refuses it. Where
    // the records are cut short the data is cleared too, or its bytes would be read as the second
    // record. The two records of 9 MiB are each within the limit and pass it only as a sum of 18
    // MiB.
    const Case cases[] = {
        {"header cut short", [&] { return prefix(requestBytes(good), 17); }, 10},
        {"no request at all", [] { return Bytes{}; }, 10},
        {"wrong magic", [&] { return changed(good, [](RequestParts& r) { r.header.magic ^= 1; }); }, 10},
        {"mode 0", [&] { return changed(good, [](RequestParts& r) { r.header.mode = 0; }); }, 10},
        {"mode 3", [&] { return changed(good, [](RequestParts& r) { r.header.mode = 3; }); }, 10},
        {"level 0", [&] { return changed(good, [](RequestParts& r) { r.header.level = 0; }); }, 11},
        {"level 5", [&] { return changed(good, [](RequestParts& r) { r.header.level = 5; }); }, 11},
        {"count 0", [&] { return changed(good, [](RequestParts& r) { r.header.count = 0; }); }, 11},
        {"count one above 4,194,304",
         [&] { return changed(good, [](RequestParts& r) { r.header.count = kPaqMaxSegments + 1; }); }, 11},
        {"total one above 16 MiB",
         [&] { return changed(good, [](RequestParts& r) { r.header.total = kPaqMaxRequestBytes + 1; }); }, 11},
        {"count 4,194,304 accepted by the header, first record invalid",
         [&] {
             // Code 13 instead of 11 proves that the header check let the largest count through.
             // The lengths add up to 4,194,304 bytes, well under 16 MiB, so the spoiled kind is
             // what gets refused.
             RequestParts r = decodeRequest(std::vector<PaqSegment>(kPaqMaxSegments, PaqSegment{0, 0, 1}), {});
             r.segments[0].kind = 6;
             return requestBytes(r);
         },
         13},
        {"records cut short",
         [&] { return changed(good, [](RequestParts& r) { r.header.count = 2; r.data.clear(); }); }, 12},
        {"kind 6", [&] { return requestBytes(encodeRequest({{6, 0, kSmallSize}}, kSmall)); }, 13},
        {"length 0", [&] { return requestBytes(encodeRequest({{0, 0, 0}, {0, 0, kSmallSize}}, kSmall)); }, 13},
        {"text with a width", [&] { return requestBytes(encodeRequest({{1, 1, kSmallSize}}, kSmall)); }, 13},
        {"24-bit width not whole pixels", [&] { return requestBytes(encodeRequest({{4, 4, kSmallSize}}, kSmall)); },
         13},
        {"24-bit width above 262,144",
         [&] { return requestBytes(decodeRequest({{4, 262146, 300000}}, coded)); }, 13},
        {"24-bit shorter than a row",
         [&] { return requestBytes(encodeRequest({{4, 3, 2}, {0, 0, kSmallSize - 2}}, kSmall)); }, 13},
        {"decode: two records of 9 MiB pass 16 MiB together",
         [&] { return requestBytes(decodeRequest({{0, 0, 9 * MiB}, {0, 0, 9 * MiB}}, coded)); }, 13},
        {"encode total one above the lengths",
         [&] {
             // The extra byte goes into the data and so into the total as well: a total of 3001
             // against a record of 3000 at the normal size.
             Bytes data = kSmall;
             data.push_back(0);
             return requestBytes(encodeRequest(kSmallPlain, data));
         },
         14},
        {"data cut short", [&] { return changed(good, [](RequestParts& r) { r.data.pop_back(); }); }, 15},
        {"reply write fails", [&] { return requestBytes(good); }, 16, {}, true},
        {"the coder's own allocation fails", [&] { return requestBytes(good); }, 20, PaqRequestOptions{nullptr, 0}},
        {"the allocator fails", [&] { return requestBytes(good); }, 21, {}, false, true},
        {"24-bit of one row of one pixel", [&] { return requestBytes(encodeRequest({{4, 3, 3}}, {1, 2, 3})); }, 0},
        {"decode: 16 MiB of data, a few KB decoded",
         [&] {
             // The data is filled up to exactly the largest total, which is still allowed.
             // Decoding ends once the records' lengths are reached, so the filling behind the
             // coded bytes does no harm.
             Bytes data = coded;
             data.resize(kPaqMaxRequestBytes, 0x33);
             return requestBytes(decodeRequest(kSmallPlain, data));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Served served =
            serveInProcess(c.request(), PaqTestOutput::None, c.options, c.writeFails, c.dataReadThrows);
        EXPECT_EQ(served.code, c.code);
        // Only refused requests are checked for their reply here; the replies to sound ones are
        // compared in the tests below.
        if (c.code != 0)
            EXPECT_TRUE(served.reply.empty());
    }
}

TEST(PaqWorkerServer, RepliesAsTheCoderCodes)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    const Served encoded = serveInProcess(requestBytes(encodeRequest(sample.records, sample.bytes)));
    ASSERT_EQ(encoded.code, 0u);
    EXPECT_EQ(encoded.reply, codeRequest(true, 1, sample.records, sample.bytes).bytes);
    // Takes the server's own reply as its data, so the two directions must fit each other as well
    // as the coder.
    const Served decoded = serveInProcess(requestBytes(decodeRequest(sample.records, encoded.reply)));
    ASSERT_EQ(decoded.code, 0u);
    EXPECT_EQ(decoded.reply, sample.bytes);

}

// The test outputs: half the reply, one byte more, or exit code 5.
TEST(PaqWorkerServer, TestOutputs)
{
    const Bytes request = requestBytes(encodeRequest(kSmallPlain, kSmall));
    // The undisturbed reply is the base from which the expected ones are made: its first half, or
    // all of it with a zero byte behind.
    const Served encoded = serveInProcess(request);
    ASSERT_EQ(encoded.code, 0u);
    Bytes longer = encoded.reply;
    longer.push_back(0);
    struct Case {
        PaqTestOutput output;
        std::uint32_t code;
        Bytes reply;
    };
    // With WrongCode the reply is complete and only the exit code differs, so a reader that looked
    // at the bytes alone would notice nothing.
    const Case cases[] = {
        {PaqTestOutput::Short, 0, Bytes(encoded.reply.begin(), encoded.reply.begin() + encoded.reply.size() / 2)},
        {PaqTestOutput::Long, 0, longer},
        {PaqTestOutput::WrongCode, 5, encoded.reply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.output));
        const Served served = serveInProcess(request, c.output);
        EXPECT_EQ(served.code, c.code);
        EXPECT_EQ(served.reply, c.reply);
    }
}

TEST(PaqWorkerServer, TestOutputValues)
{
    EXPECT_EQ(paqTestOutputOf(nullptr), PaqTestOutput::None);
    EXPECT_EQ(paqTestOutputOf("short"), PaqTestOutput::Short);
    EXPECT_EQ(paqTestOutputOf("long"), PaqTestOutput::Long);
    EXPECT_EQ(paqTestOutputOf("rc"), PaqTestOutput::WrongCode);
    // A value counts only when it matches as a whole and in case: a longer word, a capital letter
    // or a space at the end gives None.
    for (const char* other : {"", "shorts", "Short", "rc ", "longlonglonglonglong"})
        EXPECT_EQ(paqTestOutputOf(other), PaqTestOutput::None) << other;
}

// Arguments are checked before anything is read: too few give 2; a handle
// that is not hexadecimal, 0 or a standard stream gives 10 (on POSIX fd 0 is
// the terminal, where a read would wait).
TEST(PaqWorkerServer, ArgumentFaultsEndBeforeAnyRead)
{
    struct Case {
        std::vector<std::wstring> args;
        int code;
    };
    // The first two cases lack one or both handles and give 2. In the others the count is right
    // and one handle is bad, in either place; a minus sign is not taken as part of a number.
    const Case cases[] = {
        {{L"program", L"--paq-worker", L"5"}, 2},
        {{L"program", L"--paq-worker"}, 2},
        {{L"program", L"--paq-worker", L"zz", L"5"}, 10},
        {{L"program", L"--paq-worker", L"5", L""}, 10},
        {{L"program", L"--paq-worker", L"0", L"5"}, 10},
        {{L"program", L"--paq-worker", L"5", L"2"}, 10},
        {{L"program", L"--paq-worker", L"1", L"5"}, 10},
        {{L"program", L"--paq-worker", L"-5", L"6"}, 10},
    };
    for (const Case& c : cases) {
        // The worker wants pointers to writable text and the cases are const, so the arguments are
        // copied. The copy must not grow once argv points into it.
        std::vector<std::wstring> args = c.args;
        std::vector<wchar_t*> argv;
        for (std::wstring& a : args)
            argv.push_back(a.data());
        // Ends the list with a null pointer as for a real main; the count passed below leaves it
        // out.
        argv.push_back(nullptr);
        EXPECT_EQ(paqWorkerMain(static_cast<int>(args.size()), argv.data()), c.code) << args.size();
    }
}

// The same server as a child of this program: a refused request ends it
// with its code and no reply; a sound one is answered as in-process.
TEST(PaqWorkerServer, RealChild)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    // Coded in this process, so the encode case compares the child with the coder and the decode
    // case does not depend on the child's encoding.
    const Bytes expected = codeRequest(true, 1, sample.records, sample.bytes).bytes;
    struct Case {
        std::string name;
        Bytes request;
        std::uint32_t code;
        Bytes reply;
    };
    RequestParts badMagic = encodeRequest(sample.records, sample.bytes);
    badMagic.header.magic = 0;
    // The cut at 20 bytes leaves the header whole but not the first record, which is why the code
    // is 12 and not 10.
    const Case cases[] = {
        {"encode", requestBytes(encodeRequest(sample.records, sample.bytes)), 0, expected},
        {"decode", requestBytes(decodeRequest(sample.records, expected)), 0, sample.bytes},
        {"wrong magic", requestBytes(badMagic), 10, {}},
        {"records cut short", prefix(requestBytes(encodeRequest(sample.records, sample.bytes)), 20), 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildLaunch launch;
        launch.workerSwitch = kPaqWorkerSwitch;
        // The span only points at the case's bytes, which live until the child has ended.
        launch.request = {{c.request.data(), c.request.size()}};
        launch.estimatedSeconds = 60;
        launch.memoryLimit = 2048 * MiB;
        CappedSink sink(~0ull);
        // The raw ending is needed here: runPaqWorker would turn both 10 and 12 into Failed.
        const ChildEnding ending = runChildProcess(launch, sink);
        EXPECT_TRUE(ending.started);
        EXPECT_EQ(ending.exitCode, c.code);
        EXPECT_EQ(sink.bytes, c.reply);
    }
}

} // namespace
} // namespace dova
