/*
 * Takes a TGA image apart into header, decoded pixels and tail, and puts such parts together
 * again. splitTga measures the file with parseTgaHeader, copies or decodes the pixels, then joins
 * its own result and accepts the split only if the bytes match. appendTgaRle is the one packet
 * writer behind both joining and encodeTgaRle, so a run-length file whose packets were cut by
 * other rules is refused. No state is kept between calls.
 */
#include "splitters/tga_splitter.h"
#include "util/byte_order.h"

#include <cstring>

namespace dova {

namespace {

// The low seven bits of a packet byte hold the pixel count minus one, so 127 + 1 is the longest
// packet.
constexpr std::uint32_t kMaxPacketPixels = 128;

bool acceptedImageType(std::uint8_t type)
{
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

bool acceptedDepth(std::uint8_t depth)
{
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

bool acceptedMapEntryBits(std::uint8_t bits)
{
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool samePixel(const std::uint8_t* pixels, std::uint64_t a, std::uint64_t b, std::uint32_t bpp)
{
    return std::memcmp(pixels + a * bpp, pixels + b * bpp, bpp) == 0;
}

// Where packets end is part of the stored format's contract: splitTga compares this output with
// the file, and stored parts join back through it. One-byte pixels A A B C C become 81 A, 00 B, 81
// C. 129 equal pixels become FF A and then the literal 00 A.
void appendTgaRle(Bytes& out, const std::uint8_t* pixels, std::uint64_t count, std::uint32_t bpp)
{
    std::uint64_t c = 0;
    while (c < count) {
        std::uint64_t run = 1;
        while (run < kMaxPacketPixels && c + run < count && samePixel(pixels, c, c + run, bpp)) {
            ++run;
        }
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>((run - 1) | 0x80));
            out.insert(out.end(), pixels + c * bpp, pixels + (c + 1) * bpp);
            c += run;
            continue;
        }
        std::uint64_t literal = 1;
        while (literal < kMaxPacketPixels && c + literal < count) {
            // The last pixel has no right neighbour, so it joins the literal; testing the bound
            // first keeps samePixel from reading past the end.
            if (c + literal + 1 < count && samePixel(pixels, c + literal, c + literal + 1, bpp)) {
                break; // a run begins there
            }
            ++literal;
        }
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), pixels + c * bpp, pixels + (c + literal) * bpp);
        c += literal;
    }
}

// Decodes run-length packets from data[pos..size) into pixels until every
// pixel is filled; pos ends after the last packet. False when a packet is cut
// short or would fill more pixels than there are.
bool decodeTgaRle(const std::uint8_t* data, std::size_t size, std::uint64_t& pos, std::uint8_t* pixels,
                  std::uint64_t count, std::uint32_t bpp)
{
    std::uint64_t done = 0;
    while (done < count) {
        if (pos >= size) {
            return false;
        }
        const std::uint8_t packet = data[pos++];
        // The count runs from 1 (00 or 80) to 128 (7F or FF) and is never zero, so every packet
        // moves the loop forward.
        const std::uint64_t n = (packet & 0x7F) + 1u;
        // Checked before anything is written, so both copies below stay inside the pixel buffer.
        if (n > count - done) {
            return false;
        }
        std::uint8_t* to = pixels + done * bpp;
        if (packet & 0x80) {
            // pos is at most size here, because the packet byte was read from below size, so the
            // subtraction cannot wrap.
            if (size - pos < bpp) {
                return false;
            }
            // The run's single stored pixel is read n times; pos moves past it only once, after
            // the loop.
            for (std::uint64_t i = 0; i < n; ++i) {
                std::memcpy(to + i * bpp, data + pos, bpp);
            }
            pos += bpp;
        } else {
            const std::uint64_t bytes = n * bpp;
            if (size - pos < bytes) {
                return false;
            }
            std::memcpy(to, data + pos, static_cast<std::size_t>(bytes));
            pos += bytes;
        }
        done += n;
    }
    return true;
}

} // namespace

TgaHeaderInfo parseTgaHeader(const std::uint8_t* data, std::size_t size)
{
    // valid starts as false, so each early return is a refusal, even the one that has already
    // filled in width and height.
    TgaHeaderInfo info;
    if (size < kTgaHeaderSize) {
        return info;
    }
    const std::uint8_t idLength = data[0];
    const std::uint8_t mapType = data[1];
    const std::uint8_t imageType = data[2];
    const std::uint32_t mapLength = loadLittleEndian16(data + 5);
    const std::uint8_t mapEntryBits = data[7];
    const std::uint8_t depth = data[16];
    info.width = loadLittleEndian16(data + 12);
    info.height = loadLittleEndian16(data + 14);
    if (mapType > 1 || (mapType == 1 && !acceptedMapEntryBits(mapEntryBits)) || !acceptedImageType(imageType) ||
        info.width == 0 || info.height == 0 || !acceptedDepth(depth)) {
        return info;
    }
    // Entry bits round up to whole bytes: 256 entries of 15 bits take 256 x 2 = 512 bytes. With
    // map type 0 the map length and entry bits are ignored.
    const std::uint64_t mapBytes = mapType == 1 ? std::uint64_t{mapLength} * ((mapEntryBits + 7u) / 8u) : 0;
    info.pixelOffset = kTgaHeaderSize + idLength + mapBytes;
    info.bytesPerPixel = (depth + 7u) / 8u;
    info.runLength = imageType > 8;
    // An offset equal to the size is valid. joinTga depends on this, since it parses the header
    // part alone, with no pixels behind it.
    info.valid = info.pixelOffset <= size;
    return info;
}

