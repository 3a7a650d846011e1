/*
 * Checks that a TGA file can be cut into header, decoded pixels and tail and put back byte for
 * byte, and that input which cannot survive this is refused. Images are described as a TgaSpec,
 * written out with buildTga and given to splitTga, whose parts then go to joinTga. The run-length
 * encoder is tested on its own against hand-written packets and against the test helpers' writer,
 * since the exact round trip depends on it choosing the same packets as the file. The last test
 * covers the size bound on a set of parts, including sums that overflow 64 bits.
 */
#include "splitters/tga_splitter.h"

#include "testdata/game_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dova {

using testsupport::buildTga;
using testsupport::patternBytes;
using testsupport::TgaPacketRule;
using testsupport::TgaSpec;
using testsupport::tgaFooter;
using testsupport::tgaRlePackets;
using testsupport::tgaTestPixels;

namespace {

// Rounds up to whole bytes, so depth 15 gives 22 / 8 = 2 and depth 24 gives 31 / 8 = 3.
std::uint32_t bytesPerPixel(std::uint8_t depth)
{
    return (depth + 7u) / 8u;
}

// Builds a spec whose pixel buffer matches its dimensions and depth. Types 1 and 9 also get a
// colour map of 256 entries of 24 bits, which adds 768 bytes between the image ID and the pixels.
TgaSpec image(std::uint8_t type, std::uint8_t depth, std::uint16_t width, std::uint16_t height, std::uint32_t seed)
{
    TgaSpec s;
    s.imageType = type;
    s.depth = depth;
    s.width = width;
    s.height = height;
    s.pixels = tgaTestPixels(std::uint32_t{width} * height, bytesPerPixel(depth), seed);
    if (type == 1 || type == 9) {
        s.colorMapType = 1;
        s.colorMapLength = 256;
        s.colorMapEntryBits = 24;
    }
    return s;
}

struct Accepted {
    std::uint8_t type;
    std::uint8_t depth;
};

// Every image type with the depths the splitter accepts for it.
const Accepted kAccepted[] = {
    {1, 8}, {1, 16}, {2, 15}, {2, 16}, {2, 24}, {2, 32}, {3, 8},
    {9, 8}, {9, 16}, {10, 15}, {10, 16}, {10, 24}, {10, 32}, {11, 8},
};

TEST(TgaSplitter, SplitThenJoinGivesTheSameBytes)
{
    std::uint32_t seed = 1;
    for (const Accepted& a : kAccepted) {
        for (bool footer : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << int(a.type) << " depth " << int(a.depth)
                                            << (footer ? " with footer" : ""));
            // Each case takes a new seed. The image has 37 * 11 = 407 pixels, more than the 128
            // that one packet can hold.
            TgaSpec s = image(a.type, a.depth, 37, 11, seed++);
            // The remainder varies the ID length by type: type 9 gets 4 bytes, while type 10 gets
            // none and so covers the empty ID.
            s.imageId = patternBytes(a.type % 5, seed);
            if (footer) {
                s.tail = tgaFooter();
            }
            const Bytes file = buildTga(s);
            TgaParts parts;
            ASSERT_TRUE(splitTga(file, parts));
            // The run-length types accepted here are 9, 10 and 11, each 8 above its raw
            // counterpart.
            EXPECT_EQ(parts.runLength, a.type > 8);
            EXPECT_EQ(parts.pixels, s.pixels);
            EXPECT_EQ(parts.tail, s.tail);
            // The header part reaches up to the first pixel byte, so it holds the 18 fixed bytes,
            // the ID and the colour map. For type 1 that is 18 + 1 + 768 = 787 bytes.
            EXPECT_EQ(parts.header.size(), 18 + s.imageId.size() + (s.colorMapType ? 256 * 3 : 0));
            EXPECT_EQ(joinTga(parts), file);
            EXPECT_TRUE(checkTgaPartSizes(parts.header.size(), parts.pixels.size(), parts.tail.size(), file.size()));
        }
    }
}

