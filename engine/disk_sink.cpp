#include "engine/disk_sink.h"

#include "engine/display_name.h"
#include "engine/folder_tree.h"
#include "util/file_system.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/utf.h"

#include <algorithm>

namespace dova {

namespace {

constexpr std::uint64_t kWritePiece = 16777216;  // 16 MiB
// Flushes in flight: a few overlap well in the file system's journal.
constexpr unsigned kMaxFlushWorkers = 4;
// Written files waiting for a worker; bounds the open handles.
constexpr std::size_t kMaxQueuedFiles = 64;

unsigned flushWorkerCount()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxFlushWorkers);
}

std::wstring writeFailure(const std::string& name)
{
    return L"Cannot write " + displayName(name) + L" (disk full or access denied?).";
}

std::wstring withSeparators(const std::string& name)
{
    std::wstring wide = utf8ToWide(name);
    std::replace(wide.begin(), wide.end(), L'/', pathSeparator());
    return wide;
}

} // namespace

DiskSink::DiskSink(const std::wstring& root, Log& log) : root_(root), longRoot_(toLongPath(root)), log_(&log) {}

DiskSink::~DiskSink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void DiskSink::drain()
{
    std::unique_lock<std::mutex> lock(mutex_);
    workDone_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

bool DiskSink::settle()
{
    drain();
    return reportFlushFailure();
}

bool DiskSink::reportFlushFailure()
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failed_) {
            return true;
        }
        name = failedName_;
    }
    if (failureReported_) {
        return false;
    }
    failureReported_ = true;
    return failWith(*log_, writeFailure(name));
}

void DiskSink::handOff(std::unique_ptr<DiskFile> file, const std::string& name)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (workers_.empty()) {
        unsigned count = flushWorkerCount();
        for (unsigned i = 0; i < count; ++i) {
            workers_.emplace_back([this] { runWorker(); });
        }
    }
    workDone_.wait(lock, [this] { return queue_.size() < kMaxQueuedFiles; });
    queue_.push_back(PendingFile{std::move(file), name, handedOff_++});
    lock.unlock();
    workReady_.notify_one();
}

void DiskSink::runWorker()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and nothing is left to flush
        }
        PendingFile pending = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        workDone_.notify_all();  // room in the queue
        bool ok = pending.file->flush();
        ok = pending.file->close() && ok;
        pending.file.reset();
        lock.lock();
        if (!ok && (!failed_ || pending.order < failedOrder_)) {
            failed_ = true;
            failedOrder_ = pending.order;
            failedName_ = std::move(pending.name);
        }
        --busy_;
        workDone_.notify_all();
    }
}

std::wstring DiskSink::fullPath(const std::string& name) const
{
    return longRoot_ + pathSeparator() + withSeparators(name);
}

bool DiskSink::ensureRoot()
{
    if (rootCreated_) {
        return true;
    }
    std::size_t last = longRoot_.rfind(pathSeparator());
    bool ok = last != std::wstring::npos;
    if (ok && last > 0) {
        std::wstring parent = longRoot_.substr(0, last);
        if (parent.back() == L':') {
            parent += pathSeparator();  // a drive: its root folder
        }
        ok = createFolderChain(parent);
    }
    ok = ok && fileSystem().createFolder(longRoot_);
    if (!ok) {
        return failWith(*log_, L"Cannot create the output folder.");
    }
    createdFolders_[caseFoldKey(longRoot_)] = longRoot_;
    rootCreated_ = true;
    return true;
}

bool DiskSink::createParents(const std::string& name, bool includeLast, std::wstring& parent)
{
    // Each level is formed from the path its parent was actually created
    // under, so "A/x" and "a/y" share one folder as they would on Windows.
    std::wstring relative = withSeparators(name);
    parent = longRoot_;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = relative.find(pathSeparator(), from);
        if (at == std::wstring::npos && !includeLast) {
            return true;
        }
        std::size_t end = at == std::wstring::npos ? relative.size() : at;
        std::wstring path = parent + pathSeparator() + relative.substr(from, end - from);
        std::wstring key = caseFoldKey(path);
        auto found = createdFolders_.find(key);
        if (found != createdFolders_.end()) {
            parent = found->second;
        } else {
            if (createdFiles_.count(key) != 0) {
                return reportCollision(name);
            }
            if (!fileSystem().createFolder(path)) {
                if (fileSystem().attributes(path).exists) {
                    return reportCollision(name);
                }
                return failWith(*log_, L"Cannot create folder " + displayName(name));
            }
            createdFolders_.emplace(key, path);
            parent = path;
        }
        if (at == std::wstring::npos) {
            return true;
        }
        from = at + 1;
    }
}

bool DiskSink::folder(const std::string& name)
{
    std::wstring parent;
    return ensureRoot() && createParents(name, true, parent);
}

bool DiskSink::file(const std::string& name, const std::uint8_t* data, std::uint64_t length)
{
    if (!reportFlushFailure()) {
        return false;
    }
    std::wstring parent;
    if (!ensureRoot() || !createParents(name, false, parent)) {
        return false;
    }
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    std::wstring path = parent + pathSeparator() + utf8ToWide(base);
    std::wstring key = caseFoldKey(path);
    if (createdFolders_.count(key) != 0 || createdFiles_.count(key) != 0) {
        return reportCollision(name);
    }
    if (!writeFile(name, path, data, length)) {
        return false;
    }
    createdFiles_.insert(key);
    return true;
}

bool DiskSink::writeFile(const std::string& name, const std::wstring& path, const std::uint8_t* data,
                         std::uint64_t length)
{
    FileSystem& fs = fileSystem();
    std::unique_ptr<DiskFile> out = fs.createExclusive(path);
    if (!out) {
        // Windows may answer "access denied" where a folder of that name
        // exists; whatever is there, it is a second name for this file.
        if (fs.attributes(path).exists) {
            return reportCollision(name);
        }
        return failWith(*log_, writeFailure(name));
    }
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < length;) {
        std::uint64_t piece = std::min(kWritePiece, length - done);
        ok = out->write(data + done, static_cast<std::size_t>(piece));
        done += piece;
    }
    if (!ok) {
        out->close();
        return failWith(*log_, writeFailure(name));
    }
    // The bytes are in the system's cache now; flushing and closing happen
    // on a worker.
    handOff(std::move(out), name);
    return true;
}

bool DiskSink::reportCollision(const std::string& name)
{
    return failWith(*log_, L"The archive is damaged: two of its names are the same file on this disk (" +
                               displayName(name) + L"). Nothing was written.");
}

} // namespace dova
