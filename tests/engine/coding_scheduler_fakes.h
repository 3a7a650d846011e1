#pragma once

// Fakes for the coding scheduler's tests: a Normal encoder that frames its
// input (payload = one byte + the stream), Best backends whose answers a test
// chooses, a scripted unpack probe, and a Log that records what it is told.

#include "coders/backend.h"
#include "engine/coding_scheduler.h"
#include "splitters/stream_set.h"
#include "support/recording_log.h"
#include "util/log.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <memory>
#include <vector>

namespace dova {

using testsupport::RecordingLog;

// What a coder was asked to code, identified by the stream's first byte.
struct EncodeCall {
    std::uint8_t marker = 0;
    std::size_t size = 0;
    unsigned threads = 0;
    std::uint64_t dictionary = 0;
    std::vector<StreamSegment> segments;
};

struct FakeBestBackend : Backend {
    explicit FakeBestBackend(CoderId coderId) : coderId(coderId) {}
    CoderId id() const override { return coderId; }
    void encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                unsigned threads) override;
    bool decode(const std::uint8_t*, std::uint64_t, std::uint64_t, DecodeBuffer&) override { return false; }

    std::vector<EncodeCall> calls();
    std::set<std::uint8_t> markers();
    void forgetCalls();

    CoderId coderId;
    // Output for a stream; the default is longer than the Normal payload, so
    // it is never taken but is not a refusal either.
    std::function<Bytes(const Bytes&)> respond = [](const Bytes& input) { return Bytes(input.size() + 5, 0xEE); };

private:
    std::mutex mutex_;
    std::vector<EncodeCall> calls_;
};

// Normal encoder and probe, replaced for the scheduler while a test runs.
struct FakeCoders {
    static std::vector<EncodeCall> normalCalls();
    // The Normal encoder fails on the stream with this marker at this dictionary.
    static void failNormal(std::uint8_t marker, std::uint64_t dictionary);
    // Coding the stream with this marker raises the flag; like the real
    // encoder's stop test, every call fails while the flag is up.
    static void stopAt(std::uint8_t marker, std::atomic<bool>* flag);
    static void reset();
    static Bytes normalPayload(const Bytes& stream);

    static std::atomic<bool> probeOk;
    static std::atomic<double> probeSeconds;
};

class CodingSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeBestBackend paq{CoderId::Paq};
    FakeBestBackend img{CoderId::Image};
    RecordingLog log;
    std::vector<std::unique_ptr<ScopedOverride>> seams;  // the fakes, while a test runs
};

inline constexpr std::uint64_t kMiB = 1048576;

// A stream of n bytes that all carry the marker.
Bytes markedBytes(std::size_t n, std::uint8_t marker);
// Appends an image stream of rows x rowBytes bytes as one 24-bit segment.
void addImage(StreamSet& set, std::uint8_t id, std::uint32_t rowBytes, std::uint32_t rows, std::uint8_t marker);
// Position of a stream id in a layout's table, or -1.
int positionOf(const StreamSet& set, std::uint8_t id);

} // namespace dova
