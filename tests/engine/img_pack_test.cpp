// The image coder on the whole road: a Best pack of 24- and 32-bit PNG
// textures and a TGA stores their pixel streams with coder id 3, and the
// unpack (the PNGs rebuilt in worker children) gives every byte back, also
// beside streams of the PAQ coder in the same archive.
#include "declining_paq.h"

#include "engine/dova.h"
#include "format/stream_ids.h"
#include "support/paq_samples.h"
#include "support/png_builder.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/tree_builder.h"
#include "support/wide_path.h"
#include "testdata/game_files.h"
#include "tools/archive_records.h"
#include "util/files.h"

#include <gtest/gtest.h>

namespace dova {
namespace {

using testsupport::widePath;

// Texture-like TGA pixels: gradients with a little deterministic grain.
Bytes tgaPixels(std::uint32_t width, std::uint32_t height, std::uint32_t channels)
{
    Bytes pixels;
    std::uint32_t state = 7;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                pixels.push_back(static_cast<std::uint8_t>(x * (c + 2) + y * 3 + (state >> 29)));
            }
        }
    }
    return pixels;
}

// Two PNG textures (24- and 32-bit pixels), a TGA and a little text.
void writeTextures(const std::filesystem::path& in)
{
    testsupport::PngSpec rgb;
    rgb.colorType = 2;
    rgb.width = 64;
    rgb.height = 48;
    rgb.seed = 3;
    testsupport::PngSpec rgba;
    rgba.colorType = 6;
    rgba.width = 40;
    rgba.height = 36;
    rgba.seed = 4;
    testsupport::writeTreeFile(in, "textures/wall.png", testsupport::buildPng(rgb));
    testsupport::writeTreeFile(in, "textures/glass.png", testsupport::buildPng(rgba));
    testsupport::TgaSpec tga;
    tga.width = 48;
    tga.height = 32;
    tga.pixels = tgaPixels(tga.width, tga.height, 3);
    testsupport::writeTreeFile(in, "textures/road.tga", testsupport::buildTga(tga));
    testsupport::writeTreeFile(in, "readme.txt", std::string("three textures\n"));
}

// Packs in with Best into archive and lists the stored streams.
ArchiveListing packBest(const std::filesystem::path& in, const std::filesystem::path& archive)
{
    testsupport::RecordingLog log;
    EXPECT_EQ(packArchive({widePath(in)}, widePath(archive), PackMode::Best, log), PackResult::Ok);
    Bytes bytes;
    EXPECT_TRUE(readWholeFile(widePath(archive), bytes));
    ArchiveListing listing;
    std::string error;
    EXPECT_TRUE(listArchiveRecords(bytes, listing, error)) << error;
    return listing;
}

void expectUnpacksIdentical(const std::filesystem::path& archive, const std::filesystem::path& out,
                            const std::filesystem::path& in)
{
    testsupport::RecordingLog log;
    ASSERT_EQ(unpackArchive(widePath(archive), widePath(out), log), UnpackResult::Ok);
    EXPECT_TRUE(testsupport::snapshotTree(out / in.filename()) == testsupport::snapshotTree(in));
}

std::size_t streamsCodedWith(const ArchiveListing& listing, CoderId coder)
{
    std::size_t count = 0;
    for (const StreamEntry& stream : listing.streams)
        count += stream.coder == coder ? 1 : 0;
    return count;
}

TEST(ImagePack, BestCodesTexturePixelsWithTheImageCoderAndUnpacksThem)
{
    // The context-mixing coder's image models can beat the image coder on
    // these small textures; this test is about the image coder's road.
    const WithoutPaq withoutPaq;
    testsupport::TempDir dir;
    const auto in = dir / "in";
    writeTextures(in);
    const auto archive = dir / "best.rkarc";
    const ArchiveListing listing = packBest(in, archive);
    for (const std::uint8_t id : {std::uint8_t{PngPix24}, std::uint8_t{PngPix32}, std::uint8_t{TgaPix}}) {
        std::size_t found = 0;
        for (const StreamEntry& stream : listing.streams) {
            if (stream.id == id) {
                EXPECT_EQ(stream.coder, CoderId::Image) << int(id);
                ++found;
            }
        }
        EXPECT_GT(found, 0u) << int(id);
    }
    expectUnpacksIdentical(archive, dir / "out", in);
}

// Both Best coders in one archive: the unpack runs the PAQ worker children,
// the image coder's gate and the PNG workers under one decode budget.
TEST(ImagePack, ArchiveWithPaqAndImageStreamsUnpacksIdentical)
{
    testsupport::TempDir dir;
    const auto in = dir / "in";
    writeTextures(in);
    testsupport::writeTreeFile(in, "levels/walk.bin", testsupport::smallStepWalk(testsupport::smallStepWalkSize()));
    const auto archive = dir / "best.rkarc";
    const ArchiveListing listing = packBest(in, archive);
    EXPECT_GT(streamsCodedWith(listing, CoderId::Paq), 0u);
    EXPECT_GT(streamsCodedWith(listing, CoderId::Image), 0u);
    expectUnpacksIdentical(archive, dir / "out", in);
}

} // namespace
} // namespace dova
