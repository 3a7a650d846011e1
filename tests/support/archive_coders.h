#pragma once

#include "format/coder_ids.h"
#include "support/wide_path.h"
#include "tools/archive_records.h"
#include "util/bytes.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// Whether an archive on disk holds a stream of the given coder. The program
// links the lister: a test that includes this links dova_archive_records.
namespace dova::testsupport {

inline bool storesCoder(const std::filesystem::path& archive, CoderId coder)
{
    Bytes bytes;
    EXPECT_TRUE(readWholeFile(widePath(archive), bytes));
    ArchiveListing list;
    std::string error;
    EXPECT_TRUE(listArchiveRecords(bytes, list, error)) << error;
    for (const StreamEntry& stream : list.streams) {
        if (stream.coder == coder)
            return true;
    }
    return false;
}

} // namespace dova::testsupport
