#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/paq_backend.h"

#include <gtest/gtest.h>

namespace dova {

namespace {

// Both Best coders fail the decode of bytes that are no block of theirs
// without claiming a lack of memory, and the image coder declines a stream
// without a codable image; a failed decode is not counted as a PAQ timeout,
// which would make the reader say the unpack took too long instead of that
// the archive is damaged.
TEST(BestPlaceholders, BackendsDeclineAndFail)
{
    const std::uint32_t timeoutsBefore = paqDecodeTimeouts.load();
    EXPECT_EQ(&getPaqBackend(), backendFor(CoderId::Paq));
    EXPECT_EQ(&getImgBackend(), backendFor(CoderId::Image));
    const Bytes input(5000, 7);
    const std::vector<StreamSegment> segments{{SegmentKind::Rgb24, 300, 5000}};
    for (CoderId id : {CoderId::Paq, CoderId::Image}) {
        Backend& backend = *backendFor(id);
        if (id == CoderId::Image) {
            Bytes out{1, 2, 3};
            backend.encode(out, input, segments, 4);
            EXPECT_TRUE(out.empty());
        }
        DecodeBuffer buffer;
        EXPECT_FALSE(backend.decode(input.data(), input.size(), 100, buffer)) << int(coderByte(id));
        bool outOfMemory = true;
        EXPECT_FALSE(backend.decodeOom(input.data(), input.size(), 100, buffer, &outOfMemory)) << int(coderByte(id));
        EXPECT_FALSE(outOfMemory) << int(coderByte(id));
    }
    EXPECT_EQ(paqDecodeTimeouts.load(), timeoutsBefore);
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

} // namespace

} // namespace dova
