#pragma once

#include <filesystem>

namespace dova {

namespace testsupport {

// Writes a folder of game-like content below root (created): texts,
// configuration, a sound, PNG and TGA textures, 3D model files and a POD
// archive holding more of them, all generated, so the README's demo and the
// golden-archive test need no game files. The same bytes on every run.
void writeSampleContent(const std::filesystem::path& root);

} // namespace testsupport

} // namespace dova
