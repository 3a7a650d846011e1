#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dova {

// The outcome of one pack or unpack job step, read by the command line and
// the window.
struct JobResult {
    bool ok = false;
    std::wstring error;   // failure text; empty on success
    std::wstring folder;  // pack: folder of the archive; unpack: output folder
    std::wstring archive; // pack: archive path (display form); unpack: empty
    std::uint64_t files = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    double seconds = 0.0;
};

// Called once by a job step with the line that says what it is working on;
// may be empty, and then nothing is announced.
using AnnounceCallback = std::function<void(const std::wstring&)>;

JobResult failureResult(const std::wstring& message);

// bytes / 1,000,000 with one decimal.
std::wstring formatMegabytes(std::uint64_t bytes);
// Seconds with one decimal.
std::wstring formatSeconds(double seconds);

} // namespace dova
