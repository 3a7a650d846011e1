/*
 * Turns job results, progress values, errors and paths into the strings the window shows. The
 * functions return new text and keep no state of their own, and the path helpers look at
 * characters only, not at the disk. The status line is built from a phase and a percent; the
 * result text is built from a finished job or its error.
 */
#include "app/window_texts.h"

#include "app/lower_case.h"

#include <cstdio>

namespace dova {

namespace {

std::size_t lastSeparator(const std::wstring& path)
{
    return path.find_last_of(L"\\/");
}

} // namespace

std::wstring fileNameOf(const std::wstring& path)
{
    // A path ending in a separator gives an empty name.
    std::size_t at = lastSeparator(path);
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

std::wstring folderOf(const std::wstring& path)
{
    // The separator itself is dropped, so "C:\a.txt" gives "C:".
    std::size_t at = lastSeparator(path);
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

std::wstring formatCount(std::uint64_t n, const std::wstring& singular, const std::wstring& plural)
{
    return std::to_wstring(n) + L" " + (n == 1 ? singular : plural);
}

std::wstring phaseText(bool isUnpack, int permille)
{
    if (isUnpack) {
        return L"Unpacking and checking every file\u2026";
    }
    // The limits belong to the later phase: 399 is still reading, 400 is compressing, 899 is
    // compressing and 900 is checking.
    double fraction = permille / 1000.0;
    if (fraction < 0.4) {
        return L"Reading and checking the files\u2026";
    }
    if (fraction < 0.9) {
        return L"Compressing\u2026";
    }
    return L"Checking the new archive\u2026";
}

std::wstring progressStatusText(bool isUnpack, int permille)
{
    // Integer division rounds down, so 999 shows 99% and 100% appears only at 1000.
    return phaseText(isUnpack, permille) + L"  " + std::to_wstring(permille / 10) + L"%";
}

std::wstring successText(const JobResult& result, bool isUnpack, const std::vector<std::wstring>& lines)
{
    std::wstring text;
    if (isUnpack) {
        text = L"Unpacked " + formatCount(result.files, L"file", L"files") + L" to " + result.folder +
               L" \u2014 Verified: identical.";
    } else {
        // An empty input counts as 100 percent, which avoids dividing by zero and picks the "about
        // the same size" wording.
        double percent = result.bytesIn == 0 ? 100.0
                                             : static_cast<double>(result.bytesOut) * 100.0 /
                                                   static_cast<double>(result.bytesIn);
        std::wstring size;
        if (percent >= 100.0) {
            size = formatMegabytes(result.bytesOut) +
                   L" MB, about the same size as the original - this data does not compress";
        } else {
            wchar_t buffer[32];
            // The percent is below 100 here, so the buffer has ample room. For example, 845 bytes
            // from 2000 are 42.25 percent and print as 42.
            std::swprintf(buffer, sizeof buffer / sizeof buffer[0], L"%.0f", percent);
            size = formatMegabytes(result.bytesOut) + L" MB, " + buffer + L"% of the original";
        }
        text = L"Packed " + formatCount(result.files, L"file", L"files") + L" into " + fileNameOf(result.archive) +
               L" (" + size + L") \u2014 Verified: identical.";
    }
    text += L"  (" + formatSeconds(result.seconds) + L" s)";
    for (const std::wstring& line : lines) {
        text += L"\r\n" + line;
    }
    return text;
}

std::wstring failureText(const std::wstring& error)
{
    // The order and the wording matter: "Stopped." must match exactly, while "is damaged" may
    // stand anywhere in the error, such as after a file name. Errors that match neither are shown
    // unchanged, so rewording an error at its source also changes what appears here.
    if (error == L"Stopped.") {
        return L"Stopped. Nothing was written.";
    }
    if (error.empty()) {
        return L"Something went wrong. Nothing was written.";
    }
    if (error.find(L"is damaged") != std::wstring::npos) {
        return L"This download is damaged \u2014 please download it again.";
    }
    return error;
}

std::wstring estimateText(const EstimateResult& estimate)
{
    if (!estimate.ok) {
        return {};
    }
    return formatModeLine(estimate, PackMode::Normal) + L"\r\n" + formatModeLine(estimate, PackMode::Best) + L"\r\n" +
           L"(Estimates for this PC. Players unpack: Best's unpack time is what they wait for.)";
}

std::wstring withArchiveExtension(const std::wstring& path)
{
    // ".rkarc" has 6 characters, and the length check keeps the subtraction from wrapping on
    // shorter paths. "A.RKARC" is returned as it is; "a.zip" becomes "a.zip.rkarc".
    if (path.size() >= 6 && toLowerCopy(path.substr(path.size() - 6)) == L".rkarc") {
        return path;
    }
    return path + L".rkarc";
}

} // namespace dova
