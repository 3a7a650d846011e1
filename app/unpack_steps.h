#pragma once

#include "app/job_result.h"
#include "util/log.h"

#include <string>

namespace dova {

// Unpacks into a free folder named after the archive under parentFolder
// (next to the archive when parentFolder is empty), then moves a lone top
// folder up.
void unpackIntoFolder(JobResult& result, const std::wstring& archivePath, const std::wstring& parentFolder, Log& log,
                      const AnnounceCallback& announce);
void unpackNextToArchive(JobResult& result, const std::wstring& archivePath, Log& log,
                         const AnnounceCallback& announce);
// Unpacks into exactly outputFolder, which must be absent or empty.
void unpackExactly(JobResult& result, const std::wstring& archivePath, const std::wstring& outputFolder, Log& log,
                   const AnnounceCallback& announce);
// When folder holds exactly one entry and it is a folder, moves that entry up
// into parent under a free name; returns the final output folder.
std::wstring hoistSingleFolder(const std::wstring& parent, const std::wstring& folder);

} // namespace dova
