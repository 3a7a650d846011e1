// Prints how an archive stores each file: one line per file with its record
// type, the members of a POD archive indented below it. With --streams, one
// line per stream instead (id, coder, raw and packed size, and the unpack
// seconds a Best coder's payload asks); with --stream-bytes, the raw bytes
// of one stream (a PAQ stream decoded in worker children of this program),
// and with --lzma2 the Normal coder's size of a file, for comparisons with
// other compressors on the same bytes.
#include "coders/backend.h"
#include "coders/img_backend.h"
#include "coders/paq_backend.h"
#include "tools/archive_records.h"
#include "util/files.h"
#include "util/utf.h"
#include "workers/paq_worker_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace dova;

int streamBytes(const Bytes& archive, const ArchiveListing& listing, int id, const char* outPath)
{
    for (const StreamEntry& stream : listing.streams) {
        if (stream.id != id)
            continue;
        DecodeBuffer raw;
        if (!backendFor(stream.coder)->decode(archive.data() + stream.payloadOffset, stream.packedSize, stream.rawSize,
                                              raw)) {
            std::fprintf(stderr, "rkarc_records: stream %d does not decode\n", id);
            return 1;
        }
        std::ofstream out(std::filesystem::path(outPath), std::ios::binary);
        out.write(reinterpret_cast<const char*>(raw.data.get()), static_cast<std::streamsize>(raw.size));
        return out ? 0 : 1;
    }
    std::fprintf(stderr, "rkarc_records: no stream %d\n", id);
    return 1;
}

int lzma2Size(const char* path)
{
    Bytes input;
    if (!readWholeFile(fromUtf8(path), input)) {
        std::fprintf(stderr, "rkarc_records: cannot read %s\n", path);
        return 1;
    }
    Bytes out;
    backendFor(CoderId::Normal)->encode(out, input, {}, 1);
    std::printf("%zu\n", out.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int worker = dova::workerMainIfAsked(argc, argv);
    if (worker >= 0)
        return worker;
    if (argc == 3 && std::strcmp(argv[1], "--lzma2") == 0)
        return lzma2Size(argv[2]);
    const bool streams = argc == 3 && std::strcmp(argv[1], "--streams") == 0;
    const bool bytes = argc == 5 && std::strcmp(argv[1], "--stream-bytes") == 0;
    if (argc != 2 && !streams && !bytes) {
        std::fputs("usage: rkarc_records <archive.rkarc> | --streams <archive.rkarc> | "
                   "--stream-bytes <archive.rkarc> <id> <out> | --lzma2 <file>\n",
                   stderr);
        return 2;
    }
    const char* path = argc == 2 ? argv[1] : argv[2];
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "rkarc_records: cannot open %s\n", path);
        return 1;
    }
    const Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ArchiveListing listing;
    std::string error;
    if (!listArchiveRecords(archive, listing, error)) {
        std::fprintf(stderr, "rkarc_records: %s: %s\n", path, error.c_str());
        return 1;
    }
    if (bytes)
        return streamBytes(archive, listing, std::atoi(argv[3]), argv[4]);
    if (streams) {
        for (const StreamEntry& stream : listing.streams) {
            const std::uint8_t* payload = archive.data() + stream.payloadOffset;
            double seconds = 0;
            if (stream.coder == CoderId::Paq)
                probePaqUnpackTime(payload, stream.packedSize, stream.rawSize, &seconds);
            else if (stream.coder == CoderId::Image)
                probeImgUnpackTime(payload, stream.packedSize, stream.rawSize, &seconds);
            std::printf("stream %u coder %u raw %llu packed %llu seconds %.2f\n", stream.id,
                        coderByte(stream.coder), static_cast<unsigned long long>(stream.rawSize),
                        static_cast<unsigned long long>(stream.packedSize), seconds);
        }
        return 0;
    }
    const std::string text = formatArchiveRecords(listing);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
