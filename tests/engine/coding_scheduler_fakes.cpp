/*
 * Lets the scheduler tests run with scripted coders. SetUp clears the shared script and installs
 * the fake encoder, the probe and two recording backends as overrides, and TearDown removes them.
 * The encoder and probe are plain functions, so their script lives in file-level and static
 * variables, while each backend keeps its own calls. Tests set the script before codeStreams and
 * read the recorded calls afterwards.
 */
#include "coding_scheduler_fakes.h"

#include <algorithm>

namespace dova {

namespace {

// Guards the four variables below, which the coding threads and the test both use.
std::mutex normalMutex;
std::vector<EncodeCall> normalCallList;
std::set<std::pair<std::uint8_t, std::uint64_t>> normalFailures;
std::uint8_t stopMarker = 0;
// Not owned; null while no stop is scripted.
std::atomic<bool>* stopFlag = nullptr;

std::uint8_t markerOf(const Bytes& input)
{
    return input.empty() ? 0 : input[0];
}

Bytes fakeNormalEncode(const Bytes& input, unsigned threads, std::uint64_t dictionary)
{
    // Held for the whole call, so fake Normal encodes run one at a time.
    std::lock_guard<std::mutex> lock(normalMutex);
    // Recorded before the checks below, so failed tries show up in normalCalls too.
    normalCallList.push_back({markerOf(input), input.size(), threads, dictionary, {}});
    if (stopFlag && markerOf(input) == stopMarker)
        *stopFlag = true;
    // Comes after the flag may have been raised, so the marked stream fails as well. An empty
    // result is how the encoder reports failure.
    if (stopFlag && *stopFlag)
        return {};
    if (normalFailures.count({markerOf(input), dictionary}))
        return {};
    return FakeCoders::normalPayload(input);
}

bool fakeProbe(CoderId, const std::uint8_t*, std::uint64_t, std::uint64_t, double* seconds)
{
    if (!FakeCoders::probeOk)
        return false;
    *seconds = FakeCoders::probeSeconds;
    return true;
}

} // namespace

std::atomic<bool> FakeCoders::probeOk{true};
std::atomic<double> FakeCoders::probeSeconds{0.0};

void FakeBestBackend::encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                             unsigned threads)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({markerOf(input), input.size(), threads, 0, segments});
    }
    // Runs outside the lock and may throw; the call is on record by then. Since respond is read
    // unlocked, set it before coding starts.
    out = respond(input);
}

std::vector<EncodeCall> FakeBestBackend::calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void FakeBestBackend::forgetCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

std::set<std::uint8_t> FakeBestBackend::markers()
{
    std::set<std::uint8_t> result;
    // Goes through calls(), which takes the lock; holding mutex_ here as well would deadlock.
    for (const EncodeCall& call : calls())
        result.insert(call.marker);
    return result;
}

std::vector<EncodeCall> FakeCoders::normalCalls()
{
    std::lock_guard<std::mutex> lock(normalMutex);
    return normalCallList;
}

void FakeCoders::failNormal(std::uint8_t marker, std::uint64_t dictionary)
{
    std::lock_guard<std::mutex> lock(normalMutex);
    // Entries add up until reset, so a stream that should fail at two dictionaries needs two
    // calls.
    normalFailures.insert({marker, dictionary});
}

void FakeCoders::stopAt(std::uint8_t marker, std::atomic<bool>* flag)
{
    std::lock_guard<std::mutex> lock(normalMutex);
    stopMarker = marker;
    stopFlag = flag;
}

void FakeCoders::reset()
{
    std::lock_guard<std::mutex> lock(normalMutex);
    normalCallList.clear();
    normalFailures.clear();
    stopMarker = 0;
    stopFlag = nullptr;
    probeOk = true;
    probeSeconds = 0.0;
}

Bytes FakeCoders::normalPayload(const Bytes& stream)
{
    // One byte longer than the stream, so a tie or a saving can be counted exactly: 30000 bytes
    // give 30001.
    Bytes out(stream.size() + 1, 0xA0);
    std::copy(stream.begin(), stream.end(), out.begin() + 1);
    return out;
}

void CodingSchedulerTest::SetUp()
{
    FakeCoders::reset();
    seams.push_back(std::make_unique<ScopedOverride>(setNormalEncoderOverride, &fakeNormalEncode));
    seams.push_back(std::make_unique<ScopedOverride>(setUnpackProbeOverride, &fakeProbe));
    // The lambda fixes the coder id, leaving a setter with the one argument that ScopedOverride
    // passes.
    seams.push_back(std::make_unique<ScopedOverride>(
        [](Backend* backend) { return setBackendOverride(CoderId::Paq, backend); }, &paq));
    seams.push_back(std::make_unique<ScopedOverride>(
        [](Backend* backend) { return setBackendOverride(CoderId::Image, backend); }, &img));
}

void CodingSchedulerTest::TearDown()
{
    // Ends the overrides while paq and img, which two of them point to, still exist.
    seams.clear();
}

Bytes markedBytes(std::size_t n, std::uint8_t marker)
{
    return Bytes(n, marker);
}

void addImage(StreamSet& set, std::uint8_t id, std::uint32_t rowBytes, std::uint32_t rows, std::uint8_t marker)
{
    // Widened before multiplying, so large images do not overflow 32 bits.
    appendToStream(set, id, markedBytes(static_cast<std::size_t>(rowBytes) * rows, marker), SegmentKind::Rgb24, rowBytes);
}

int positionOf(const StreamSet& set, std::uint8_t id)
{
    const auto found = std::find(set.tableIds.begin(), set.tableIds.end(), id);
    return found == set.tableIds.end() ? -1 : static_cast<int>(found - set.tableIds.begin());
}

} // namespace dova
