/*
 * Decides whether dropped paths mean packing or unpacking, picks or checks the archive's path, and
 * runs the engine. packNextToInputs takes a free name beside the first input, while
 * packToChosenPath first refuses targets that clash with the inputs; both end in packToPath, which
 * does the work and fills the JobResult. Paths go to file calls in long form and to messages and
 * results in display form.
 */
#include "app/pack_steps.h"

#include "app/engine_entries.h"
#include "app/last_line_log.h"
#include "app/lower_case.h"
#include "app/path_tools.h"
#include "app/platform_paths.h"
#include "app/stopwatch.h"
#include "util/file_system.h"
#include "util/paths.h"

namespace dova {

namespace {

// The form handed to the engine: full and absolute, but without the long-path
// prefix, so that the engine's messages quote what a user can read. The
// engine turns it into the long form whenever it opens it.
std::vector<std::wstring> engineInputs(const std::vector<std::wstring>& inputs)
{
    std::vector<std::wstring> out;
    out.reserve(inputs.size());
    for (const std::wstring& input : inputs) {
        out.push_back(displayPath(toLongPath(trimTrailingSeparators(input))));
    }
    return out;
}

} // namespace

std::wstring normalizeInputPath(const std::wstring& path)
{
    std::wstring stripped = stripTrailingQuotes(path);
    std::wstring longName;
    // An empty string is not looked up and comes back empty.
    if (!stripped.empty() && longPathName(toLongPath(stripped), longName)) {
        return longName;
    }
    return stripped;
}

bool namesArchive(const std::wstring& path)
{
    std::wstring trimmed = trimTrailingSeparators(path);
    // The length check keeps substr's start from wrapping below zero. A name that is just ".rkarc"
    // also counts.
    return trimmed.size() >= 6 && toLowerCopy(trimmed.substr(trimmed.size() - 6)) == L".rkarc";
}

int classifyInputs(const std::vector<std::wstring>& paths, std::wstring& message)
{
    std::size_t archives = 0;
    for (const std::wstring& path : paths) {
        if (namesArchive(path)) {
            ++archives;
        }
    }
    if (archives == 0) {
        return 1;
    }
    // Two archives, or one archive beside other paths, fall through to the mixed case.
    if (archives == 1 && paths.size() == 1) {
        return 0;
    }
    message = L"Drop one .rkarc to unpack, or files/folders to pack \u2014 not both.";
    return 2;
}

// Inputs and target must go through this same function before they are compared. An existing path
// is replaced by its long name, so a short name and its long one give the same key.
std::wstring canonicalPathKey(const std::wstring& path)
{
    std::wstring p = displayPath(toLongPath(trimTrailingSeparators(path)));
    std::wstring existing;
    if (longPathOfExisting(p, existing)) {
        p = existing;
    } else {
        // An archive about to be written usually does not exist yet, so its parent is resolved
        // instead and the name is appended as given. If the parent is missing too, the text stays
        // as it was.
        std::wstring parent;
        std::wstring name;
        splitPath(p, parent, name);
        if (longPathOfExisting(parent, existing)) {
            p = childPath(trimTrailingSeparators(existing), name);
        }
    }
    return toLowerCopy(trimTrailingSeparators(p));
}

bool defaultArchiveName(const std::vector<std::wstring>& inputs, std::wstring& parent, std::wstring& archivePath,
                        std::wstring& error)
{
    if (inputs.empty()) {
        error = L"Nothing to pack.";
        return false;
    }
    std::wstring first = trimTrailingSeparators(inputs.front());
    std::wstring folder;
    std::wstring name;
    splitPath(displayPath(toLongPath(first)), folder, name);
    std::wstring base = name;
    // Only a file loses its extension; a folder called "v1.2" keeps its full name.
    if (isExistingFile(first)) {
        if (name.empty()) {
            base = L"archive";
        } else {
            std::size_t dot = name.rfind(L'.');
            // Only the last extension goes, so "a.tar.gz" gives "a.tar". A leading dot is not an
            // extension: ".profile" stays whole.
            if (dot != std::wstring::npos && dot > 0) {
                base = name.substr(0, dot);
            }
        }
    }
    // A drive such as "C:" has no name that could be used for a file.
    if (base.empty() || base.back() == L':') {
        base = L"archive";
    }
    parent = folder;
    // The engine's temporary suffix is the guard, so a name whose temporary file is still present
    // is passed over as well.
    if (findFreeName(toLongPath(folder), base, L".rkarc", kPackTempSuffix, archivePath)) {
        return true;
    }
    error = L"Could not find a free archive name (tried up to \"" + base + L" (999).rkarc\").";
    return false;
}

std::wstring defaultArchivePath(const std::vector<std::wstring>& inputs)
{
    std::wstring parent;
    std::wstring archivePath;
    std::wstring error;
    if (inputs.empty() || !defaultArchiveName(inputs, parent, archivePath, error)) {
        return {};
    }
    return displayPath(archivePath);
}

void packToPath(JobResult& result, const std::vector<std::wstring>& inputs, const std::wstring& archivePath,
                const std::wstring& parentFolder, PackMode mode, Log& log, const AnnounceCallback& announce,
                bool replace)
{
    // Started before the count below, so the reported seconds include the time spent counting.
    Stopwatch stopwatch;
    // The engine logs through this wrapper, which still holds the last line when pack fails.
    LastLineLog lastLine(log);
    std::uint64_t files = 0;
    std::uint64_t bytesIn = 0;
    // Counted before packing, so the totals describe the inputs as they were found and an archive
    // written among them is not included.
    for (const std::wstring& input : inputs) {
        countFilesAndBytes(input, files, bytesIn);
    }
    if (announce) {
        announce(L"Packing (" + std::wstring(mode == PackMode::Best ? L"best" : L"normal") + L") to " + displayPath(archivePath) +
                 L" ...");
    }
    std::wstring target = archivePath;
    bool temporary = false;
    // Without an existing archive the engine writes straight to archivePath, and no swap is needed
    // at the end.
    if (replace && pathExists(archivePath)) {
        std::wstring folder;
        std::wstring name;
        splitPath(displayPath(archivePath), folder, name);
        // The extension is passed empty, so numbers come after ".new": "a.rkarc.new", then
        // "a.rkarc.new (2)". The file sits in the archive's own folder, which makes the final step
        // a move within that folder.
        if (!findFreeName(toLongPath(folder), name + L".new", L"", kPackTempSuffix, target)) {
            result = failureResult(L"Could not find a free temporary name next to " + displayPath(archivePath));
            return;
        }
        temporary = true;
    }
    // On failure the old archive has not been touched, because target is a different path whenever
    // one existed.
    if (engineEntries().pack(inputs, target, mode, lastLine) != PackResult::Ok) {
        result = failureResult(lastLine.lastLine());
        return;
    }
    if (temporary && !replaceFile(toLongPath(target), toLongPath(archivePath))) {
        // The new archive is complete here but cannot take its place, so it is deleted instead of
        // being left under its temporary name.
        fileSystem().deleteFile(toLongPath(target));
        result = failureResult(L"Cannot replace the existing archive " + displayPath(archivePath) +
                               L" - it was left untouched.");
        return;
    }
    std::uint64_t bytesOut = 0;
    // An unreadable size is reported as 0; the pack itself has succeeded and stays a success.
    if (!fileSizeOf(toLongPath(archivePath), bytesOut)) {
        bytesOut = 0;
    }
    result = JobResult{};
    result.ok = true;
    result.folder = parentFolder;
    result.archive = displayPath(archivePath);
    result.files = files;
    result.bytesIn = bytesIn;
    result.bytesOut = bytesOut;
    result.seconds = stopwatch.seconds();
}

void packNextToInputs(JobResult& result, const std::vector<std::wstring>& inputs, PackMode mode, Log& log,
                      const AnnounceCallback& announce)
{
    std::wstring parent;
    std::wstring archivePath;
    std::wstring error;
    if (!defaultArchiveName(inputs, parent, archivePath, error)) {
        result = failureResult(error);
        return;
    }
    // The name was just found free, so nothing has to be replaced. Inputs are passed in the
    // engine's form, while archivePath is already long.
    packToPath(result, engineInputs(inputs), archivePath, parent, mode, log, announce, false);
}

std::wstring chosenArchiveProblem(const std::wstring& archivePath)
{
    // A folder would only be refused at the final move, after all the work.
    if (isExistingFolder(toLongPath(trimTrailingSeparators(archivePath)))) {
        return L"The archive cannot be saved as a folder. Choose another name. Nothing was written.";
    }
    return {};
}

// All checks run before packToPath, so a refusal costs no packing time and leaves the disk
// unchanged. An existing archive at the chosen path is replaced.
void packToChosenPath(JobResult& result, const std::vector<std::wstring>& inputs, const std::wstring& archivePath,
                      PackMode mode, Log& log, const AnnounceCallback& announce)
{
    if (inputs.empty() || archivePath.empty()) {
        result = failureResult(L"Nothing to pack.");
        return;
    }
    std::wstring key = canonicalPathKey(archivePath);
    for (const std::wstring& input : inputs) {
        std::wstring k = canonicalPathKey(input);
        if (k == key) {
            result = failureResult(
                L"The archive cannot be saved over one of the files you are packing. Nothing was written.");
            return;
        }
        // An input is a parent of the target when its key is a prefix followed by a separator:
        // "c:\data" matches "c:\data\a.rkarc" but not "c:\data2\a.rkarc". The size test comes
        // first because it keeps key[k.size()] in range.
        if (k.size() < key.size() && key.compare(0, k.size(), k) == 0 && isPathSeparator(key[k.size()])) {
            result = failureResult(L"The archive cannot be saved inside a folder you are packing (" +
                                   displayPath(input) + L"). Choose another place. Nothing was written.");
            return;
        }
    }
    if (std::wstring problem = chosenArchiveProblem(archivePath); !problem.empty()) {
        result = failureResult(problem);
        return;
    }
    std::wstring longArchive = toLongPath(archivePath);
    std::wstring parent;
    std::wstring name;
    splitPath(displayPath(longArchive), parent, name);
    packToPath(result, engineInputs(inputs), longArchive, parent, mode, log, announce, true);
}

} // namespace dova
