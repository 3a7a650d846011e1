/*
 * Splits hand-made PNG files into PngParts and joins them again. Small helpers build a file chunk
 * by chunk so that a case can lay out its IDAT chunks freely, while buildPng supplies ordinary
 * files for cases to damage. Some files must be refused by the split; others are odd but must come
 * back byte for byte. Another test splits a good file once and damages copies of the parts, which
 * the join must refuse with an empty result. The deflate probe is tested on its own.
 */
#include "png/png_chunks.h"
#include "png/png_join.h"
#include "png/png_split.h"
#include "support/png_builder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

namespace dova {
namespace {

using testsupport::appendPngChunk;
using testsupport::PngSpec;

Bytes signature()
{
    return Bytes(dova::kPngSignature, dova::kPngSignature + 8);
}

// The 13 data bytes of an IHDR: width and height with the highest byte first, depth, colour type,
// then zeros for the compression, filter and interlace methods. Width 4 becomes 0, 0, 0, 4.
Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type)
{
    Bytes data = {0, 0, 0, 0, 0, 0, 0, 0, depth, type, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        data[k] = static_cast<std::uint8_t>(width >> (24 - 8 * k));
        data[4 + k] = static_cast<std::uint8_t>(height >> (24 - 8 * k));
    }
    return data;
}

Bytes zlibOf(const Bytes& data)
{
    // size goes in as the capacity and comes back as the bytes written, so the later resize drops
    // the unused tail. The stream is 2 header bytes, the deflate data and 4 bytes of Adler-32; the
    // cases cut and patch it by these offsets.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// A 4x2 grey image (two scanlines of filter byte 0 and four samples) made of
// chunks the case chooses.
Bytes grey4x2(const std::function<void(Bytes&, const Bytes&)>& idat)
{
    Bytes file = signature();
    appendPngChunk(file, "IHDR", ihdr(4, 2, 8, 0));
    // The callback is handed the compressed scanlines but must append the IDAT chunks itself, and
    // it may ignore the stream and bring another.
    idat(file, zlibOf({0, 1, 2, 3, 4, 0, 5, 6, 7, 8}));
    appendPngChunk(file, "IEND", {});
    return file;
}

TEST(PngCrafted, Refusals)
{
    const Bytes good = testsupport::buildPng(PngSpec{});
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than 20 bytes", Bytes(good.begin(), good.begin() + 19)});
    Bytes noSignature = good;
    noSignature[1] = 'Q';
    cases.push_back({"no signature", noSignature});
    {
        Bytes f = signature();
        // The data is a valid IHDR body, so the chunk type is what has to be refused.
        appendPngChunk(f, "tEXt", ihdr(1, 1, 8, 0));
        appendPngChunk(f, "IEND", {});
        cases.push_back({"first chunk not IHDR", f});
    }
    {
        Bytes f = signature();
        Bytes data = ihdr(1, 1, 8, 0);
        data.push_back(0);
        appendPngChunk(f, "IHDR", data);
        appendPngChunk(f, "IEND", {});
        cases.push_back({"IHDR of 14 bytes", f});
    }
    {
        Bytes f = good;
        f[8] = 0x7F;  // IHDR length runs past the end
        cases.push_back({"chunk length past the end", f});
    }
    {
        Bytes f = good;
        // 0xFFFFFFF8 + 12 is 4 modulo 2^32, which a 32-bit bounds check would accept.
        f[8] = 0xFF;
        f[9] = 0xFF;
        f[10] = 0xFF;
        f[11] = 0xF8;  // length + 12 would wrap in 32 bits
        cases.push_back({"chunk length near 2^32", f});
    }
    // An IEND chunk is 12 bytes: length, type and CRC of four each, and no data.
    cases.push_back({"no IEND", Bytes(good.begin(), good.end() - 12)});
    // Two header bytes, at least one of deflate and four of Adler-32 make seven; this payload has
    // six.
    cases.push_back({"IDAT payload under 7 bytes", grey4x2([](Bytes& f, const Bytes&) {
                         appendPngChunk(f, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00});
                     })});
    cases.push_back({"a byte between deflate end and trailer", grey4x2([](Bytes& f, const Bytes& z) {
                         Bytes payload(z.begin(), z.end() - 4);
                         payload.push_back(0);
                         payload.insert(payload.end(), z.end() - 4, z.end());
                         appendPngChunk(f, "IDAT", payload);
                     })});
    // Eight bytes pass the seven-byte minimum, so the deflate data itself must be found
    // incomplete.
    cases.push_back({"deflate cut short", grey4x2([](Bytes& f, const Bytes& z) {
                         appendPngChunk(f, "IDAT", Bytes(z.begin(), z.begin() + 8));
                     })});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngParts parts;
        EXPECT_FALSE(dova::trySplitPng(c.file, parts, true));
    }
}

