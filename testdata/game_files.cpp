/*
 * Assembles POD archives, TGA images and model files in memory, byte by byte, from specs or
 * chained calls. Numbers go in as little-endian fields, and bytes the caller leaves open come from
 * patternBytes, so the same calls give the same file. The POD and TGA builders let a spec override
 * fields or pixel data, so that header and content can disagree. BinModelBuilder appends each
 * record to one buffer and takes a new filler seed each time, so the order of calls shapes both
 * layout and content.
 */
#include "testdata/game_files.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace dova {

namespace testsupport {

namespace {

// Overwrites bytes that must already exist, and drops everything above the low 16 bits.
void putU16(Bytes& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void addU32(Bytes& out, std::uint32_t value)
{
    // putU32 writes only into existing bytes, so the room is made first.
    out.resize(out.size() + 4);
    putU32(out, out.size() - 4, value);
}

void addBytes(Bytes& out, const Bytes& more)
{
    const std::size_t at = out.size();
    out.resize(at + more.size());
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!more.empty()) {
        std::memcpy(out.data() + at, more.data(), more.size());
    }
}

bool samePixel(const Bytes& pixels, std::size_t a, std::size_t b, std::uint32_t bpp)
{
    return std::equal(pixels.begin() + a * bpp, pixels.begin() + (a + 1) * bpp, pixels.begin() + b * bpp);
}

} // namespace

// The bytes depend only on the seed and the position, so a shorter request is a prefix of a longer
// one with the same seed.
Bytes patternBytes(std::size_t n, std::uint32_t seed)
{
    Bytes out(n);
    std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<std::uint8_t>(x >> 11);
    }
    return out;
}

// ---- POD -------------------------------------------------------------------

Bytes buildPod(const PodSpec& spec)
{
    const std::size_t n = spec.members.size();
    // The count takes 4 bytes and the comment 80; each directory entry takes 32 for the name and 4
    // each for size and offset. With two members the data starts at 84 + 80 = 164.
    const std::size_t headSize = 84 + 40 * n;
    Bytes file(headSize, 0);
    putU32(file, 0, spec.countField.value_or(static_cast<std::uint32_t>(n)));
    // Cut at 80 bytes so that it cannot run into the directory; a comment that long has no closing
    // NUL.
    std::memcpy(file.data() + 4, spec.comment.data(), std::min<std::size_t>(spec.comment.size(), 80));

    std::vector<std::size_t> order = spec.storageOrder;
    if (order.empty()) {
        order.resize(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
    }
    std::vector<std::uint64_t> stored(n, 0);
    std::uint32_t seed = 1000;
    // A member left out of a given storage order, and without a fixed offset, is not written and
    // keeps offset 0. One listed twice is written twice, and its entry points to the later copy.
    // An index past the members throws from at().
    for (std::size_t i : order) {
        const PodMemberSpec& m = spec.members.at(i);
        if (m.offset) {
            continue;
        }
        addBytes(file, patternBytes(m.gapBefore, seed++));
        stored[i] = file.size();
        addBytes(file, m.data);
    }
    // Fixed members come second, so they may overwrite members stored in order, or the count and
    // comment, when their offsets overlap.
    for (std::size_t i = 0; i < n; ++i) {
        const PodMemberSpec& m = spec.members[i];
        if (!m.offset) {
            continue;
        }
        // Recorded even when there is no data, so an empty member can point past the file end
        // without making the file grow.
        stored[i] = *m.offset;
        if (m.data.empty()) {
            continue;
        }
        // With 200 bytes so far, an offset of 300 and 50 bytes of data, 150 filler bytes are
        // added; the data then replaces the last 50, leaving a gap of 100.
        if (file.size() < *m.offset + m.data.size()) {
            addBytes(file, patternBytes(*m.offset + m.data.size() - file.size(), seed++));
        }
        std::copy(m.data.begin(), m.data.end(), file.begin() + static_cast<std::ptrdiff_t>(*m.offset));
    }
    addBytes(file, spec.tail);

    // Entries are written last because the offsets are known only now. They also replace whatever
    // a fixed member put into the directory area.
    for (std::size_t i = 0; i < n; ++i) {
        const PodMemberSpec& m = spec.members[i];
        const std::size_t entry = 84 + 40 * i;
        std::memcpy(file.data() + entry, m.name.data(), std::min<std::size_t>(m.name.size(), 32));
        putU32(file, entry + 32, m.sizeField.value_or(static_cast<std::uint32_t>(m.data.size())));
        putU32(file, entry + 36, m.offsetField.value_or(static_cast<std::uint32_t>(stored[i])));
    }
    return file;
}

Bytes simplePod(const std::vector<std::pair<std::string, Bytes>>& members)
{
    PodSpec spec;
    spec.comment = "synthetic test archive";
    for (const auto& [name, data] : members) {
        PodMemberSpec m;
        m.name = name;
        m.data = data;
        spec.members.push_back(std::move(m));
    }
    return buildPod(spec);
}

// ---- TGA -------------------------------------------------------------------

Bytes tgaRlePackets(const Bytes& pixels, std::uint32_t bpp, std::uint32_t width, TgaPacketRule rule)
{
    // Bytes that do not fill a whole last pixel are dropped.
    const std::size_t count = pixels.size() / bpp;
    const std::size_t minRun = rule == TgaPacketRule::PairsAsLiterals ? 3 : 2;
    Bytes out;
    std::size_t c = 0;
    while (c < count) {
        // Packets end at the image end, or for RowBreaks at the row end.
        const std::size_t limit = rule == TgaPacketRule::RowBreaks ? (c / width + 1) * width : count;
        // Counts equal pixels from at, up to 128 and never past limit. For RowBreaks with width 4
        // and c = 5, the limit is (5 / 4 + 1) * 4 = 8.
        auto runAt = [&](std::size_t at) {
            std::size_t r = 1;
            while (r < 128 && at + r < limit && samePixel(pixels, at, at + r, bpp)) {
                ++r;
            }
            return r;
        };
        const std::size_t run = runAt(c);
        if (run >= minRun) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), pixels.begin() + c * bpp, pixels.begin() + (c + 1) * bpp);
            c += run;
            continue;
        }
        std::size_t literal = 1;
        // A literal stops only before a run long enough for its own packet. One-byte pixels A B B
        // C give 00 A, 81 B, 00 C with the canonical rule, but the single packet 03 A B B C with
        // PairsAsLiterals.
        while (literal < 128 && c + literal < limit && runAt(c + literal) < minRun) {
            ++literal;
        }
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), pixels.begin() + c * bpp, pixels.begin() + (c + literal) * bpp);
        c += literal;
    }
    return out;
}

