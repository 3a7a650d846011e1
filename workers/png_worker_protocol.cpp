/*
 * Lays out the PNG request and reply as bytes and serves a request in the child. A request is a
 * header, one fixed-size record per file, then the parts of the files in record order.
 * servePngRequestWith reads all of it, checking the sizes before it allocates for the parts, then
 * rebuilds and answers file by file. Each answer is a status byte, a 64-bit length and the file's
 * bytes, which readPngWorkerReplies checks against the expected sizes.
 */
#include "workers/png_worker_protocol.h"

#include "png/png_join.h"

#include <cstring>

namespace dova {

namespace {

void put32(std::uint8_t* out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

void put64(std::uint8_t* out, std::uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t get32(const std::uint8_t* in)
{
    std::uint32_t v = 0;
    // Going from the last byte down leaves the first byte lowest: 2, 1, 0, 0 becomes 258.
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | in[k];
    return v;
}

std::uint64_t get64(const std::uint8_t* in)
{
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | in[k];
    return v;
}

// Copies the next size bytes and moves at past them. The caller must make sure that they lie
// within data.
Bytes takePart(const Bytes& data, std::uint64_t& at, std::uint64_t size)
{
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(at);
    at += size;
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
}

} // namespace

void buildPngWorkerRequest(const std::vector<PngRequestFile>& files, PngWorkerRequest& request)
{
    request.head.assign(kPngWorkerHeaderSize + files.size() * kPngWorkerRecordSize, 0);
    writePngWorkerHeader(request.head.data(), static_cast<std::uint32_t>(files.size()));
    for (std::size_t k = 0; k < files.size(); ++k)
        writePngWorkerRecord(request.head.data() + kPngWorkerHeaderSize + k * kPngWorkerRecordSize, files[k].record);
    request.spans.clear();
    // This span points into request.head, so head must not be resized or freed while the spans are
    // in use.
    request.spans.push_back({request.head.data(), request.head.size()});
    for (const PngRequestFile& file : files) {
        // The child cuts the data by the sizes in the record, in the order skeleton, filters,
        // pixels, recipe. The parts must come in that order with those sizes; leaving out empty
        // ones changes no byte of the stream.
        for (const ByteSpan& part : file.parts) {
            if (part.size != 0)
                request.spans.push_back(part);
        }
    }
}

void writePngWorkerHeader(std::uint8_t* out, std::uint32_t count)
{
    put32(out, kPngWorkerMagic);
    put32(out + 4, count);
}

bool readPngWorkerHeader(const std::uint8_t* in, std::uint32_t& count)
{
    // count is set even when the header is refused, so it may be used only after true.
    count = get32(in + 4);
    return get32(in) == kPngWorkerMagic && count >= 1 && count <= kPngWorkerMaxRecords;
}

void writePngWorkerRecord(std::uint8_t* out, const PngWorkerRecord& record)
{
    // No line below writes bytes 9 to 11; clearing first makes them 0 instead of whatever out
    // held.
    std::memset(out, 0, kPngWorkerRecordSize);
    const PngHeader& h = record.header;
    out[0] = h.channels;
    out[1] = h.bitDepth;
    out[2] = h.colorType;
    out[3] = h.constantMask;
    std::memcpy(out + 4, h.constantValue, 4);
    out[8] = h.unfiltered ? 1 : 0;
    put32(out + 12, h.width);
    put32(out + 16, h.height);
    put64(out + 20, record.fileSize);
    put64(out + 28, record.skeletonSize);
    put64(out + 36, record.filtersSize);
    put64(out + 44, record.pixelsSize);
    put64(out + 52, record.recipeSize);
}

PngWorkerRecord readPngWorkerRecord(const std::uint8_t* in)
{
    PngWorkerRecord record;
    PngHeader& h = record.header;
    h.channels = in[0];
    h.bitDepth = in[1];
    h.colorType = in[2];
    h.constantMask = in[3];
    std::memcpy(h.constantValue, in + 4, 4);
    h.unfiltered = in[8] != 0 ? 1 : 0;
    h.width = get32(in + 12);
    h.height = get32(in + 16);
    record.fileSize = get64(in + 20);
    record.skeletonSize = get64(in + 28);
    record.filtersSize = get64(in + 36);
    record.pixelsSize = get64(in + 44);
    record.recipeSize = get64(in + 52);
    return record;
}

bool pngWorkerPartsFit(const std::vector<PngWorkerRecord>& records, std::uint64_t& total)
{
    total = 0;
    for (const PngWorkerRecord& r : records) {
        for (std::uint64_t size : {r.skeletonSize, r.filtersSize, r.pixelsSize, r.recipeSize}) {
            if (size > kPngWorkerMaxPart)
                return false;
            total += size;  // at most 4 x 65536 parts of 2 GiB: no wrap
        }
        // Checked after each file, so total is complete only when the function returns true.
        if (total > kPngWorkerMaxParts)
            return false;
    }
    return true;
}

bool readPngWorkerReplies(const std::uint8_t* reply, std::uint64_t size, const std::vector<std::uint64_t>& fileSizes,
                          std::vector<ByteSpan>& files)
{
    files.clear();
    std::uint64_t at = 0;
    for (std::uint64_t expected : fileSizes) {
        // at never passes size, because each length is checked against the rest before it is
        // added. The subtraction therefore cannot wrap.
        if (size - at < kPngReplyHeaderSize)
            return false;
        const std::uint8_t status = reply[at];
        const std::uint64_t length = get64(reply + at + 1);
        at += kPngReplyHeaderSize;
        if (status == 0 || length != expected || length > size - at)
            return false;
        // The spans point into reply and last no longer than it does. After a later false, files
        // still holds the entries accepted so far.
        files.push_back({reply + at, length});
        at += length;
    }
    // Bytes left over after the last file make the whole reply invalid.
    return at == size;
}

std::uint32_t servePngRequestWith(PipeRead read, PipeWrite write, void* context)
{
    std::uint8_t header[kPngWorkerHeaderSize];
    std::uint32_t count = 0;
    // The codes 2 to 6 tell how far the request got: header, records, part sizes, part data,
    // reply.
    if (!read(context, header, sizeof header) || !readPngWorkerHeader(header, count))
        return 2;
    Bytes recordBytes(static_cast<std::size_t>(count) * kPngWorkerRecordSize);
    if (!read(context, recordBytes.data(), recordBytes.size()))
        return 3;
    std::vector<PngWorkerRecord> records;
    records.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k)
        records.push_back(readPngWorkerRecord(recordBytes.data() + k * kPngWorkerRecordSize));
    std::uint64_t total = 0;
    if (!pngWorkerPartsFit(records, total))
        return 4;
    Bytes data(static_cast<std::size_t>(total));
    // When no file has any part bytes, there is nothing to read and the call is skipped.
    if (total != 0 && !read(context, data.data(), total))
        return 5;

    std::uint64_t at = 0;
    for (const PngWorkerRecord& record : records) {
        PngParts parts;
        // Assigns just the PngHeader base of parts; the four byte parts follow. Each takePart
        // moves at, so their order is part of the format. They stay within data because total is
        // the sum of the same sizes.
        static_cast<PngHeader&>(parts) = record.header;
        parts.skeleton = takePart(data, at, record.skeletonSize);
        parts.filters = takePart(data, at, record.filtersSize);
        parts.pixels = takePart(data, at, record.pixelsSize);
        parts.recipe = takePart(data, at, record.recipeSize);
        Bytes file = joinPngPassingOom(parts);
        // A file that cannot be rebuilt, or comes out with another size than recorded, does not
        // end the request. It is answered with status 0, length 0 and no bytes, and the loop goes
        // on to the next file.
        const bool rebuilt = !file.empty() && file.size() == record.fileSize;
        std::uint8_t reply[kPngReplyHeaderSize];
        reply[0] = rebuilt ? 1 : 0;
        put64(reply + 1, rebuilt ? file.size() : 0);
        if (!write(context, reply, sizeof reply) || (rebuilt && !write(context, file.data(), file.size())))
            return 6;
    }
    return 0;
}

} // namespace dova