std::uint64_t tgaPixelBytes(const TgaHeaderInfo& info)
{
    // The first factor is widened because 65535 x 65535 x 4 does not fit 32 bits.
    return std::uint64_t{info.width} * info.height * info.bytesPerPixel;
}

Bytes encodeTgaRle(const std::uint8_t* pixels, std::uint64_t pixelCount, std::uint32_t bytesPerPixel)
{
    Bytes out;
    appendTgaRle(out, pixels, pixelCount, bytesPerPixel);
    return out;
}

Bytes joinTga(std::span<const std::uint8_t> header, std::span<const std::uint8_t> pixels,
              std::span<const std::uint8_t> tail, bool runLength)
{
    const TgaHeaderInfo info = parseTgaHeader(header.data(), header.size());
    // A successful join holds at least the 18 header bytes, so an empty result can only mean
    // refusal.
    if (!info.valid || info.pixelOffset != header.size() || info.runLength != runLength) {
        return {};
    }
    const std::uint64_t pixelBytes = tgaPixelBytes(info);
    // The exact size match also guarantees that the packet writer finds width x height whole
    // pixels to read.
    if (pixelBytes > kMaxTgaPixelBytes || pixelBytes != pixels.size()) {
        return {};
    }
    Bytes out;
    out.reserve(header.size() + pixels.size() + tail.size());
    out.insert(out.end(), header.begin(), header.end());
    if (runLength) {
        appendTgaRle(out, pixels.data(), std::uint64_t{info.width} * info.height, info.bytesPerPixel);
    } else {
        out.insert(out.end(), pixels.begin(), pixels.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes joinTga(const TgaParts& parts)
{
    return joinTga(parts.header, parts.pixels, parts.tail, parts.runLength);
}

bool splitTga(const std::uint8_t* data, std::size_t size, TgaParts& out)
{
    const TgaHeaderInfo info = parseTgaHeader(data, size);
    if (!info.valid) {
        return false;
    }
    const std::uint64_t pixelBytes = tgaPixelBytes(info);
    // Cannot wrap: a valid header has its pixel offset within the file.
    const std::uint64_t available = size - info.pixelOffset;
    if (pixelBytes > kMaxTgaPixelBytes) {
        return false;
    }
    TgaParts parts;
    std::uint64_t pos = info.pixelOffset;
    if (info.runLength) {
        // A packet byte and one pixel give at most 128 pixels, so a file too
        // short for the image is refused before its buffer is made.
        if (pixelBytes / kMaxPacketPixels > available) {
            return false;
        }
        // A 1024 x 1024 image of 3 bytes per pixel gets this buffer only if at least 3145728 / 128
        // = 24576 bytes follow the header.
        parts.pixels.resize(static_cast<std::size_t>(pixelBytes));
        if (!decodeTgaRle(data, size, pos, parts.pixels.data(), std::uint64_t{info.width} * info.height,
                          info.bytesPerPixel)) {
            return false;
        }
    } else {
        if (available < pixelBytes) {
            return false;
        }
        parts.pixels.assign(data + pos, data + pos + pixelBytes);
        pos += pixelBytes;
    }
    parts.header.assign(data, data + info.pixelOffset);
    // Both branches leave pos just after the pixel data, where the tail starts.
    parts.tail.assign(data + pos, data + size);
    parts.runLength = info.runLength;
    // Refuses, for example, packets that stop at a row end although the next row goes on with the
    // same colour. Sizes are compared first so that memcmp reads equally long buffers.
    const Bytes joined = joinTga(parts);
    if (joined.size() != size || (size != 0 && std::memcmp(joined.data(), data, size) != 0)) {
        return false;
    }
    // The caller's object is touched only here, after the last check.
    out = std::move(parts);
    return true;
}

bool splitTga(const Bytes& data, TgaParts& out)
{
    return splitTga(data.data(), data.size(), out);
}

bool checkTgaPartSizes(std::uint64_t headerSize, std::uint64_t pixelsSize, std::uint64_t tailSize,
                       std::uint64_t fileSize)
{
    // fileSize <= header + 2 pixels + tail + 4096, without wrapping: take the
    // terms off the file size one at a time.
    std::uint64_t rest = fileSize;
    // With header 18, pixels 2000 and tail 26, a file of 10000 leaves 9982, 7982, 5982, 5956 and
    // then 1860, so it fails. A file of exactly 8140 passes, because the last term equals the
    // rest.
    for (std::uint64_t term : {headerSize, pixelsSize, pixelsSize, tailSize, std::uint64_t{4096}}) {
        if (term >= rest) {
            return true;
        }
        rest -= term;
    }
    return false;
}

} // namespace dova
