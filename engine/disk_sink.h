#pragma once

#include "engine/sink.h"
#include "util/log.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dova {

class DiskFile;

// Writes entries under an output root, which it creates once. Folders it
// created are remembered by the case-folded form of their full path, so that
// names differing only in letter case land in one folder on every disk, and a
// name that meets something this sink did not create is a collision.
//
// Files are created and written in order on the caller's thread; pushing
// each one to the disk and closing it is handed to a few worker threads,
// since those flushes are slow one after another but overlap well. A failed
// flush is therefore reported by a later file() or by settle().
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

private:
    struct PendingFile {
        std::unique_ptr<DiskFile> file;
        std::string name;
        std::uint64_t order = 0;
    };

    void handOff(std::unique_ptr<DiskFile> file, const std::string& name);
    void runWorker();
    bool reportFlushFailure();
    bool createParents(const std::string& name, bool includeLast, std::wstring& parent);
    bool writeFile(const std::string& name, const std::wstring& path, const std::uint8_t* data, std::uint64_t length);
    bool reportCollision(const std::string& name);

    std::wstring root_;
    std::wstring longRoot_;
    Log* log_;
    bool rootCreated_ = false;
    // Case-folded full path -> the path as this sink created it.
    std::unordered_map<std::wstring, std::wstring> createdFolders_;
    std::unordered_set<std::wstring> createdFiles_;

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
