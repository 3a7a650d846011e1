#pragma once

#include "app/job_result.h"
#include "format/pack_mode.h"
#include "util/log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// Strips trailing double quotes; the long form when the path exists,
// otherwise the stripped text.
std::wstring normalizeInputPath(const std::wstring& path);

// 0 unpack (one path, an archive), 1 pack (no archive, also for no paths),
// 2 mixed (with its message in message).
int classifyInputs(const std::vector<std::wstring>& paths, std::wstring& message);
// True when the path (trailing separators removed) ends with ".rkarc" in any case.
bool namesArchive(const std::wstring& path);

// A lower-case key under which two ways of writing one place compare equal.
std::wstring canonicalPathKey(const std::wstring& path);

// A free archive path next to the first input (long form), with its parent.
bool defaultArchiveName(const std::vector<std::wstring>& inputs, std::wstring& parent, std::wstring& archivePath,
                        std::wstring& error);
// Display form of that path; empty for no inputs or no free name.
std::wstring defaultArchivePath(const std::vector<std::wstring>& inputs);

// The timed pack into archivePath; with replace, an existing archive is
// replaced only after a verified new one was written under a ".new" name.
void packToPath(JobResult& result, const std::vector<std::wstring>& inputs, const std::wstring& archivePath,
                const std::wstring& parentFolder, PackMode mode, Log& log, const AnnounceCallback& announce,
                bool replace);
// Command line: packs next to the first input under a free name.
void packNextToInputs(JobResult& result, const std::vector<std::wstring>& inputs, PackMode mode, Log& log,
                      const AnnounceCallback& announce);
// Why a chosen archive path cannot be used before anything is packed (it is
// a folder); empty when it can.
std::wstring chosenArchiveProblem(const std::wstring& archivePath);
// Window: packs to the chosen path, never onto or into an input, never as a folder.
void packToChosenPath(JobResult& result, const std::vector<std::wstring>& inputs, const std::wstring& archivePath,
                      PackMode mode, Log& log, const AnnounceCallback& announce);

} // namespace dova
