#pragma once

#include "support/archive_writer.h"
#include "support/temp_dir.h"
#include "unpack_test_log.h"
#include "util/bytes.h"

#include <filesystem>
#include <string>

namespace unpacktest {

inline const std::wstring kDamaged = L"The archive is damaged (incomplete download?). Nothing was written.";

std::wstring widePath(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes readBytes(const std::filesystem::path& path);
Bytes textBytes(const std::string& text);

// Writes the archive into a fresh folder and unpacks it to "out" there.
struct UnpackRun {
    int result = -1;
    std::wstring lastLine;
    bool outputExists = false;
    bool partialExists = false;
};
UnpackRun unpackBytes(const Bytes& archive, RecordingLog& log);
UnpackRun unpackBytes(const Bytes& archive);

// A small valid archive: folder "empty", text file "a.txt", plain "dir/b.bin".
testsupport::CraftArchive baseArchive();

} // namespace unpacktest