TEST(TgaSplitter, HeaderFields)
{
    // The width of 300 needs both bytes of its field. The image is true-colour yet carries a
    // colour map, which must still be skipped: five 15-bit entries take 2 bytes each, so the
    // pixels start at 18 + 9 + 10 = 37.
    TgaSpec s = image(10, 15, 300, 2, 4);
    s.imageId = patternBytes(9, 1);
    s.colorMapType = 1;
    s.colorMapLength = 5;
    s.colorMapEntryBits = 15;
    const Bytes file = buildTga(s);
    const TgaHeaderInfo info = parseTgaHeader(file.data(), file.size());
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.width, 300u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.bytesPerPixel, 2u) << "depth 15 counts as 2 bytes";
    EXPECT_EQ(info.pixelOffset, 18u + 9 + 5 * 2);
    EXPECT_TRUE(info.runLength);
    EXPECT_EQ(tgaPixelBytes(info), 300u * 2 * 2);
}

// Nearly all cases start from one valid raw image of 8 by 4 pixels at 3 bytes each, 96 pixel bytes
// in all, so a refusal can be traced to the change named in the label.
TEST(TgaSplitter, RefusedFiles)
{
    struct Refused {
        const char* label;
        Bytes file;
    };
    std::vector<Refused> cases;
    const TgaSpec good = image(2, 24, 8, 4, 3);
    // Works on a fresh copy of the good spec, so changes do not add up from case to case.
    auto variant = [&](const char* label, auto&& change) {
        TgaSpec s = good;
        change(s);
        cases.push_back({label, buildTga(s)});
    };
    {
        Bytes f = buildTga(good);
        // One byte less than the fixed 18-byte header.
        f.resize(17);
        cases.push_back({"17 bytes", f});
    }
    variant("colour-map type 2", [](TgaSpec& s) { s.colorMapType = 2; });
    variant("colour map with 12-bit entries", [](TgaSpec& s) {
        s.colorMapType = 1;
        s.colorMapLength = 2;
        s.colorMapEntryBits = 12;
    });
    variant("image type 0", [](TgaSpec& s) { s.imageType = 0; });
    variant("image type 4", [](TgaSpec& s) { s.imageType = 4; });
    variant("image type 12", [](TgaSpec& s) { s.imageType = 12; });
    variant("image type 32", [](TgaSpec& s) { s.imageType = 32; });
    variant("pixel depth 12", [](TgaSpec& s) { s.depth = 12; });
    variant("pixel depth 0", [](TgaSpec& s) { s.depth = 0; });
    variant("width 0", [](TgaSpec& s) { s.width = 0; });
    variant("height 0", [](TgaSpec& s) { s.height = 0; });
    {
        Bytes f = buildTga(good);
        // Byte 0 is the ID length. The file has 18 + 96 = 114 bytes, but an ID of 255 would end at
        // 273.
        f[0] = 255;
        cases.push_back({"image ID past the end", f});
        f = buildTga(good);
        // Declares a colour map of 65535 entries (bytes 5 and 6, low byte first) at 32 bits each,
        // 262140 bytes in a file of 114.
        f[1] = 1;
        f[5] = 0xFF;
        f[6] = 0xFF;
        f[7] = 32;
        cases.push_back({"colour map past the end", f});
    }
    variant("short raw pixel data", [](TgaSpec& s) { s.pixels.pop_back(); });
    variant("no pixel data at all", [](TgaSpec& s) { s.pixelData = Bytes{}; });
    // The dimensions declare about 12.9 billion pixel bytes, while only 64 are supplied.
    variant("over 1 GiB of pixels", [](TgaSpec& s) {
        s.width = 65535;
        s.height = 65535;
        s.pixelData = Bytes(64, 0);
    });
    variant("run-length image cut short", [](TgaSpec& s) {
        s.imageType = 10;
        Bytes packets = tgaRlePackets(s.pixels, 3, s.width, TgaPacketRule::Canonical);
        // Dropping the last byte leaves the final packet without all of its pixel data.
        packets.pop_back();
        s.pixelData = packets;
    });
    variant("run-length packet past the last pixel", [](TgaSpec& s) {
        s.imageType = 10;
        s.pixels.resize(s.pixels.size() - 3 * 2); // two pixels short ...
        Bytes packets = tgaRlePackets(s.pixels, 3, s.width, TgaPacketRule::Canonical);
        // The high bit marks a run and the low seven bits hold the count minus one, so 0x82
        // repeats one pixel three times. That makes 30 + 3 = 33 pixels in an image of 32.
        packets.push_back(0x82); // ... and a run of three
        packets.insert(packets.end(), {1, 2, 3});
        s.pixelData = packets;
    });
    variant("literal packet past the last pixel", [](TgaSpec& s) {
        s.imageType = 10;
        s.pixels.resize(s.pixels.size() - 3);
        Bytes packets = tgaRlePackets(s.pixels, 3, s.width, TgaPacketRule::Canonical);
        // A clear high bit marks a literal, here of two pixels with six bytes of data. After the
        // 31 pixels already packed it also ends at 33.
        packets.push_back(0x01);
        packets.insert(packets.end(), {1, 2, 3, 4, 5, 6});
        s.pixelData = packets;
    });
    // These dimensions need 768 MiB, which is below the 1 GiB limit, so the refusal has to come
    // from the packets. The eight bytes make two runs of 128 pixels, 256 out of more than 268
    // million.
    variant("run-length image without packets, huge", [](TgaSpec& s) {
        s.imageType = 10;
        s.width = 16384;
        s.height = 16384;
        s.pixelData = Bytes(8, 0xFF);
    });
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        TgaParts parts;
        // A marker value that would be lost if a failing split cleared or partly filled its
        // output.
        parts.tail = {42};
        EXPECT_FALSE(splitTga(c.file, parts));
        EXPECT_EQ(parts.tail, Bytes{42}) << "a refused split leaves out alone";
    }
}

