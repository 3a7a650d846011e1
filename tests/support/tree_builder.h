#pragma once

#include "util/bytes.h"

#include <filesystem>
#include <map>
#include <string>

namespace dova {

// Synthetic input trees for pack and unpack tests, and a snapshot of a tree
// to compare two of them byte for byte.
namespace testsupport {

// Writes a file (creating its parent folders); name is UTF-8 with "/".
void writeTreeFile(const std::filesystem::path& root, const std::string& name, const Bytes& bytes);
void writeTreeFile(const std::filesystem::path& root, const std::string& name, const std::string& text);
// Creates a folder (and its parents); name is UTF-8 with "/".
void makeTreeFolder(const std::filesystem::path& root, const std::string& name);

// Every file and folder below root by UTF-8 relative name with "/": files
// with their bytes, folders with the marker kind.
struct TreeItem {
    bool isFolder = false;
    Bytes bytes;
    bool operator==(const TreeItem& other) const = default;
};
using TreeSnapshot = std::map<std::string, TreeItem>;
TreeSnapshot snapshotTree(const std::filesystem::path& root);

// The mixed tree of the round-trip tests under root/<top>: nested and empty
// folders, an empty file, a file above 16 MiB, text, names with accents, a
// character outside the basic plane and spaces, one name in several folders,
// and small game files (POD, TGA, model file).
void buildMixedTree(const std::filesystem::path& root, const std::string& top);

// The path of a UTF-8 name below root.
std::filesystem::path treePath(const std::filesystem::path& root, const std::string& name);

} // namespace testsupport

} // namespace dova
