// Fuzz entry of the PNG worker's request parser and of the PNG join from
// parts that it drives. An input is a request as the child reads it from its
// pipe; the child must answer it or refuse it with its exit code, never
// crash or hang, and every file it reports rebuilt has the record's size.
// The same bytes are also read as a collected reply.
//
// Built with libFuzzer (-DDOVA_LIBFUZZER) it is a fuzz target; otherwise its
// main replays seeds made in code (requests for PNGs built by the tests' PNG
// builder) with deterministic flips, truncations, extensions and field
// changes.
#include "png/png_split.h"
#include "support/png_builder.h"
#include "workers/png_worker_protocol.h"
#include "worker_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dova {
namespace {

std::size_t rebuiltFiles = 0;

struct Memory {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    Bytes written;
};

bool readMemory(void* context, std::uint8_t* data, std::uint64_t count)
{
    Memory& m = *static_cast<Memory*>(context);
    if (count > m.size - m.at)
        return false;
    std::memcpy(data, m.data + m.at, static_cast<std::size_t>(count));
    m.at += static_cast<std::size_t>(count);
    return true;
}

bool writeMemory(void* context, const std::uint8_t* data, std::uint64_t count)
{
    Memory& m = *static_cast<Memory*>(context);
    m.written.insert(m.written.end(), data, data + count);
    return true;
}

// The part bytes a request declares; the real child allocates them before
// reading, so requests that declare more than they hold are left to the
// worker tests (exit code 4 or 5) and not run here.
bool declaresMoreThanItHolds(const std::uint8_t* data, std::size_t size, std::vector<std::uint64_t>& fileSizes)
{
    std::uint32_t count = 0;
    if (size < kPngWorkerHeaderSize || !readPngWorkerHeader(data, count))
        return false;
    if ((size - kPngWorkerHeaderSize) / kPngWorkerRecordSize < count)
        return false;
    std::vector<PngWorkerRecord> records;
    for (std::uint32_t k = 0; k < count; ++k) {
        records.push_back(readPngWorkerRecord(data + kPngWorkerHeaderSize + k * kPngWorkerRecordSize));
        fileSizes.push_back(records.back().fileSize);
    }
    std::uint64_t total = 0;
    return pngWorkerPartsFit(records, total) && total > size;
}

void runOne(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint64_t> fileSizes;
    if (declaresMoreThanItHolds(data, size, fileSizes))
        return;
    Memory memory{data, size, 0, {}};
    const std::uint32_t code = servePngRequestWith(readMemory, writeMemory, &memory);
    if (code > 6)
        std::abort();
    if (code == 0) {
        // Every reply has a status and a length, and a rebuilt file the
        // record's size.
        std::size_t at = 0;
        for (std::uint64_t expected : fileSizes) {
            if (memory.written.size() - at < kPngReplyHeaderSize)
                std::abort();
            std::uint64_t length = 0;
            for (int k = 7; k >= 0; --k)
                length = (length << 8) | memory.written[at + 1 + k];
            if ((memory.written[at] == 1 && length != expected) || (memory.written[at] == 0 && length != 0))
                std::abort();
            rebuiltFiles += memory.written[at];
            at += kPngReplyHeaderSize + length;
        }
        if (at != memory.written.size())
            std::abort();
    }
    std::vector<ByteSpan> files;
    const std::vector<std::uint64_t> sizes = {size > 20 ? size - 20 : 0, 3};
    if (readPngWorkerReplies(data, size, sizes, files)) {
        for (const ByteSpan& file : files) {
            if (file.data < data || file.data + file.size > data + size)
                std::abort();
        }
    }
}

Bytes seedRequest(std::uint32_t seed, int files)
{
    std::vector<PngParts> parts(files);
    std::vector<Bytes> pngs(files);
    std::vector<PngRequestFile> requestFiles;
    for (int k = 0; k < files; ++k) {
        testsupport::PngSpec spec;
        spec.width = 3 + (seed + k) % 9;
        spec.height = 2 + (seed * 3 + k) % 7;
        const std::uint8_t types[5] = {0, 2, 3, 4, 6};
        spec.colorType = types[(seed + k) % 5];
        spec.constantAlpha = seed % 2 == 0;
        spec.interlaced = seed % 7 == 3;
        spec.seed = seed * 31 + k;
        pngs[k] = testsupport::buildPng(spec);
        if (!splitPng(pngs[k], parts[k], seed % 3 != 0))
            std::abort();
        const PngRequestFile file = requestFile(parts[k], pngs[k].size());
        requestFiles.push_back(file);
    }
    PngWorkerRequest request;
    buildPngWorkerRequest(requestFiles, request);
    Bytes bytes;
    for (const ByteSpan& span : request.spans)
        bytes.insert(bytes.end(), span.data, span.data + span.size);
    return bytes;
}

int replay(int rounds)
{
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < rounds; ++round) {
        const Bytes seed = seedRequest(static_cast<std::uint32_t>(round), 1 + round % 3);
        runOne(seed.data(), seed.size());
        for (int variant = 0; variant < 12; ++variant) {
            Bytes bytes = seed;
            switch (variant % 4) {
            case 0:  // flips anywhere
                for (int k = 0; k < 1 + variant; ++k)
                    bytes[next() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (next() % 8));
                break;
            case 1:  // cut short
                bytes.resize(next() % bytes.size());
                break;
            case 2:  // extended
                for (int k = 0; k < 1 + variant * 5; ++k)
                    bytes.push_back(static_cast<std::uint8_t>(next()));
                break;
            default: {  // a record field set to another value
                const std::size_t field = kPngWorkerHeaderSize + next() % kPngWorkerRecordSize;
                if (field < bytes.size())
                    bytes[field] = static_cast<std::uint8_t>(next());
                break;
            }
            }
            runOne(bytes.data(), bytes.size());
        }
    }
    std::printf("replayed %d rounds, %zu files rebuilt\n", rounds, rebuiltFiles);
    return 0;
}

} // namespace
} // namespace dova

#if defined(DOVA_LIBFUZZER)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dova::runOne(data, size);
    return 0;
}
#else
int main(int argc, char** argv)
{
    const int rounds = argc == 3 && std::string(argv[1]) == "--rounds" ? std::atoi(argv[2]) : 200;
    return dova::replay(rounds);
}
#endif