Bytes buildTga(const TgaSpec& spec)
{
    Bytes file(18, 0);
    // One byte holds the length, so an image ID must stay within 255 bytes for the header to match
    // it.
    file[0] = static_cast<std::uint8_t>(spec.imageId.size());
    file[1] = spec.colorMapType;
    file[2] = spec.imageType;
    putU16(file, 5, spec.colorMapLength);
    file[7] = spec.colorMapEntryBits;
    putU16(file, 12, spec.width);
    putU16(file, 14, spec.height);
    file[16] = spec.depth;
    file[17] = spec.descriptor;
    addBytes(file, spec.imageId);
    // Without map type 1 the map length and entry bits appear in the header only, and no map bytes
    // follow.
    if (spec.colorMapType == 1) {
        addBytes(file, patternBytes(std::size_t{spec.colorMapLength} * ((spec.colorMapEntryBits + 7u) / 8u), 77));
    }
    // Takes precedence for raw and coded types alike, which lets a spec carry cut-short or
    // oversized packets.
    if (spec.pixelData) {
        addBytes(file, *spec.pixelData);
    } else if (spec.imageType > 8) {
        // The packet writer divides by the bytes per pixel, and under RowBreaks by the width, so a
        // coded spec needs both to be non-zero here.
        addBytes(file, tgaRlePackets(spec.pixels, (spec.depth + 7u) / 8u, spec.width, spec.rule));
    } else {
        addBytes(file, spec.pixels);
    }
    addBytes(file, spec.tail);
    return file;
}

Bytes tgaTestPixels(std::uint32_t pixelCount, std::uint32_t bpp, std::uint32_t seed)
{
    const std::size_t total = std::size_t{pixelCount} * bpp;
    // Read round and round through k, so the draws cannot run out however many the choices use up.
    const Bytes noise = patternBytes(total + 64, seed);
    Bytes out;
    out.reserve(total);
    std::size_t k = 0;
    auto nextPixel = [&] {
        Bytes pixel(bpp);
        for (std::uint32_t i = 0; i < bpp; ++i) {
            pixel[i] = noise[k++ % noise.size()];
        }
        return pixel;
    };
    // Alternate runs of one pixel (up to 150, beyond one packet) with
    // stretches of changing pixels.
    while (out.size() < total) {
        const std::uint8_t choice = noise[k++ % noise.size()];
        // Odd choices give runs: 149 makes 1 + 149 = 150 equal pixels, which need a second packet.
        // Even choices give 1 to 19 separately drawn pixels. Whole pixels are added each time, so
        // the output ends exactly at total.
        if (choice & 1) {
            const Bytes pixel = nextPixel();
            for (std::uint32_t i = 0; i < 1u + choice % 150 && out.size() < total; ++i) {
                addBytes(out, pixel);
            }
        } else {
            for (std::uint32_t i = 0; i < 1u + choice % 20 && out.size() < total; ++i) {
                addBytes(out, nextPixel());
            }
        }
    }
    return out;
}

Bytes tgaFooter()
{
    const char signature[] = "TRUEVISION-XFILE.";
    // 8 zero bytes for the two offsets, then 17 characters and the NUL: 26 bytes.
    Bytes footer(8 + sizeof signature, 0); // the signature with its NUL
    std::memcpy(footer.data() + 8, signature, sizeof signature);
    return footer;
}

// ---- Model files -------------------------------------------------------------

Bytes BinModelBuilder::filler(std::size_t n)
{
    // Each call uses up a seed, so a record added in the middle changes the filler of all records
    // after it.
    return patternBytes(n, seed_++);
}

