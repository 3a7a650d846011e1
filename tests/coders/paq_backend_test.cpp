#include "coders/paq_backend.h"
#include "coders/paq_block.h"
#include "support/paq_misbehaviour.h"
#include "support/paq_samples.h"
#include "support/recording_log.h"
#include "support/scoped_env.h"
#include "util/scoped_override.h"
#include "util/stop.h"
#include "workers/paq_launcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace dova {
namespace {

// Every kind through real worker children of this program and back.
TEST(PaqBackend, RoundTripOfEveryKindInWorkerChildren)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    Bytes block;
    getPaqBackend().encode(block, sample.bytes, sample.segments, 4);
    ASSERT_FALSE(block.empty());
    EXPECT_LT(block.size(), sample.bytes.size());
    ParsedPaqBlock parsed;
    ASSERT_TRUE(parsePaqBlock(block.data(), block.size(), sample.bytes.size(), parsed));
    EXPECT_EQ(parsed.level, 1);
    EXPECT_EQ(parsed.plan.pieces.size(), sample.records.size());

    DecodeBuffer out;
    bool outOfMemory = true;
    ASSERT_TRUE(getPaqBackend().decodeOom(block.data(), block.size(), sample.bytes.size(), out, &outOfMemory));
    EXPECT_FALSE(outOfMemory);
    ASSERT_EQ(out.size, sample.bytes.size());
    EXPECT_EQ(0, std::memcmp(out.data.get(), sample.bytes.data(), out.size));
}

// A chunk that fails in any way, or a stop, declines the whole stream: no
// block with a chunk missing.
TEST(PaqBackend, EncodeDeclinesOnAFailedChunkOrAStop)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    for (const char* worker : {"exit:21", "exit:20", "exit:7", "crash", "exit:99"}) {
        testsupport::ScopedEnv env("DOVA_TEST_PAQ_WORKER", worker);
        Bytes block{1, 2, 3};
        getPaqBackend().encode(block, sample.bytes, sample.segments, 4);
        EXPECT_TRUE(block.empty()) << worker;
    }
    testsupport::RecordingLog log;
    log.stop = true;
    CancelCheckScope scope(log);
    Bytes block{1, 2, 3};
    getPaqBackend().encode(block, sample.bytes, sample.segments, 4);
    EXPECT_TRUE(block.empty());
}

// Decode failures are told apart: memory (the child ran out or could not
// start), the watchdog (counted in paqDecodeTimeouts) and everything else.
TEST(PaqBackend, DecodeSeparatesDamageMemoryAndWatchdog)
{
    const testsupport::PaqSample sample = testsupport::mixedPaqSample();
    Bytes block;
    getPaqBackend().encode(block, sample.bytes, sample.segments, 4);
    ASSERT_FALSE(block.empty());
    struct Case {
        testsupport::PaqMisbehaviour how;
        bool ok;
        bool outOfMemory;
        std::uint32_t timeouts;
    };
    const Case cases[] = {
        {{"exit:21", nullptr}, false, true, 0},
        {{"exit:20", nullptr}, false, true, 0},
        {{"hang", nullptr}, false, false, 1},
        {{"crash", nullptr}, false, false, 0},
        {{"exit:13", nullptr}, false, false, 0},
        {{nullptr, "short"}, false, false, 0}, // one byte too few and more
        {{nullptr, "long"}, false, false, 0},  // one byte too many
        {{nullptr, "rc"}, false, false, 0},
        // Garbage of the right length with exit code 0 decodes; only the
        // check of the unpacked data can catch it.
        {{"garbage", nullptr}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how.name());
        testsupport::ScopedPaqMisbehaviour misbehaviour(c.how);
        ScopedOverride floor(setPaqWatchdogFloorForTest, c.how.watchdogFloor());
        const std::uint32_t before = paqDecodeTimeouts.load();
        DecodeBuffer out;
        bool outOfMemory = !c.outOfMemory;
        EXPECT_EQ(getPaqBackend().decodeOom(block.data(), block.size(), sample.bytes.size(), out, &outOfMemory), c.ok);
        EXPECT_EQ(outOfMemory, c.outOfMemory);
        EXPECT_EQ(paqDecodeTimeouts.load() - before, c.timeouts);
        if (c.ok) {
            ASSERT_EQ(out.size, sample.bytes.size());
            EXPECT_NE(0, std::memcmp(out.data.get(), sample.bytes.data(), out.size));
        }
    }
}

} // namespace
} // namespace dova
