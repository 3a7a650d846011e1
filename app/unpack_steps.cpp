/*
 * Unpacks an archive through the engine and reports the outcome in a JobResult. Each way in checks
 * the archive, settles the output folder, announces the job and calls the engine with a
 * LastLineLog around the caller's log, whose last line becomes the failure text. Output in a
 * freshly named folder may then be moved by hoistSingleFolder, so the totals are taken from the
 * folder which that returns.
 */
#include "app/unpack_steps.h"

#include "app/engine_entries.h"
#include "app/last_line_log.h"
#include "app/path_tools.h"
#include "app/stopwatch.h"
#include "util/file_system.h"
#include "util/paths.h"

#include <vector>

namespace dova {

namespace {

// The totals are counted in the finished folder, not taken from the engine. Assigning a fresh
// JobResult clears fields left from earlier use. The time is read last, so it includes the hoist
// and the count.
void fillSuccess(JobResult& result, const std::wstring& finalFolder, const Stopwatch& stopwatch)
{
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    countFilesAndBytes(finalFolder, files, bytes);
    result = JobResult{};
    result.ok = true;
    result.folder = displayPath(finalFolder);
    result.files = files;
    result.bytesIn = bytes;
    result.seconds = stopwatch.seconds();
}

} // namespace

void unpackIntoFolder(JobResult& result, const std::wstring& archivePath, const std::wstring& parentFolder, Log& log,
                      const AnnounceCallback& announce)
{
    Stopwatch stopwatch;
    LastLineLog lastLine(log);
    std::wstring longArchive = toLongPath(archivePath);
    if (!isExistingFile(longArchive)) {
        result = failureResult(L"Cannot find the archive " + displayPath(archivePath));
        return;
    }
    std::wstring dir;
    std::wstring name;
    splitPath(displayPath(longArchive), dir, name);
    if (!parentFolder.empty()) {
        dir = trimTrailingSeparators(parentFolder);
        if (!isExistingFolder(dir)) {
            result = failureResult(L"Cannot find the folder " + displayPath(dir));
            return;
        }
    }
    // Cuts the last six characters, the length of ".rkarc", without looking at them: "tour.rkarc"
    // gives "tour". A shorter name is kept whole.
    std::wstring base = name.size() >= 6 ? name.substr(0, name.size() - 6) : name;
    if (base.empty()) {
        // An archive named just ".rkarc": named as a default archive is.
        base = L"archive";
    }
    std::wstring longDir = toLongPath(dir);
    std::wstring output;
    if (!findFreeName(longDir, base, L"", kUnpackPartialSuffix, output)) {
        result = failureResult(L"Could not find a free output folder name (tried up to \"" + base + L" (999)\").");
        return;
    }
    if (announce) {
        announce(L"Unpacking " + name + L" ...");
    }
    // The output name is a new one and replaces no folder, so there is no folder access to hand
    // over.
    if (engineEntries().unpack(longArchive, output, lastLine, nullptr) != UnpackResult::Ok) {
        result = failureResult(lastLine.lastLine());
        return;
    }
    fillSuccess(result, hoistSingleFolder(longDir, output), stopwatch);
}

void unpackNextToArchive(JobResult& result, const std::wstring& archivePath, Log& log,
                         const AnnounceCallback& announce)
{
    unpackIntoFolder(result, archivePath, std::wstring(), log, announce);
}

void unpackExactly(JobResult& result, const std::wstring& archivePath, const std::wstring& outputFolder, Log& log,
                   const AnnounceCallback& announce)
{
    Stopwatch stopwatch;
    LastLineLog lastLine(log);
    FileSystem& fs = fileSystem();
    std::wstring longArchive = toLongPath(archivePath);
    std::wstring out = toLongPath(trimTrailingSeparators(outputFolder));
    if (!isExistingFile(longArchive)) {
        result = failureResult(L"Cannot find the archive " + displayPath(archivePath));
        return;
    }
    // Becomes true only once the existing folder's access has been read and the folder removed.
    // From then on a failure has to put the folder back.
    bool removedEmpty = false;
    FolderAccess access;
    PathAttributes attributes = fs.attributes(out);
    if (attributes.exists) {
        if (!attributes.isFolder) {
            result = failureResult(L"The output path exists and is not a folder: " + displayPath(out));
            return;
        }
        std::vector<FolderItem> items;
        if (!fs.listFolder(out, items)) {
            result = failureResult(L"Cannot use the output folder " + displayPath(out));
            return;
        }
        if (!items.empty()) {
            result = failureResult(L"The output folder already exists and is not empty: " + displayPath(out));
            return;
        }
        // The engine refuses an existing folder; the one that replaces it
        // gets its permissions.
        if (!fs.readFolderAccess(out, access) || !fs.removeEmptyFolder(out)) {
            result = failureResult(L"Cannot use the output folder " + displayPath(out));
            return;
        }
        removedEmpty = true;
    }
    if (announce) {
        announce(L"Unpacking " + displayPath(longArchive) + L" ...");
    }
    if (engineEntries().unpack(longArchive, out, lastLine, removedEmpty ? &access : nullptr) != UnpackResult::Ok) {
        // Recreates the empty folder that was there before, with its permissions. Whether or not
        // this works, the result reports the engine's failure.
        if (removedEmpty && fs.createFolder(out)) {
            fs.applyFolderAccess(out, access);
        }
        result = failureResult(lastLine.lastLine());
        return;
    }
    fillSuccess(result, out, stopwatch);
}

// Works by renames alone. The output is first set aside under ".hoist", which frees its own name
// for the inner folder: "tour" holding only "tour" becomes "tour.hoist", then "tour.hoist\tour"
// moves up as "tour" and the empty shell is removed. If the inner folder cannot be moved, the
// shell is renamed back.
std::wstring hoistSingleFolder(const std::wstring& parent, const std::wstring& folder)
{
    FileSystem& fs = fileSystem();
    std::vector<FolderItem> items;
    // A failed listing, an empty folder, a lone file or several entries leave the output where it
    // is.
    if (!fs.listFolder(toLongPath(folder), items) || items.size() != 1 || items.front().kind != ItemKind::Folder) {
        return folder;
    }
    const std::wstring& name = items.front().name;
    std::wstring shell = folder + L".hoist";
    // A ".hoist" folder that is already there is not touched; the hoist is skipped instead.
    if (fs.attributes(toLongPath(shell)).exists || !fs.renameNoReplace(toLongPath(folder), toLongPath(shell))) {
        return folder;
    }
    std::wstring found;
    if (findFreeName(parent, name, L"", kUnpackPartialSuffix, found) &&
        fs.renameNoReplace(toLongPath(childPath(shell, name)), toLongPath(found))) {
        fs.removeEmptyFolder(toLongPath(shell));
        return found;
    }
    fs.renameNoReplace(toLongPath(shell), toLongPath(folder));
    return folder;
}

} // namespace dova