// These files hold valid run-length data, but cut into packets differently from the program's
// encoder. The parts keep decoded pixels and a flag, not packet boundaries, so a join could not
// give back the same bytes and the split has to refuse.
TEST(TgaSplitter, ForeignPacketRulesAreStoredWhole)
{
    for (TgaPacketRule rule : {TgaPacketRule::RowBreaks, TgaPacketRule::PairsAsLiterals}) {
        for (std::uint8_t type : {9, 10, 11}) {
            const std::uint8_t depth = type == 10 ? 24 : 8;
            SCOPED_TRACE(testing::Message() << "rule " << int(rule) << " type " << int(type));
            TgaSpec s = image(type, depth, 13, 9, type);
            s.rule = rule;
            // An equal pair at the start, and a run across the first row end.
            const std::uint32_t bpp = bytesPerPixel(depth);
            // Writes the value into every byte of the pixel, so two pixels are equal exactly when
            // their values are.
            auto setPixel = [&](std::size_t at, std::uint8_t value) {
                std::fill(s.pixels.begin() + at * bpp, s.pixels.begin() + (at + 1) * bpp, value);
            };
            // Pixels 0 and 1 are equal and pixel 2 differs, which gives a run of exactly two.
            // Canonical packets store it as a run, the pairs-as-literals rule does not.
            setPixel(0, 1);
            setPixel(1, 1);
            setPixel(2, 2);
            // Pixel 10 is 4, pixels 11 to 14 are 3 and pixel 15 is 5. Rows are 13 wide, so the run
            // of four has two pixels on each side of the first row end and RowBreaks must split
            // it.
            for (std::size_t at = 10; at < 15; ++at) {
                setPixel(at, static_cast<std::uint8_t>(at == 10 ? 4 : 3));
            }
            setPixel(15, 5);
            const Bytes packets = tgaRlePackets(s.pixels, bytesPerPixel(depth), s.width, rule);
            // If both writers gave the same packets, the file would be an ordinary canonical one
            // and the refusal below would test nothing.
            ASSERT_NE(packets, tgaRlePackets(s.pixels, bytesPerPixel(depth), s.width, TgaPacketRule::Canonical))
                << "the pixels must tell the rules apart";
            TgaParts parts;
            EXPECT_FALSE(splitTga(buildTga(s), parts));
        }
    }
}

