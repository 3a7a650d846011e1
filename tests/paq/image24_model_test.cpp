#include "paq/byte_encoder.h"
#include "paq/core/byte_file.h"
#include "paq/image24_model.h"
#include "paq/paq_request.h"
#include "testdata/deflate_test_data.h"
#include "tests/paq/paq_test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace dova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the mixer got on one bit, by model.
struct BitShare {
    int inputs = 0;
    int total = 0;
    std::vector<int> imageInputs;
    std::vector<std::pair<int, int>> imageSelections;
    std::vector<int> ranges;
};

class BitProbe : public MixerProbe {
public:
    void onModel(const char* name) override
    {
        if (!name) {
            bits.push_back(bit_);
            bit_ = {};
            inImage_ = false;
            return;
        }
        inImage_ = std::string(name) == "image24";
    }
    void onInput(int value) override
    {
        ++bit_.total;
        if (inImage_)
            bit_.imageInputs.push_back(value);
    }
    void onSelection(int context, int range) override
    {
        bit_.ranges.push_back(range);
        if (inImage_)
            bit_.imageSelections.push_back({context, range});
    }
    std::vector<BitShare> bits;

private:
    BitShare bit_;
    bool inImage_ = false;
};

// One coder driven through its own door: the block type and info as the
// driver would set them, bytes coded one by one.
struct Door {
    CoderState state;
    std::unique_ptr<Predictor> predictor;
    VectorFile file;
    std::unique_ptr<ByteEncoder> encoder;
    BitProbe probe;

    explicit Door(int level = 1, const Bytes& coded = {}, bool decode = false) : file(coded)
    {
        state.simdLevel = 1;
        state.init(level, 0);
        predictor = std::make_unique<Predictor>(state);
        predictor->selector().setProbe(&probe);
        encoder = std::make_unique<ByteEncoder>(
            state, *predictor, decode ? ByteEncoder::Mode::Decompress : ByteEncoder::Mode::Compress, file);
    }
    // Bytes standing in the history before the block, as a previous segment
    // leaves them.
    void history(const Bytes& bytes)
    {
        for (std::uint8_t b : bytes)
            state.history.bytes[state.history.pos++ & state.history.mask] = b;
    }
    Image24Model& model() { return predictor->registry().image24Model(); }
};

// Bytes before the block: the byte k back from the block start is 192 - k.
Bytes before()
{
    Bytes b(64);
    std::iota(b.begin(), b.end(), std::uint8_t{128});
    return b;
}
int beforeBack(int k)
{
    return 192 - k;
}

struct ByteState {
    int plane, x, line;
    int X[7][14];
    int P0, Q0, residual0;
    std::uint32_t errorRing, residualRing, bestRing;
    int imageClass, imagePlane;
};

// Codes the data as one block and records the model after each byte.
std::vector<ByteState> codeBlock(Door& door, int type, int width, const Bytes& data)
{
    door.encoder->setBlockType(type, width);
    std::vector<ByteState> out;
    for (std::uint8_t b : data) {
        door.encoder->compressByte(b);
        const Image24Model& m = door.model();
        ByteState s{};
        s.plane = m.plane();
        s.x = static_cast<int>(m.column());
        s.line = static_cast<int>(m.line());
        for (int dy = 0; dy < 7; ++dy)
            for (int dx = -6; dx <= 7; ++dx)
                s.X[dy][dx + 6] = m.X(dx, dy);
        s.P0 = m.P(0, 0);
        s.Q0 = m.Q(0, 0);
        s.residual0 = m.residual(0);
        s.errorRing = m.errorRingPosition();
        s.residualRing = m.residualRingPosition();
        s.bestRing = m.bestRingPosition();
        s.imageClass = door.state.imageClass;
        s.imagePlane = door.state.imagePlane;
        out.push_back(s);
    }
    return out;
}

Bytes counting(std::size_t n)
{
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<std::uint8_t>(10 + i % 100);
    return d;
}

