#pragma once

#include "engine/sink.h"
#include "util/file_system.h"
#include "util/log.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace dova {

// Writes entries under an output root, which it creates once. Everything is
// created relative to folders this sink made and holds (an OutputTree), so a
// link swapped into the half-written tree cannot redirect it. Folders and
// files it made are remembered by their parent and the case-folded form of
// their name, so that names differing only in letter case land in one folder
// on every disk, a name that meets something this sink did not create is a
// collision, and each entry costs time in proportion to its own name.
//
// Files are created and written in order on the caller's thread. Where the
// platform needs each file flushed on its own, flushing and closing are
// handed to a few worker threads, since those flushes are slow one after
// another but overlap well; a failed flush is then reported by a later
// file() or by settle(). Elsewhere finish() puts everything on the disk at
// once.
class DiskSink : public Sink {
public:
    DiskSink(const std::wstring& root, Log& log);
    ~DiskSink() override;
    DiskSink(const DiskSink&) = delete;
    DiskSink& operator=(const DiskSink&) = delete;

    bool ensureRoot();
    bool rootCreated() const { return rootCreated_; }
    bool folder(const std::string& name) override;
    bool file(const std::string& name, const std::uint8_t* data, std::uint64_t length) override;
    // Long-form root + separator + the name with "/" as the platform separator.
    std::wstring fullPath(const std::string& name) const;
    // Waits until every written file is flushed and closed. False, with the
    // line of the first file (in write order) that failed, when one did;
    // a failure already reported by file() is not written again.
    bool settle();
    // Waits like settle() but reports nothing: for the clean-up after a
    // failure that has its own line (no file may stay open while its folder
    // is removed).
    void drain();
    // After settle(): puts every file on the disk, gives the root its final
    // permissions (access when given) and lets go of the tree, so that the
    // root can be renamed. False with a line.
    bool finish(const FolderAccess* access);
    // Removes the root with everything in it, and the folders above it that
    // ensureRoot() created. Reports nothing.
    void removeAll();

private:
    struct PendingFile {
        std::unique_ptr<DiskFile> file;
        std::string name;
        std::uint64_t order = 0;
    };
    // A folder or file this sink made.
    struct Made {
        std::uint32_t folderId = 0;  // folders: the tree's id
        bool isFolder = false;
    };

    void handOff(std::unique_ptr<DiskFile> file, const std::string& name);
    void runWorker();
    bool reportFlushFailure();
    bool createParents(const std::string& name, bool includeLast, std::uint32_t& parent);
    bool writeFile(const std::string& name, std::uint32_t parent, const std::string& base, const std::uint8_t* data,
                   std::uint64_t length);
    bool reportCollision(const std::string& name);

    std::wstring root_;
    std::wstring longRoot_;
    Log* log_;
    bool rootCreated_ = false;
    std::unique_ptr<OutputTree> tree_;
    // The folders above the root that ensureRoot() created, outermost first.
    std::vector<std::wstring> createdParents_;
    // Parent id and the case-folded name (UTF-8) -> what was made there.
    std::unordered_map<std::string, Made> made_;
    // The folder reached last (a stored-name prefix) and its id.
    std::string lastFolder_;
    std::uint32_t lastFolderId_ = 0;
    bool lastFolderValid_ = false;
    // Bytes written since the tree last started a flush.
    std::uint64_t unflushed_ = 0;

    // The flush pool, started at the first file; guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable workDone_;
    std::deque<PendingFile> queue_;
    std::size_t busy_ = 0;
    std::uint64_t handedOff_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::uint64_t failedOrder_ = 0;
    std::string failedName_;
    bool failureReported_ = false;  // only touched by the caller's thread
    std::vector<std::thread> workers_;
};

} // namespace dova
