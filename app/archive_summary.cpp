/*
 * Reads the first 36 bytes of an archive and turns two of them into a sentence or two for the
 * user. Anything that does not look like a header gives empty text, so a caller needs no separate
 * error path.
 */
#include "app/archive_summary.h"

#include "util/file_system.h"
#include "util/paths.h"

#include <cstring>

namespace dova {

namespace {

constexpr std::size_t kHeaderBytes = 36;

} // namespace

std::wstring summaryOfHeader(const unsigned char* bytes, std::size_t length)
{
    if (length < kHeaderBytes || std::memcmp(bytes, "VARIDIRI", 8) != 0) {
        return {};
    }
    unsigned coderClass = bytes[10];
    if (coderClass != 1 && coderClass != 2) {
        return {};
    }
    std::wstring text = std::wstring(L"Packed with ") + (coderClass == 2 ? L"Best" : L"Normal") + L".";
    unsigned timeClass = bytes[11];
    if (timeClass == 255) {
        text += L" Unpacking can take 21 minutes or more on an average PC.";
    } else if (timeClass != 0) {
        // Steps of 5 seconds: 11 gives "55 seconds"; 13 gives 65 seconds, which rounds up to 2
        // min. 0 adds no time sentence.
        unsigned seconds = 5 * timeClass;
        if (seconds >= 60) {
            text += L" Unpacking takes up to about " + std::to_wstring((seconds + 59) / 60) + L" min on an average PC.";
        } else {
            text += L" Unpacking takes up to about " + std::to_wstring(seconds) + L" seconds on an average PC.";
        }
    }
    return text;
}

std::wstring archiveSummary(const std::wstring& archivePath)
{
    std::unique_ptr<DiskFile> file = fileSystem().openRead(toLongPath(archivePath));
    if (!file) {
        return {};
    }
    unsigned char header[kHeaderBytes];
    std::size_t got = 0;
    if (!file->read(header, kHeaderBytes, got)) {
        return {};
    }
    // Passes on the count really read, so a short file fails the length check.
    return summaryOfHeader(header, got);
}

} // namespace dova
