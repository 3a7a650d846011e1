#pragma once

#include <filesystem>

namespace dova {

namespace testsupport {

// Writes a folder of game-like content below root (created): texts,
// configuration, a sound, PNG and TGA textures, 3D model files and a POD
// archive holding more of them, all generated, so the README's demo and the
// golden-archive test need no game files. The same bytes on every run.
void writeSampleContent(const std::filesystem::path& root);

// Writes a mod-like tree of `count` small files below root (created): Lua
// scripts, configuration and string tables, small models, TGA and PNG
// textures, short sounds and binary tables of a few KB each, spread over
// mod folders. For benchmarks of many small files; the same bytes on every
// run.
void writeSmallFilesTree(const std::filesystem::path& root, int count);

} // namespace testsupport

} // namespace dova