TEST(TgaSplitter, ProgramPacketsAreReproduced)
{
    // The helpers' canonical writer and the program's encoder agree.
    for (std::uint32_t bpp : {1u, 2u, 3u, 4u}) {
        for (std::uint32_t seed = 0; seed < 20; ++seed) {
            // Counts go from 1 to 704, on both sides of the 128-pixel packet limit. Passing the
            // count as the width makes the image a single row.
            const std::uint32_t count = 1 + seed * 37;
            const Bytes pixels = tgaTestPixels(count, bpp, seed);
            EXPECT_EQ(encodeTgaRle(pixels.data(), count, bpp), tgaRlePackets(pixels, bpp, count, TgaPacketRule::Canonical))
                << "bpp " << bpp << " seed " << seed;
        }
    }
}

TEST(TgaSplitter, EncoderPacketRules)
{
    struct Case {
        const char* label;
        Bytes pixels;
        Bytes packets;
    };
    const Bytes run130(130, 7);
    // 130 equal pixels become a full run of 128 (0xFF) and a run of two (0x81).
    Bytes run130Packets = {0xFF, 7, 0x81, 7};
    // With 129 the full run leaves one pixel over, and a single pixel is stored as a literal
    // (0x00).
    Bytes run129Packets = {0xFF, 7, 0x00, 7};
    Bytes distinct(200);
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        distinct[i] = static_cast<std::uint8_t>(i);
    }
    Bytes distinctPackets;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        // The 200 differing pixels need a literal of 128 with control byte 127, then one of the
        // remaining 72 with control byte 71.
        if (i == 0 || i == 128) {
            distinctPackets.push_back(i == 0 ? 127 : 71);
        }
        distinctPackets.push_back(distinct[i]);
    }
    const Case cases[] = {
        {"one pixel", {5}, {0x00, 5}},
        {"a pair is a run", {5, 5}, {0x81, 5}},
        {"two different pixels", {5, 6}, {0x01, 5, 6}},
        {"a literal stops before a pair", {1, 2, 3, 3}, {0x01, 1, 2, 0x81, 3}},
        {"the last pixel joins the literal", {1, 2, 2, 3}, {0x00, 1, 0x81, 2, 0x00, 3}},
        {"run then literal", {4, 4, 4, 1, 2}, {0x82, 4, 0x01, 1, 2}},
        {"runs stop at 128", run130, run130Packets},
        {"129 equal pixels", Bytes(129, 7), run129Packets},
        {"literals stop at 128", distinct, distinctPackets},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(encodeTgaRle(c.pixels.data(), c.pixels.size(), 1), c.packets);
    }
    // Pixels compare as wholes: 3-byte pixels that share two bytes differ.
    const Bytes rgb = {1, 2, 3, 1, 2, 4};
    // The parentheses around the expected bytes are needed because the macro would otherwise split
    // its arguments at the commas inside the braces.
    EXPECT_EQ(encodeTgaRle(rgb.data(), 2, 3), (Bytes{0x01, 1, 2, 3, 1, 2, 4}));
}

TEST(TgaSplitter, PacketsRunAcrossRowEnds)
{
    TgaSpec s = image(11, 8, 4, 3, 1);
    s.pixels = Bytes(12, 9);
    const Bytes file = buildTga(s);
    // Twelve equal pixels in three rows of four fit one control byte and one pixel byte after the
    // 18-byte header.
    ASSERT_EQ(file.size(), 18u + 2) << "one run packet for the whole image";
    TgaParts parts;
    ASSERT_TRUE(splitTga(file, parts));
    EXPECT_EQ(parts.pixels, Bytes(12, 9));
    EXPECT_TRUE(parts.tail.empty());
}

// For the raw type the tail starts at an offset known from the header, here after 5 * 5 * 4 = 100
// pixel bytes. For the run-length type its start is known only once packets for 25 pixels have
// been read. The tail holds arbitrary bytes before the footer, so nothing in between may be
// dropped.
TEST(TgaSplitter, TailKeepsEverythingAfterThePixels)
{
    for (std::uint8_t type : {2, 10}) {
        TgaSpec s = image(type, 32, 5, 5, 8);
        s.tail = patternBytes(100, 3);
        const Bytes footer = tgaFooter();
        s.tail.insert(s.tail.end(), footer.begin(), footer.end());
        const Bytes file = buildTga(s);
        TgaParts parts;
        ASSERT_TRUE(splitTga(file, parts));
        EXPECT_EQ(parts.tail, s.tail);
        EXPECT_EQ(joinTga(parts), file);
    }
}

