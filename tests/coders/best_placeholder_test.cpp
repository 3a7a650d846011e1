#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/paq_backend.h"

#include <gtest/gtest.h>

namespace {

TEST(BestPlaceholders, BackendsDeclineAndFail)
{
    EXPECT_EQ(&getPaqBackend(), backendFor(2));
    EXPECT_EQ(&getImgBackend(), backendFor(3));
    const Bytes input(5000, 7);
    const std::vector<StreamSegment> segments{{4, 300, 5000}};
    for (std::uint8_t id : {std::uint8_t{2}, std::uint8_t{3}}) {
        Backend& backend = *backendFor(id);
        Bytes out{1, 2, 3};
        backend.encode(out, input, segments, 4);
        EXPECT_TRUE(out.empty()) << int(id);
        DecodeBuffer buffer;
        EXPECT_FALSE(backend.decode(input.data(), input.size(), 100, buffer)) << int(id);
        bool outOfMemory = true;
        EXPECT_FALSE(backend.decodeOom(input.data(), input.size(), 100, buffer, &outOfMemory)) << int(id);
        EXPECT_FALSE(outOfMemory) << int(id);
    }
}

TEST(BestPlaceholders, ProbesRefuseAndLeaveSecondsAlone)
{
    const Bytes payload(100, 1);
    double seconds = 12.5;
    EXPECT_FALSE(probePaqUnpackTime(payload.data(), payload.size(), 1000, &seconds));
    EXPECT_FALSE(probeImgUnpackTime(payload.data(), payload.size(), 1000, &seconds));
    bool outOfMemory = true;
    EXPECT_FALSE(probeImgBlock(payload.data(), payload.size(), 1000, &seconds, &outOfMemory));
    EXPECT_FALSE(outOfMemory);
    EXPECT_EQ(seconds, 12.5);
}

TEST(BestPlaceholders, TimeoutCountStartsAtZero)
{
    EXPECT_EQ(paqDecodeTimeouts.load(), 0u);
}

} // namespace