// The split has to keep whatever the pixels cannot tell, such as wrong checksums, or the joined
// file would differ. Where the scanlines cannot be unfiltered, unfiltered stays 0 and the file
// must still come back whole.
TEST(PngCrafted, UnchangedBytes)
{
    struct Case {
        const char* name;
        Bytes file;
        int unfiltered;  // expected with unfiltering allowed
    };
    std::vector<Case> cases;
    {
        PngSpec spec;
        spec.trailing = {'t', 'r', 'a', 'i', 'l', 0, 1, 2};
        cases.push_back({"bytes after IEND", testsupport::buildPng(spec), 1});
    }
    {
        Bytes f = testsupport::buildPng(PngSpec{});
        // The CRC begins after 8 bytes of signature, 4 of length, 4 of type and 13 of data, which
        // is byte 29.
        f[29] ^= 0x55;  // IHDR CRC
        f[f.size() - 1] ^= 0x55;  // IEND CRC
        cases.push_back({"bad CRCs", f, 1});
    }
    cases.push_back({"odd zlib header and trailer", grey4x2([](Bytes& f, const Bytes& z) {
                         Bytes payload = z;
                         payload[0] = 0x58;  // window of 4 KiB claimed
                         // 0x5885 is 31 x 731, so the changed pair still meets the zlib header
                         // check.
                         payload[1] = 0x85;
                         payload[payload.size() - 1] ^= 0xFF;  // wrong Adler-32
                         appendPngChunk(f, "IDAT", payload);
                     }),
                     1});
    // The first piece ends one byte into the deflate data, so the payloads must be put together
    // before inflating. The empty IDATs and the tEXt must return to their places.
    cases.push_back({"IDATs of length zero and split by other chunks", grey4x2([](Bytes& f, const Bytes& z) {
                         appendPngChunk(f, "IDAT", {});
                         appendPngChunk(f, "IDAT", Bytes(z.begin(), z.begin() + 3));
                         appendPngChunk(f, "tEXt", {'a', 0, 'b'});
                         appendPngChunk(f, "IDAT", Bytes(z.begin() + 3, z.end()));
                         appendPngChunk(f, "IDAT", {});
                     }),
                     1});
    {
        PngSpec spec;
        spec.idatPiece = 7;
        spec.textChunk = true;
        cases.push_back({"many small IDATs", testsupport::buildPng(spec), 1});
    }
    cases.push_back({"a filter byte above 4", grey4x2([](Bytes& f, const Bytes&) {
                         appendPngChunk(f, "IDAT", zlibOf({0, 1, 2, 3, 4, 5, 5, 6, 7, 8}));
                     }),
                     0});
    // The image needs 2 x (1 + 4) = 10 bytes, and this stream inflates to 11.
    cases.push_back({"inflated size not the image's", grey4x2([](Bytes& f, const Bytes&) {
                         appendPngChunk(f, "IDAT", zlibOf({0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 9}));
                     }),
                     0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngParts parts;
        ASSERT_TRUE(dova::splitPng(c.file, parts, true));
        EXPECT_EQ(parts.unfiltered, c.unfiltered);
        EXPECT_EQ(dova::joinPng(parts), c.file);
    }
}

TEST(PngCrafted, JoinRefusesSkeletonsThatDoNotFit)
{
    PngSpec spec;
    spec.idatPiece = 50;
    const Bytes file = testsupport::buildPng(spec);
    PngParts parts;
    ASSERT_TRUE(dova::splitPng(file, parts, false));
    struct Case {
        const char* name;
        std::function<void(PngParts&)> change;
    };
    // The signature starts at skeleton byte 6 and the first chunk at 14. Adding 8 bytes of length
    // and type, 13 of IHDR data and 4 of CRC leads to the next chunk at 39, an IDAT; 3 more reach
    // the low byte of its length, at 42.
    const Case cases[] = {
        {"IDAT lengths sum to more", [](PngParts& p) { p.skeleton[14 + 8 + 13 + 4 + 3] += 1; }},
        {"IDAT lengths sum to fewer", [](PngParts& p) { p.skeleton[14 + 8 + 13 + 4 + 3] -= 1; }},
        {"no signature", [](PngParts& p) { p.skeleton[7] = 0; }},
        {"cut before IEND", [](PngParts& p) { p.skeleton.resize(p.skeleton.size() - 12); }},
        {"IEND cut in its CRC", [](PngParts& p) { p.skeleton.resize(p.skeleton.size() - 2); }},
        {"skeleton of 13 bytes", [](PngParts& p) { p.skeleton.resize(13); }},
        {"chunk length near 2^32", [](PngParts& p) {
             p.skeleton[14] = 0xFF;
             p.skeleton[15] = 0xFF;
             p.skeleton[16] = 0xFF;
             p.skeleton[17] = 0xFA;
         }},
        {"recipe damaged", [](PngParts& p) { p.recipe.resize(p.recipe.size() / 2); }},
        {"pixels shortened", [](PngParts& p) { p.pixels.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, since the split parts are shared by the whole table.
        PngParts changed = parts;
        c.change(changed);
        EXPECT_TRUE(dova::tryJoinPng(changed).empty());
    }
}

TEST(PngCrafted, ProbeStopsAtItsLimit)
{
    const Bytes zeros(1 << 20, 0);
    const Bytes z = zlibOf(zeros);
    // The probe takes bare deflate data, so the 2 header bytes and the 4 of Adler-32 are cut off.
    const Bytes raw(z.begin() + 2, z.end() - 4);
    EXPECT_TRUE(dova::probeRawDeflate(raw.data(), raw.size(), zeros.size()));
    // The limit is inclusive: the exact output size passes, and one byte less stops the probe.
    // Below, data short of its last byte fails although the limit would allow it.
    EXPECT_FALSE(dova::probeRawDeflate(raw.data(), raw.size(), zeros.size() - 1));
    EXPECT_FALSE(dova::probeRawDeflate(raw.data(), raw.size() - 1, zeros.size()));
    // The low three bits of 0xFF announce a final block of the reserved type 3, so inflating fails
    // at once.
    const Bytes garbage = {0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(dova::probeRawDeflate(garbage.data(), garbage.size(), 1000));
}

} // namespace
} // namespace dova
