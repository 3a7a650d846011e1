#pragma once

// Lists what an archive holds without unpacking it: every entry with the type
// of its file record, and for a POD archive its members with their directory
// names and types. Used by the rkarc_records tool and by the tests, which
// check through it how the packer stored each file.

#include "format/archive_format.h"
#include "util/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// One file record as the catalog stores it.
struct ListedFile {
    std::string name;        // the entry's name; for a POD member its directory name
    std::uint8_t type = 0;   // FileType
    std::uint64_t size = 0;
    bool rle = false;        // TGA: pixels stored decoded from run-length packets
    // The recorded part sizes: POD head and gaps; PNG skeleton, filters,
    // pixels and recipe; TGA header, pixels and tail; split model file ops,
    // verts, normals, uvs, faces and other. Empty for files stored whole.
    std::vector<std::uint64_t> parts;
    std::vector<ListedFile> members;  // POD: one per directory entry, in directory order
};

struct ListedEntry {
    bool isFolder = false;
    ListedFile file;  // name always; the rest for files only
};

struct ArchiveListing {
    std::vector<StreamEntry> streams;
    std::vector<ListedEntry> entries;
};

// Reads the header, decodes the catalog and walks its stream table, entries
// and records. POD member names come from the heads in the PodMeta stream,
// which is decoded when the Normal coder made it; otherwise members are named
// "#<index>". False with a short reason when the archive cannot be read that
// far; nothing is verified beyond what listing needs.
bool listArchiveRecords(const std::uint8_t* data, std::size_t size, ArchiveListing& out, std::string& error);
bool listArchiveRecords(const Bytes& archive, ArchiveListing& out, std::string& error);

// "plain", "pod", "png", "tga", "bin-whole", "jpeg", "text", "bin-split";
// "type <n>" for anything else.
std::string fileTypeName(std::uint8_t type);

// One line per file, "<type>  <name>", a POD's members indented below it;
// folders are left out.
std::string formatArchiveRecords(const ArchiveListing& listing);

// The entry of that stored name, or null.
const ListedEntry* findListedEntry(const ArchiveListing& listing, const std::string& name);

} // namespace dova
