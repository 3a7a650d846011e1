#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/paq_backend.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

TEST(BestPlaceholders, BackendsDeclineAndFail)
{
    EXPECT_EQ(&getPaqBackend(), backendFor(CoderId::Paq));
    EXPECT_EQ(&getImgBackend(), backendFor(CoderId::Image));
    const Bytes input(5000, 7);
    const std::vector<StreamSegment> segments{{SegmentKind::Rgb24, 300, 5000}};
    for (CoderId id : {CoderId::Paq, CoderId::Image}) {
        Backend& backend = *backendFor(id);
        Bytes out{1, 2, 3};
        backend.encode(out, input, segments, 4);
        EXPECT_TRUE(out.empty()) << int(coderByte(id));
        DecodeBuffer buffer;
        EXPECT_FALSE(backend.decode(input.data(), input.size(), 100, buffer)) << int(coderByte(id));
        bool outOfMemory = true;
        EXPECT_FALSE(backend.decodeOom(input.data(), input.size(), 100, buffer, &outOfMemory)) << int(coderByte(id));
        EXPECT_FALSE(outOfMemory) << int(coderByte(id));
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
    EXPECT_EQ(paqTimeoutCount.load(), 0u);
}

} // namespace

} // namespace dova
