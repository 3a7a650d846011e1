// Prints how an archive stores each file: one line per file with its record
// type, the members of a POD archive indented below it.
#include "tools/archive_records.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    using namespace dova;
    if (argc != 2) {
        std::fputs("usage: rkarc_records <archive.rkarc>\n", stderr);
        return 2;
    }
    std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "rkarc_records: cannot open %s\n", argv[1]);
        return 1;
    }
    const Bytes archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ArchiveListing listing;
    std::string error;
    if (!listArchiveRecords(archive, listing, error)) {
        std::fprintf(stderr, "rkarc_records: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string text = formatArchiveRecords(listing);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