int at(const ByteState& s, int dx, int dy)
{
    return s.X[dy][dx + 6];
}

TEST(PaqImage24, PlanesFollowTheStrideAndThePadding)
{
    struct Case {
        int type, width;
        std::vector<int> planes; // of the first row and the first byte of the second
    };
    const Case cases[] = {
        {7, 9, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
        {8, 12, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}},
        {7, 8, {0, 1, 2, 0, 1, 2, 4, 4, 0}},
        {8, 7, {0, 1, 2, 3, 4, 4, 4, 0}},
    };
    for (const Case& c : cases) {
        Door door;
        auto states = codeBlock(door, c.type, c.width, counting(c.planes.size()));
        for (std::size_t i = 0; i < c.planes.size(); ++i) {
            EXPECT_EQ(states[i].plane, c.planes[i]) << "type " << c.type << " width " << c.width << " byte " << i;
            EXPECT_EQ(states[i].x, static_cast<int>(i % c.width));
            EXPECT_EQ(states[i].line, static_cast<int>(i / c.width));
        }
    }
}

TEST(PaqImage24, NeighboursOfTheFirstRowsAndTheRowStart)
{
    // The data bytes are 10 + i; the history before the block holds 192 - k
    // at k bytes back from its start.
    struct Read {
        int type, width, byte, dx, dy, expected;
        const char* what;
    };
    const int r = 127;
    const Read reads[] = {
        // Left of the first row's start: 127, every distance.
        {7, 12, 0, -1, 0, r, "W at the block start"},
        {7, 12, 0, -6, 0, r, "X(-6,0) at the block start"},
        {7, 12, 2, -2, 0, r, "WW of the first pixel's last plane"},
        {8, 12, 3, -1, 0, r, "W of the first pixel, stride 4"},
        // The rows above the first read the history before the block.
        {7, 12, 0, 0, 1, beforeBack(12), "N at the block start"},
        {7, 12, 0, 1, 1, beforeBack(9), "NE at the block start"},
        {7, 12, 0, -1, 1, beforeBack(12), "NW folds onto the first pixel"},
        {7, 12, 0, 0, 2, beforeBack(24), "NN at the block start"},
        {7, 12, 4, 0, 1, beforeBack(12 - 4), "N of byte 4"},
        {8, 12, 5, 1, 1, beforeBack(12 - 5 - 4), "NE of byte 5, stride 4"},
        // Within the first row: the same plane one or two pixels back.
        {7, 12, 4, -1, 0, 11, "W of byte 4"},
        {7, 12, 7, -2, 0, 11, "WW of byte 7"},
        {8, 12, 5, -1, 0, 11, "W of byte 5, stride 4"},
        // The second row: a first pixel's left neighbour is the byte above.
        {7, 12, 12, -1, 0, 10, "W at the second row's start"},
        {7, 12, 13, -1, 0, 11, "W of the second row's second byte"},
        {7, 12, 12, 0, 1, 10, "N at the second row's start"},
        {7, 12, 15, -1, 0, 22, "W of the second row's second pixel"},
        {8, 12, 12, -1, 0, 10, "W at the second row's start, stride 4"},
    };
    for (int type : {7, 8}) {
        Door door;
        door.history(before());
        auto states = codeBlock(door, type, 12, counting(30));
        for (const Read& read : reads) {
            if (read.type == type) {
                EXPECT_EQ(at(states[read.byte], read.dx, read.dy), read.expected) << read.what;
            }
        }
        // P0 and Q0: the bytes just coded, except at a row start, where they
        // fold onto the first pixel's planes (127 on the first row).
        EXPECT_EQ(states[4].P0, 13);
        EXPECT_EQ(states[4].Q0, 12);
        EXPECT_EQ(states[0].P0, r);
        EXPECT_EQ(states[12].P0, type == 7 ? 12 : 13);
    }
}

