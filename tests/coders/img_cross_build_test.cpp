#include "coders/backend.h"
#include "coders/img_backend.h"
#include "img_test_images.h"

#include <gtest/gtest.h>

#include <string>

// An ImgBlock made by the Linux build is committed here: every build must
// write exactly these bytes for the stream and decode them back to it, so an
// archive packed on either system unpacks on the other.

namespace dova {
namespace {

using imgtest::makeImage;
using imgtest::Pattern;

using Stream = imgtest::SegmentedStream;

Stream committedStream()
{
    Stream stream;
    stream.add(Bytes(20, 'h'), 0, 0);
    stream.add(makeImage(6, 5, 3, Pattern::Gradient, 1), 4, 18);
    stream.add(makeImage(4, 4, 4, Pattern::Noise, 2), 5, 16);
    stream.add(makeImage(4, 4, 4, Pattern::Noise, 2), 5, 16);
    return stream;
}

Bytes unhex(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

const char* const kCommittedBlock =
#include "img_committed_block.inc"
    ;

TEST(ImgCrossBuild, CommittedBlockIsWrittenAndDecodedAlike)
{
    const Stream stream = committedStream();
    Bytes block;
    getImgBackend().encode(block, stream.input, stream.segments, 1);
    EXPECT_EQ(imgtest::hex(block), kCommittedBlock);
    const Bytes committed = unhex(kCommittedBlock);
    DecodeBuffer out;
    ASSERT_TRUE(backendFor(CoderId::Image)->decode(committed.data(), committed.size(), stream.input.size(), out));
    EXPECT_EQ(Bytes(out.data.get(), out.data.get() + out.size), stream.input);
}

} // namespace
} // namespace dova