// The good parts are an 18-byte header and 6 * 6 * 3 = 108 pixel bytes. Each case makes one part
// contradict another or the header itself, for example an ID length of 1 moves the pixel offset to
// 19 while the header still ends at 18. An empty result is how joinTga reports refusal.
TEST(TgaSplitter, JoinRefusesInconsistentParts)
{
    TgaParts good;
    ASSERT_TRUE(splitTga(buildTga(image(10, 24, 6, 6, 2)), good));
    auto copy = [&] {
        TgaParts p;
        p.header = good.header;
        p.pixels = good.pixels;
        p.tail = good.tail;
        p.runLength = good.runLength;
        return p;
    };
    struct Broken {
        const char* label;
        void (*spoil)(TgaParts&);
    };
    const Broken cases[] = {
        {"flag differs from the image type", [](TgaParts& p) { p.runLength = false; }},
        {"one pixel byte short", [](TgaParts& p) { p.pixels.pop_back(); }},
        {"one pixel byte too many", [](TgaParts& p) { p.pixels.push_back(0); }},
        {"header longer than its pixel offset", [](TgaParts& p) { p.header.push_back(0); }},
        {"header cut short", [](TgaParts& p) { p.header.resize(17); }},
        {"header with an invalid depth", [](TgaParts& p) { p.header[16] = 7; }},
        {"image ID length beyond the header", [](TgaParts& p) { p.header[0] = 1; }},
        {"no header", [](TgaParts& p) { p.header.clear(); }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.label);
        TgaParts p = copy();
        // Shows that the copy joins before it is spoiled, so the empty result afterwards is due to
        // the spoiling alone.
        ASSERT_FALSE(joinTga(p).empty());
        c.spoil(p);
        EXPECT_TRUE(joinTga(p).empty());
    }
}

TEST(TgaSplitter, JoinRefusesMoreThanOneGibibyteOfPixels)
{
    TgaSpec s;
    s.width = 32768;
    // 32768 * 8192 * 4 is exactly 1 GiB, so the extra row puts the image 131072 bytes over the
    // limit.
    s.height = 8193;
    s.depth = 32;
    s.pixelData = Bytes{};
    const Bytes header = buildTga(s);
    ASSERT_EQ(header.size(), 18u);
    EXPECT_GT(tgaPixelBytes(parseTgaHeader(header.data(), header.size())), kMaxTgaPixelBytes);
    // The pixel part is not even looked at: the declared size alone refuses it.
    EXPECT_TRUE(joinTga(header, Bytes{}, Bytes{}, false).empty());
}

// A file may be at most header + 2 * pixels + tail + 4096 bytes long. For 18, 100 and 26 that is
// 4340, so the first case sits on the bound and the second is one byte over.
TEST(TgaPartSizes, TheSizeBoundOfARecord)
{
    struct Case {
        std::uint64_t header, pixels, tail, file;
        bool ok;
    };
    // The largest 64-bit value. Doubling top / 2 + 1 gives 2^64, which must count as a very large
    // bound and not wrap to 0. Doubling top / 2 - 4096 stays in range, and with the 4096 added it
    // is still below top, so that case is refused.
    const std::uint64_t top = ~std::uint64_t{0};
    const Case cases[] = {
        {18, 100, 26, 18 + 200 + 26 + 4096, true},
        {18, 100, 26, 18 + 200 + 26 + 4097, false},
        {0, 0, 0, 4096, true},
        {0, 0, 0, 4097, false},
        {18, 0, 0, 0, true},
        {0, top / 2 + 1, 0, top, true},
        {0, top / 2 - 4096, 0, top, false},
        {top, top, top, top, true},
        {0, 0, 0, top, false},
        {100, 1000, 0, 2100 + 4096, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkTgaPartSizes(c.header, c.pixels, c.tail, c.file), c.ok)
            << c.header << " " << c.pixels << " " << c.tail << " " << c.file;
    }
}

} // namespace

} // namespace dova
