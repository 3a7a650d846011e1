// The image coder on the whole road: a Best pack of 24- and 32-bit PNG
// textures and a TGA stores their pixel streams with coder id 3, and the
// unpack (the PNGs rebuilt in worker children) gives every byte back.
#include "engine/dova.h"
#include "format/stream_ids.h"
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

TEST(ImagePack, BestCodesTexturePixelsWithTheImageCoderAndUnpacksThem)
{
    testsupport::TempDir dir;
    const auto in = dir / "in";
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

    const auto archive = dir / "best.rkarc";
    testsupport::RecordingLog log;
    ASSERT_EQ(packArchive({widePath(in)}, widePath(archive), PackMode::Best, log), PackResult::Ok);

    Bytes bytes;
    ASSERT_TRUE(readWholeFile(widePath(archive), bytes));
    ArchiveListing listing;
    std::string error;
    ASSERT_TRUE(listArchiveRecords(bytes, listing, error)) << error;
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

    testsupport::RecordingLog unpackLog;
    const auto out = dir / "out";
    ASSERT_EQ(unpackArchive(widePath(archive), widePath(out), unpackLog), UnpackResult::Ok);
    EXPECT_TRUE(testsupport::snapshotTree(out / "in") == testsupport::snapshotTree(in));
}

} // namespace
} // namespace dova
