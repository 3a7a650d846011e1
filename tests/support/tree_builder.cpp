/*
 * Builds folder trees on disk for tests and reads them back as a map that can be compared. Names
 * enter through treePath and leave through u8Name, both as UTF-8, so snapshot keys do not depend
 * on the platform's native path encoding. The file writer creates missing parent folders, which
 * lets buildMixedTree add its entries in almost any order. Files that cannot be opened surface as
 * exceptions.
 */
#include "tree_builder.h"

#include "testdata/game_files.h"

#include <fstream>
#include <stdexcept>

namespace dova {

namespace testsupport {

namespace {

// The generic form uses "/" on every platform. A u8string holds char8_t, which does not convert to
// std::string, hence the copy.
std::string u8Name(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

Bytes readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators work on the stream buffer and leave the stream's flags alone, so this catches
    // an open that failed: failbit set, eofbit clear.
    if (!in.good() && !in.eof()) {
        throw std::runtime_error("cannot read " + u8Name(path));
    }
    return bytes;
}

} // namespace

std::filesystem::path treePath(const std::filesystem::path& root, const std::string& name)
{
    // Going through u8string makes path decode the name as UTF-8; a plain std::string would be
    // taken in the native narrow encoding.
    return root / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

void writeTreeFile(const std::filesystem::path& root, const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path path = treePath(root, name);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, as its failbit is still set after the write.
    if (!out.good()) {
        throw std::runtime_error("cannot write " + name);
    }
}

void writeTreeFile(const std::filesystem::path& root, const std::string& name, const std::string& text)
{
    writeTreeFile(root, name, Bytes(text.begin(), text.end()));
}

void makeTreeFolder(const std::filesystem::path& root, const std::string& name)
{
    std::filesystem::create_directories(treePath(root, name));
}

TreeSnapshot snapshotTree(const std::filesystem::path& root)
{
    TreeSnapshot snapshot;
    // Iteration order is unspecified; the map sorts by name, so equal trees give equal snapshots.
    // The root itself gets no entry.
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        const std::string name = u8Name(std::filesystem::relative(it->path(), root));
        TreeItem item;
        item.isFolder = it->is_directory();
        if (!item.isFolder) {
            item.bytes = readAll(it->path());
        }
        snapshot.emplace(name, std::move(item));
    }
    return snapshot;
}

void buildMixedTree(const std::filesystem::path& root, const std::string& top)
{
    const std::string base = top + "/";
    makeTreeFolder(root, base + "empty");
    makeTreeFolder(root, base + "deep/er/est/empty too");
    writeTreeFile(root, base + "deep/er/est/leaf.dat", patternBytes(3000, 7));
    writeTreeFile(root, base + "empty file", Bytes());
    // 17825915 bytes, which is 4352 whole blocks of 4096 and a tail of 123.
    Bytes large = patternBytes(17 * 1024 * 1024 + 123, 11);
    // Long runs make it compressible; the pattern keeps it from being trivial.
    for (std::size_t i = 0; i < large.size(); i += 4096) {
        // Overwrites the first half of each block with the block number modulo 256, so block 257
        // is filled with 1. In the tail, min() stops the run at the end of the buffer.
        std::fill(large.begin() + i, large.begin() + std::min(large.size(), i + 2048), std::uint8_t(i >> 12));
    }
    writeTreeFile(root, base + "big/large.bin.raw", large);
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\n";
    }
    writeTreeFile(root, base + "readme.txt", text);
    writeTreeFile(root, base + "caf\xC3\xA9 na\xC3\xAFve/\xC3\x84rger \xC3\xB6\xC3\xBC.txt", "accents\n");
    writeTreeFile(root, base + "emoji \xF0\x9F\x8E\xAE game/high score \xF0\x9F\x8F\x86.dat", patternBytes(77, 3));
    // The contents differ so that mixing up the equal names shows in a snapshot.
    writeTreeFile(root, base + "a/same.cfg", "first\n");
    writeTreeFile(root, base + "b/same.cfg", "second\n");
    writeTreeFile(root, base + "b/c/same.cfg", "third\n");
    writeTreeFile(root, base + "game/textures/wall.tga", buildTga(TgaSpec{.width = 16, .height = 8,
                                                                       .pixels = tgaTestPixels(128, 3, 5)}));
    writeTreeFile(root, base + "game/models/car.bin", sampleBinModel());
    writeTreeFile(root, base + "game/data.pod",
                  simplePod({{"tex.tga", buildTga(TgaSpec{.width = 4, .height = 3, .pixels = tgaTestPixels(12, 3, 9)})},
                             {"car.bin", sampleBinModel()},
                             {"notes.txt", Bytes{'h', 'i', '\n'}},
                             {"empty.raw", Bytes()}}));
    writeTreeFile(root, base + "game/photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    writeTreeFile(root, base + "game/fake.png", patternBytes(500, 4));
}

} // namespace testsupport

} // namespace dova
