/*
 * Unpacks an archive into a folder with a partial name and renames it only when everything has
 * succeeded, so the output name never shows a half-finished result. unpackInto runs the steps in
 * order: check both names, read, write through the sink, settle, rename. On failure the partial
 * folder is removed, but only if the sink created it.
 */
#include "engine/archive_reader.h"
#include "engine/disk_sink.h"
#include "engine/dova.h"
#include "engine/folder_tree.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/stop.h"

namespace dova {

namespace {

UnpackResult unpackInto(const std::wstring& archivePath, const std::wstring& outputFolder, const std::wstring& partial,
               Log& log, DiskSink& sink)
{
    if (pathExists(outputFolder)) {
        // The comma operator logs first, drops the false and returns Failed.
        return failWith(log, L"The output folder already exists: " + displayPath(outputFolder)), UnpackResult::Failed;
    }
    if (pathExists(partial)) {
        return failWith(log, L"A leftover folder is in the way: " + displayPath(partial)), UnpackResult::Failed;
    }
    bool ok = false;
    {
        // The archive's bytes are freed at the end of this block, before the files are waited for.
        Bytes archive;
        if (!readWholeFile(toLongPath(archivePath), archive)) {
            return failWith(log, L"Cannot read the archive " + displayPath(archivePath)), UnpackResult::Failed;
        }
        ok = readArchive(archive, log, sink, ReadMode::Unpack);
    }
    // Every file must be on the disk before the folder gets its name; after
    // a refusal that has its own line, the open files are only waited for.
    if (ok) {
        ok = sink.settle();
    } else {
        sink.drain();
    }
    // A last look for a stop before the folder gets its final name.
    if (ok && log.cancelled()) {
        ok = failWith(log, L"Stopped.");
    }
    // An archive without entries still gives an empty folder.
    ok = ok && sink.ensureRoot();
    if (ok && !fileSystem().renameNoReplace(toLongPath(partial), toLongPath(outputFolder))) {
        ok = failWith(log, L"Cannot rename the finished folder to " + displayPath(outputFolder));
    }
    if (!ok && sink.rootCreated()) {
        removeFolderTree(partial);
    }
    return ok ? UnpackResult::Ok : UnpackResult::Failed;
}

} // namespace

UnpackResult unpackArchive(const std::wstring& archivePath, const std::wstring& outputFolder, Log& log)
{
    SafeLog safeLog(log);
    CancelCheckScope cancelCheck(log);
    const std::wstring partial = outputFolder + kUnpackPartialSuffix;
    // Declared outside the try so that the handler can still ask it what was created.
    DiskSink sink(partial, safeLog);
    try {
        return unpackInto(archivePath, outputFolder, partial, safeLog, sink);
    } catch (...) {
        try {
            safeLog.line(log.cancelled() ? L"Stopped."
                                         : L"Out of memory or an unexpected error while unpacking. Nothing was left behind.");
            if (sink.rootCreated()) {
                // Pending files are waited for first, as a file still being written could get in
                // the way of the removal.
                sink.drain();
                removeFolderTree(partial);
            }
        } catch (...) {
        }
        return UnpackResult::Failed;
    }
}

} // namespace dova
