#pragma once

#include "engine/dova.h"

#include "support/archive_writer.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/wide_path.h"
#include "util/bytes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dova {

namespace unpacktest {

using testsupport::RecordingLog;
using testsupport::widePath;

inline const std::wstring kDamaged = L"The archive is damaged (incomplete download?). Nothing was written.";

void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes readBytes(const std::filesystem::path& path);
Bytes textBytes(const std::string& text);

// Writes the archive into a fresh folder and unpacks it to "out" there.
struct UnpackRun {
    std::optional<UnpackResult> result;  // none until the unpack ran
    std::wstring lastLine;
    bool outputExists = false;
    bool partialExists = false;
};
UnpackRun unpackBytes(const Bytes& archive, RecordingLog& log);
UnpackRun unpackBytes(const Bytes& archive);

// A small valid archive: folder "empty", text file "a.txt", plain "dir/b.bin".
testsupport::CraftArchive baseArchive();

// A POD record written by hand, over a head that a test may spoil; members
// are Plain records in the Other stream, the file is named "game.pod".
struct PodPlan {
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> members;  // size, offset
    std::uint64_t gapsSize = 0;
    std::optional<std::uint64_t> sizeAgain;
    std::optional<std::uint64_t> headSize;
    std::optional<std::uint32_t> headCount;
};
PodPlan pod(std::uint64_t size, std::vector<std::pair<std::uint32_t, std::uint32_t>> members,
            std::uint64_t gapsSize = 0);
// The archive and, in *file, the POD file it rebuilds to.
testsupport::CraftArchive podArchive(const PodPlan& plan, Bytes* file = nullptr);

} // namespace unpacktest

} // namespace dova