TEST(PaqImage24, PaddingBytesAddOneInputAndOneSelectionAndLeaveTheRings)
{
    // Width 100 at stride 3: the last byte of each row pads.
    Door door;
    const Bytes data = makePaqContent(PaqContent::Photo, 250, 100, 3);
    auto states = codeBlock(door, 7, 100, data);
    ASSERT_EQ(door.probe.bits.size(), data.size() * 8);
    int paddingBytes = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool padding = states[i].x == 99;
        EXPECT_EQ(states[i].plane == Image24Model::kPaddingPlane, padding) << i;
        for (int bit = 0; bit < 8; ++bit) {
            const BitShare& b = door.probe.bits[i * 8 + bit];
            // Order-N (71 inputs, one selection) and long match (24, one)
            // come before the image model's share.
            if (padding) {
                EXPECT_EQ(b.imageInputs, std::vector<int>{-2047}) << i;
                EXPECT_EQ(b.imageSelections, (std::vector<std::pair<int, int>>{{0, 6241}})) << i;
                EXPECT_EQ(b.total, 96);
                EXPECT_EQ(b.ranges.size(), 3u);
            } else {
                // 155 + 3 x 244 + 2 x 12 + 120: the hashed map's 40 contexts
                // (three inputs each) on every bit.
                EXPECT_EQ(b.imageInputs.size(), 1031u) << i;
                EXPECT_EQ(b.total, 1126);
                EXPECT_EQ(b.ranges.size(), 22u);
            }
        }
        if (i == 0)
            continue;
        // The rings take 1, 128 and 1 bytes per image byte and nothing for a
        // padding byte.
        const int step = padding ? 0 : 1;
        EXPECT_EQ(states[i].errorRing - states[i - 1].errorRing, static_cast<std::uint32_t>(step)) << i;
        EXPECT_EQ(states[i].residualRing - states[i - 1].residualRing, static_cast<std::uint32_t>(128 * step)) << i;
        EXPECT_EQ(states[i].bestRing - states[i - 1].bestRing, static_cast<std::uint32_t>(step)) << i;
        paddingBytes += padding;
    }
    EXPECT_EQ(paddingBytes, 2);
    // Lookups step by the width, padding byte included: N of byte 100 is
    // byte 0, of byte 201 byte 101.
    EXPECT_EQ(at(states[100], 0, 1), data[0]);
    EXPECT_EQ(at(states[201], 0, 1), data[101]);
    // The padding byte sets no bit context: one would overflow the hashed
    // map's 40 on the next byte's first bit and end the coder.
    door.encoder->flush();
}

TEST(PaqImage24, ResidualIsTheEightBitDistance)
{
    // Prediction 0 is the byte just coded: 250 coded after 5 leaves a
    // residual of 11 (250 - 5 wraps to -11).
    struct Case {
        std::uint8_t previous, byte;
        int residual;
    };
    for (const Case& c :
         {Case{5, 250, 11}, Case{250, 5, 11}, Case{0, 128, 128}, Case{40, 40, 0}, Case{100, 227, 127}}) {
        Door door;
        Bytes data = counting(12);
        data[4] = c.previous;
        data[5] = c.byte;
        auto states = codeBlock(door, 7, 12, data);
        // Byte 6 judges byte 5.
        EXPECT_EQ(states[6].residual0, c.residual) << int(c.previous) << " " << int(c.byte);
    }
}

