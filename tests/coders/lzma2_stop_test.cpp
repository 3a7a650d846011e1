#include "coders/backend.h"
#include "coders/lzma2_backend.h"
#include "lzma2_test_data.h"
#include "support/recording_log.h"
#include "util/progress_work.h"
#include "util/stop.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace dova {

namespace {

using coderstest::randomBytes;
using coderstest::textBytes;

// Installs a thread cancel flag for one test and restores the old one.
struct FlagScope {
    std::atomic<bool> flag{false};
    ThreadCancelFlagScope scope{&flag};
};

// Sets a flag at the first unit of decode work.
struct StopAtFirstWork : ProgressWorkSink {
    explicit StopAtFirstWork(std::atomic<bool>& flag) : flag(flag) {}
    void addWork(double units) override
    {
        total += units;
        flag = true;
    }
    std::atomic<bool>& flag;
    double total = 0;
};

const Bytes& bigText()
{
    static const Bytes input = textBytes(12 * 1048576, 21);
    return input;
}

TEST(Lzma2Stop, BeforeEncode)
{
    FlagScope scope;
    scope.flag = true;
    EXPECT_TRUE(lzma2Encode(textBytes(1000, 1), 2, kLzma2DictionarySize).empty());
    Bytes out{1, 2, 3};
    backendFor(CoderId::Normal)->encode(out, textBytes(1000, 1), {}, 2);
    EXPECT_TRUE(out.empty());
}

TEST(Lzma2Stop, DuringEncodeThroughTheJobLog)
{
    // The first question is the check before the encoder starts; later ones
    // come from the encoder's progress on its block threads.
    for (unsigned threads : {1u, 8u}) {
        testsupport::RecordingLog log;
        log.stopAfterChecks = 2;  // a stop from the third question on
        CancelCheckScope current(log);
        EXPECT_TRUE(lzma2Encode(bigText(), threads, kLzma2DictionarySize, 1048576).empty()) << threads;
        EXPECT_GE(log.checks(), 3) << threads;
    }
}

TEST(Lzma2Stop, DuringEncodeFromAnotherThread)
{
    FlagScope scope;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        scope.flag = true;
    });
    Bytes payload = lzma2Encode(bigText(), 8, kLzma2DictionarySize, 1048576);
    stopper.join();
    EXPECT_TRUE(payload.empty());
}

TEST(Lzma2Stop, BlockThreadsFollowTheCallersFlagNotTheJobLog)
{
    // The job asks to stop, but this thread installed its own never-set flag:
    // the encode must run to the end on every block thread.
    Bytes input = textBytes(4 * 1048576, 22);
    Bytes payload;
    {
        testsupport::RecordingLog log;
        log.stop = true;
        CancelCheckScope current(log);
        {
            const ThreadCancelFlagScope neverSet(nullptr);
            payload = lzma2Encode(input, 8, kLzma2DictionarySize, 1048576);
        }
        EXPECT_EQ(log.checks(), 0);
    }
    ASSERT_FALSE(payload.empty());
    DecodeBuffer out;
    ASSERT_TRUE(backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), input.size(), out));
}

TEST(Lzma2Stop, BeforeDecode)
{
    Bytes input = textBytes(100000, 23);
    Bytes payload = lzma2Encode(input, 2, kLzma2DictionarySize);
    ASSERT_FALSE(payload.empty());
    FlagScope scope;
    scope.flag = true;
    DecodeBuffer out;
    bool outOfMemory = true;
    EXPECT_FALSE(backendFor(CoderId::Normal)->decodeOom(payload.data(), payload.size(), input.size(), out, &outOfMemory));
    EXPECT_FALSE(outOfMemory);
}

TEST(Lzma2Stop, DuringDecodeAfterTheFirstStep)
{
    // Random data codes fast and decodes in more than one 8 MiB step.
    Bytes input = randomBytes(9 * 1048576, 24);
    Bytes payload = lzma2Encode(input, 8, kLzma2DictionarySize, 4 * 1048576);
    ASSERT_FALSE(payload.empty());
    {
        FlagScope scope;
        StopAtFirstWork sink(scope.flag);
        const ScopedOverride sinkScope(setProgressWorkSink, &sink);
        DecodeBuffer out;
        bool outOfMemory = true;
        EXPECT_FALSE(backendFor(CoderId::Normal)->decodeOom(payload.data(), payload.size(), input.size(), out, &outOfMemory));
        EXPECT_FALSE(outOfMemory);
        EXPECT_NEAR(sink.total, 8388608.0 / 25000000.0, 1e-12);
    }
    // Unstopped, the same payload decodes and reports all its work.
    struct Total : ProgressWorkSink {
        void addWork(double units) override { total += units; }
        double total = 0;
    } total;
    const ScopedOverride sinkScope(setProgressWorkSink, &total);
    DecodeBuffer out;
    ASSERT_TRUE(backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), input.size(), out));
    EXPECT_NEAR(total.total, static_cast<double>(input.size()) / 25000000.0, 1e-9);
}

} // namespace

} // namespace dova
