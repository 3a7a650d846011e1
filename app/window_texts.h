#pragma once

#include "app/job_result.h"
#include "estimate/estimate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dova {

// The text after the last "\" or "/"; the whole path when it has neither.
std::wstring fileNameOf(const std::wstring& path);
// The text before the last "\" or "/"; empty when it has neither.
std::wstring folderOf(const std::wstring& path);
// n, a space, then singular when n is 1 and plural otherwise.
std::wstring formatCount(std::uint64_t n, const std::wstring& singular, const std::wstring& plural);

// The status line while a job runs: the phase text, two spaces, the percent.
std::wstring phaseText(bool isUnpack, int permille);
std::wstring progressStatusText(bool isUnpack, int permille);

// The result text of a successful job, with the job's lines below it.
std::wstring successText(const JobResult& result, bool isUnpack, const std::vector<std::wstring>& lines);
// The result text of a failed job, from its error.
std::wstring failureText(const std::wstring& error);

// The two mode lines and the hint; empty for an estimate that is not ok.
std::wstring estimateText(const EstimateResult& estimate);

// The chosen archive path with ".rkarc" appended unless it ends so (any case).
std::wstring withArchiveExtension(const std::wstring& path);

inline constexpr const wchar_t* kEstimateWorkingText = L"Working out the size and time of each choice\u2026";
inline constexpr const wchar_t* kBusyText = L"Please wait until the current job is finished (or stop it first).";

} // namespace dova