TEST(PaqImage24, SelectionsAndPublishedClass)
{
    Door door;
    const Bytes data = makePaqContent(PaqContent::Noise, 3 * 40 * 6, 3 * 40, 9);
    auto states = codeBlock(door, 8, 3 * 40, data);
    const std::vector<int> ranges = {9,  8,   64,  64,  16,   512,  256, 128, 32,  1024,
                                     32, 256, 128, 128, 1024, 1024, 8,   512, 256, 256};
    int flagCounts[4] = {};
    for (std::size_t i = 0; i < data.size(); ++i) {
        const ByteState& s = states[i];
        const BitShare& first = door.probe.bits[i * 8];
        ASSERT_EQ(first.imageSelections.size(), ranges.size());
        for (std::size_t k = 0; k < ranges.size(); ++k)
            EXPECT_EQ(first.imageSelections[k].second, ranges[k]);
        // At bit 0 the partial byte is 1: the first flag always holds, the
        // others exactly when their predicted byte is below 0x80.
        const int W = at(s, -1, 0), WW = at(s, -2, 0), N = at(s, 0, 1), NN = at(s, 0, 2), NW = at(s, -1, 1);
        const int below[3] = {((N + W - NW) & 0xFF) < 0x80, ((2 * N - NN) & 0xFF) < 0x80, ((2 * W - WW) & 0xFF) < 0x80};
        const int expected = 64 + 32 * below[0] + 16 * below[1] + 8 * below[2];
        EXPECT_EQ(first.imageSelections[7].first, expected) << i;
        for (int k = 0; k < 3; ++k)
            flagCounts[k] += below[k];
        flagCounts[3] += !below[0];
        // The class keeps the plane in its top two bits.
        EXPECT_EQ(s.imagePlane, s.plane);
        EXPECT_EQ(s.imageClass >> 6, s.plane) << i;
        for (int bit = 0; bit < 8; ++bit) {
            EXPECT_EQ(door.probe.bits[i * 8 + bit].imageSelections[0].first, bit + 1);
            std::uint64_t sets = 0;
            for (int range : door.probe.bits[i * 8 + bit].ranges)
                sets += static_cast<std::uint64_t>(range);
            EXPECT_EQ(sets, 5821u);
        }
    }
    // The noise reaches both sides of 0x80.
    for (int k = 0; k < 4; ++k)
        EXPECT_GT(flagCounts[k], 0) << k;
}

// Icons: a transparent background, an opaque disc with a soft edge and a
// shaded colour; photos: smooth correlated colour planes with soft noise.
Bytes makePixels(int stride, int pixels, int rows, bool icon, std::uint32_t seed)
{
    Bytes out;
    std::uint32_t r = seed * 2654435761u + 1;
    auto noise = [&r] {
        r = r * 1103515245u + 12345u;
        return static_cast<int>((r >> 16) % 7) - 3;
    };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < pixels; ++x) {
            const int dx = 2 * x - pixels, dy = 2 * y - rows, d2 = dx * dx + dy * dy, radius2 = pixels * pixels * 3 / 4;
            int alpha = icon ? (d2 < radius2 - 40 ? 255 : d2 < radius2 + 40 ? (radius2 + 40 - d2) * 255 / 80 : 0) : 255;
            const int base = (x * 5 + y * 3) % 256;
            int rgb[3] = {base, (base * 3 / 4 + 40) % 256, (255 - base / 2) % 256};
            for (int c = 0; c < 3; ++c) {
                int v = icon ? (alpha ? rgb[c] : 0) : std::clamp(rgb[c] + noise(), 0, 255);
                out.push_back(static_cast<std::uint8_t>(v));
            }
            if (stride == 4)
                out.push_back(static_cast<std::uint8_t>(alpha));
        }
    return out;
}