BinModelBuilder& BinModelBuilder::fixed(std::uint32_t opcode, std::uint32_t totalSize)
{
    addU32(bytes_, opcode);
    // totalSize includes the opcode and must be at least 4; a smaller value would wrap to a huge
    // filler length.
    addBytes(bytes_, filler(totalSize - 4));
    return *this;
}

BinModelBuilder& BinModelBuilder::vertices(const std::vector<std::array<std::int32_t, 3>>& points)
{
    addU32(bytes_, 2);
    addBytes(bytes_, filler(4));
    addU32(bytes_, static_cast<std::uint32_t>(points.size()));
    for (const auto& p : points) {
        for (std::int32_t c : p) {
            // The cast keeps the two's complement bits: -20 is stored as EC FF FF FF.
            addU32(bytes_, static_cast<std::uint32_t>(c));
        }
    }
    return *this;
}

BinModelBuilder& BinModelBuilder::normals(std::uint32_t count)
{
    return list(3, 12, 8, count, 12);
}

BinModelBuilder& BinModelBuilder::uvs(std::uint32_t count)
{
    return list(4, 12, 8, count, 8);
}

BinModelBuilder& BinModelBuilder::faces(std::uint32_t opcode, const std::vector<std::int32_t>& indices)
{
    addU32(bytes_, opcode);
    // Here the count follows the opcode directly and the filler comes after it; in a vertex record
    // the filler comes first.
    addU32(bytes_, static_cast<std::uint32_t>(indices.size()));
    addBytes(bytes_, filler(16));
    for (std::int32_t i : indices) {
        addU32(bytes_, static_cast<std::uint32_t>(i));
    }
    return *this;
}

BinModelBuilder& BinModelBuilder::texturedFaces(std::uint32_t opcode, const std::vector<std::int32_t>& indices)
{
    addU32(bytes_, opcode);
    addU32(bytes_, static_cast<std::uint32_t>(indices.size()));
    addBytes(bytes_, filler(16));
    for (std::int32_t i : indices) {
        addU32(bytes_, static_cast<std::uint32_t>(i));
        // Every element gets its own 8 filler bytes, making 12 bytes per index.
        addBytes(bytes_, filler(8));
    }
    return *this;
}

BinModelBuilder& BinModelBuilder::list(std::uint32_t opcode, std::uint32_t recordSize, std::uint32_t countOffset,
                                       std::uint32_t count, std::uint32_t elementSize)
{
    Bytes record = filler(recordSize);
    // Opcode and count are written over the filler, so countOffset must lie between 4 and
    // recordSize - 4 to spare the opcode and stay in the record. list(22, 8, 4, 2, 4) adds 8 + 2 x
    // 4 = 16 bytes.
    putU32(record, 0, opcode);
    putU32(record, countOffset, count);
    addBytes(bytes_, record);
    addBytes(bytes_, filler(std::size_t{count} * elementSize));
    return *this;
}

BinModelBuilder& BinModelBuilder::end()
{
    // The end record is opcode 0 alone, without header or filler.
    return u32(0);
}

BinModelBuilder& BinModelBuilder::u32(std::uint32_t value)
{
    addU32(bytes_, value);
    return *this;
}

BinModelBuilder& BinModelBuilder::raw(const Bytes& bytes)
{
    addBytes(bytes_, bytes);
    return *this;
}

Bytes sampleBinModel()
{
    BinModelBuilder b;
    // The third vertex holds both ends of the signed 32-bit range, so its differences from the
    // second, such as -2147483648 - 11, do not fit 32 signed bits. The 7 raw bytes after the end
    // record form the tail.
    b.fixed(1, 16)
        .vertices({{10, -20, 30}, {11, -19, 29}, {-2147483647 - 1, 2147483647, 0}})
        .normals(3)
        .uvs(3)
        .faces(5, {0, 1, 2, 1})
        .texturedFaces(14, {2, 0, 1})
        .list(31, 12, 8, 3, 4)
        .list(22, 8, 4, 2, 4)
        .list(29, 28, 8, 2, 32)
        .fixed(12, 28)
        .end()
        .raw(patternBytes(7, 99));
    return b.bytes();
}

Bytes splitFriendlyModel()
{
    std::vector<std::array<std::int32_t, 3>> points;
    std::vector<std::int32_t> indices;
    for (std::int32_t i = 0; i < 3000; ++i) {
        // A grid of 60 columns and 50 rows, 500 apart, with a repeating height from 0 to 980.
        // Vertex 61 is (500, 500, 140), since 61 x 37 = 2257 leaves 7, times 20.
        points.push_back({(i % 60) * 500, (i / 60) * 500, ((i * 37) % 50) * 20});
        indices.push_back(i);
        // Wrapping at 3000 keeps every index on an existing vertex: the last face is 2999, 0, 59.
        indices.push_back((i + 1) % 3000);
        indices.push_back((i + 60) % 3000);
    }
    BinModelBuilder model;
    model.vertices(points).faces(5, indices).end();
    return model.bytes();
}

} // namespace testsupport

} // namespace dova