void expectRoundTrip(const std::string& name, int level, const std::vector<std::pair<PaqSegment, Bytes>>& parts)
{
    std::vector<PaqSegment> segments;
    Bytes data;
    for (const auto& [segment, bytes] : parts) {
        segments.push_back(segment);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    PaqRequestResult encoded = codeRequest(true, level, segments, data);
    ASSERT_EQ(encoded.end, PaqRunEnd::Done) << name << ": " << encoded.reason;
    PaqRequestResult decoded = codeRequest(false, level, segments, encoded.bytes);
    ASSERT_EQ(decoded.end, PaqRunEnd::Done) << name << ": " << decoded.reason;
    EXPECT_TRUE(decoded.bytes == data) << name;
    EXPECT_EQ(decoded.trackedLeft, 0u) << name;
}

PaqSegment image(int stride, int pixels, int rows)
{
    return PaqSegment{static_cast<std::uint8_t>(stride == 3 ? 4 : 5), static_cast<std::uint32_t>(stride * pixels),
                      static_cast<std::uint64_t>(stride) * pixels * rows};
}

TEST(PaqImage24, RoundTripsOfPhotosIconsAndLists)
{
    const Bytes text = makePaqContent(PaqContent::English, 700, 0, 4);
    // Two images of one width, a width change and images after text.
    expectRoundTrip("equal widths, then a width change, after text", 1,
                    {{PaqSegment{1, 0, text.size()}, text},
                     {image(3, 24, 10), makePixels(3, 24, 10, false, 3)},
                     {image(3, 24, 12), makePixels(3, 24, 12, false, 4)},
                     {image(4, 17, 9), makePixels(4, 17, 9, true, 5)},
                     {image(4, 40, 6), makePixels(4, 40, 6, true, 6)}});
    // One-pixel rows and one-row images.
    expectRoundTrip("narrow", 1,
                    {{image(3, 1, 60), makePixels(3, 1, 60, false, 7)},
                     {image(4, 1, 50), makePixels(4, 1, 50, true, 8)},
                     {image(3, 90, 1), makePixels(3, 90, 1, false, 9)}});
    // Every level; sanitizer and wine runs take level 1 only.
    for (int level = 1; level <= (deflate_test::quickMode() ? 1 : 4); ++level) {
        expectRoundTrip(
            "photo and icon at level " + std::to_string(level), level,
            {{image(3, 29, 15), makePixels(3, 29, 15, false, 1)}, {image(4, 20, 20), makePixels(4, 20, 20, true, 2)}});
    }
}

// Codes one block through the coder's door and decodes it again; each is
// called with the model after every coded byte.
Bytes doorRoundTrip(int type, int width, const Bytes& data, const std::function<void(const Image24Model&)>& each = {})
{
    Bytes coded;
    {
        Door door;
        door.encoder->setBlockType(type, width);
        for (std::uint8_t b : data) {
            door.encoder->compressByte(b);
            if (each)
                each(door.model());
        }
        door.encoder->flush();
        coded = door.file.bytes();
    }
    Door door(1, coded, true);
    door.encoder->setBlockType(type, width);
    Bytes decoded;
    for (std::size_t i = 0; i < data.size(); ++i)
        decoded.push_back(static_cast<std::uint8_t>(door.encoder->decompressByte()));
    return decoded;
}

// Rows that are no whole number of pixels, widths below a pixel, and the
// padding path at both strides, coded through the coder's door (the request
// driver refuses such widths).
TEST(PaqImage24, OddWidthsRoundTripThroughTheCodersDoor)
{
    struct Case {
        int type, width, length;
    };
    const Case cases[] = {{7, 100, 100 * 5 + 7}, {8, 102, 102 * 4}, {7, 1, 90}, {8, 2, 90}, {7, 4, 120}, {8, 3, 120}};
    for (const Case& c : cases) {
        const Bytes data = makePaqContent(PaqContent::Photo, static_cast<std::uint64_t>(c.length),
                                          static_cast<std::uint32_t>(c.width), 11);
        EXPECT_TRUE(doorRoundTrip(c.type, c.width, data) == data) << "type " << c.type << " width " << c.width;
    }
}

// A flat image with rare small and rarer large values makes the
// least-squares systems nearly singular: their outputs leave the 16-bit
// range and are clamped (a plain float-to-integer cast would be undefined
// there and differ between runtimes).
TEST(PaqImage24, LeastSquaresOutputsBeyondSixteenBitsAreClampedAlike)
{
    Bytes data(120 * 30);
    std::uint32_t r = 1;
    for (std::uint8_t& v : data) {
        r = r * 1103515245u + 12345u;
        const std::uint32_t pick = (r >> 16) % 500;
        v = pick == 0 ? 255 : pick % 50 == 0 ? 1 : 0;
    }
    int clamped = 0;
    const Bytes decoded = doorRoundTrip(7, 120, data, [&clamped](const Image24Model& m) {
        for (int k = 0; k < Image24Model::kOlsKinds; ++k) {
            const std::uint32_t v = m.prediction(Image24Model::kArithmetic + k) & 0xFFFF;
            clamped += v == 0x7FFF || v == 0x8000;
        }
    });
    EXPECT_GT(clamped, 0);
    EXPECT_TRUE(decoded == data);
}

// The child limit of a chunk: its memory need plus a quarter, the need
// counting the coder, the models of the kinds present, the 24/32-bit image
// term and the encode data.
std::uint64_t childLimit(int level, bool plain, bool image8, bool image24, std::uint64_t length)
{
    const std::uint64_t unit = std::uint64_t{0x10000} << level;
    const std::uint64_t models = plain ? (image8 ? 901775360u : 629145600u) : (image8 ? 692060160u : 419430400u);
    const std::uint64_t need = unit * 120 + models + (image24 ? 272629760u : 0u) + 4 * length + 2 * (length / 16) +
                               67239936u;
    return need + need / 4;
}

TEST(PaqImage24, WidestRowsStayUnderTheChildLimit)
{
    // The widest 24-bit row (262,143 bytes) gives the largest rings. They are
    // sized at the block's first byte, so a few bytes reach the peak; the
    // limit is taken for a chunk of just those bytes, the strictest.
    {
        Door door;
        door.encoder->setBlockType(7, 262143);
        const Bytes pixels = makePaqContent(PaqContent::Photo, 300, 262143, 5);
        for (std::uint8_t b : pixels)
            door.encoder->compressByte(b);
        EXPECT_LE(door.state.tracker.peak, childLimit(1, false, false, true, pixels.size()));
        // The residual ring alone is 128 MiB at this width.
        EXPECT_EQ(door.model().residualRingPosition(), 300u * 128);
        EXPECT_GT(door.state.tracker.peak, 128u << 20);
    }
    if (deflate_test::quickMode())
        GTEST_SKIP() << "every kind at level 4 runs natively only";
    // Every kind at level 4.
    PaqCase all = makePaqCase("all", 4,
                              {{PaqSegment{0, 0, 2000}, PaqContent::Csv},
                               {PaqSegment{1, 0, 2000}, PaqContent::Text},
                               {PaqSegment{2, 40, 40 * 10}, PaqContent::Noise},
                               {PaqSegment{3, 40, 40 * 10}, PaqContent::Photo},
                               {PaqSegment{4, 3 * 20, 3 * 20 * 10}, PaqContent::Photo},
                               {PaqSegment{5, 4 * 20, 4 * 20 * 10}, PaqContent::Photo}});
    PaqRequestResult a = codeRequest(true, 4, all.segments, all.data);
    ASSERT_EQ(a.end, PaqRunEnd::Done) << a.reason;
    EXPECT_LE(a.trackedPeak, childLimit(4, true, true, true, all.data.size()));
}

// The widest 32-bit row and the start of the next one (the widest 24-bit
// row's round trip is a round-trip test of its own). A test of its own so
// that the slow widest rows fall into different shards.
TEST(PaqImage24, WidestRgbaRowRoundTrips)
{
    if (deflate_test::quickMode())
        GTEST_SKIP() << "the widest rows' round trips run natively only";
    const std::uint32_t rgba = 262144;
    expectRoundTrip("widest rgba", 1,
                    {{PaqSegment{5, rgba, rgba + 64}, makePaqContent(PaqContent::Noise, rgba + 64, rgba, 2)}});
}

} // namespace
} // namespace dova
