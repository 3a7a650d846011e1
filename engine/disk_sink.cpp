#include "engine/disk_sink.h"

#include "engine/display_name.h"
#include "engine/folder_tree.h"
#include "util/file_system.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/utf.h"

#include <algorithm>
#include <string_view>

namespace dova {

namespace {

constexpr std::uint64_t kWritePiece = 16777216;  // 16 MiB
// Written bytes after which the disk is asked to start taking them, so that
// the sync at the end has less left to wait for.
constexpr std::uint64_t kEarlyFlushBytes = 16777216;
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
    std::wstring parent = parentFolder(longRoot_);
    bool ok = !parent.empty();
    if (ok && parent.size() > 1) {
        ok = createFolderChain(parent, &createdParents_);
    }
    if (ok) {
        tree_ = fileSystem().createOutputTree(longRoot_);
        ok = tree_ != nullptr;
    }
    if (!ok) {
        removeCreatedFolders(createdParents_);
        return failWith(*log_, L"Cannot create the output folder.");
    }
    rootCreated_ = true;
    return true;
}

namespace {

// The key of an item: its parent's id, then its case-folded name as UTF-8
// (a quarter of the wide form on Linux).
std::string madeKey(std::uint32_t parent, std::string_view component)
{
    std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
    key += caseFoldUtf8(component);
    return key;
}

} // namespace

bool DiskSink::createParents(const std::string& name, bool includeLast, std::uint32_t& parent)
{
    // Each component is looked up under the folder its parent actually is,
    // so "A/x" and "a/y" share one folder as they would on Windows, and no
    // prefix is formed or folded twice. Entries usually come folder by
    // folder: the walk starts below the folder reached last when this name
    // goes through it.
    std::size_t slash = name.rfind('/');
    std::size_t end = includeLast ? name.size() : (slash == std::string::npos ? 0 : slash);
    std::string_view folderPart(name.data(), end);
    parent = 0;
    std::size_t from = 0;
    if (lastFolderValid_ && folderPart.substr(0, lastFolder_.size()) == lastFolder_ &&
        (folderPart.size() == lastFolder_.size() || folderPart[lastFolder_.size()] == '/')) {
        parent = lastFolderId_;
        from = lastFolder_.size() + 1;
    }
    lastFolderValid_ = false;
    while (from <= end && end != 0) {
        std::size_t at = std::min(name.find('/', from), end);
        std::string_view component(name.data() + from, at - from);
        std::string key = madeKey(parent, component);
        auto found = made_.find(key);
        if (found != made_.end()) {
            if (!found->second.isFolder) {
                return reportCollision(name);
            }
            parent = found->second.folderId;
        } else {
            std::uint32_t id = 0;
            switch (tree_->createFolder(parent, utf8ToWide(std::string(component)), id)) {
            case CreateOutcome::Created:
                break;
            case CreateOutcome::Exists:
                return reportCollision(name);
            case CreateOutcome::Failed:
                return failWith(*log_, L"Cannot create folder " + displayName(name));
            }
            made_.emplace(std::move(key), Made{id, true});
            parent = id;
        }
        from = at + 1;
    }
    lastFolder_.assign(folderPart);
    lastFolderId_ = parent;
    lastFolderValid_ = true;
    return true;
}

bool DiskSink::folder(const std::string& name)
{
    std::uint32_t parent = 0;
    return ensureRoot() && createParents(name, true, parent);
}

bool DiskSink::file(const std::string& name, const std::uint8_t* data, std::uint64_t length)
{
    if (!reportFlushFailure()) {
        return false;
    }
    std::uint32_t parent = 0;
    if (!ensureRoot() || !createParents(name, false, parent)) {
        return false;
    }
    std::size_t slash = name.rfind('/');
    std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string key = madeKey(parent, base);
    if (made_.count(key) != 0) {
        return reportCollision(name);
    }
    if (!writeFile(name, parent, base, data, length)) {
        return false;
    }
    made_.emplace(std::move(key), Made{0, false});
    return true;
}

bool DiskSink::writeFile(const std::string& name, std::uint32_t parent, const std::string& base,
                         const std::uint8_t* data, std::uint64_t length)
{
    std::unique_ptr<DiskFile> out;
    switch (tree_->createFile(parent, utf8ToWide(base), out)) {
    case CreateOutcome::Created:
        break;
    case CreateOutcome::Exists:
        // Whatever is there, it is a second name for this file.
        return reportCollision(name);
    case CreateOutcome::Failed:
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
    if (!tree_->flushesEachFile()) {
        // The bytes are in the system's cache; finish() puts them on the disk.
        if (!out->close()) {
            return failWith(*log_, writeFailure(name));
        }
        unflushed_ += length;
        if (unflushed_ >= kEarlyFlushBytes) {
            unflushed_ = 0;
            tree_->startFlush();
        }
        return true;
    }
    // Flushing and closing happen on a worker.
    handOff(std::move(out), name);
    return true;
}

bool DiskSink::finish(const FolderAccess* access)
{
    if (!tree_ || !tree_->finish(access)) {
        return failWith(*log_, L"Cannot put the unpacked files on the disk (disk full or access denied?).");
    }
    return true;
}

void DiskSink::removeAll()
{
    if (tree_) {
        tree_->release();
    }
    if (rootCreated_) {
        removeFolderTree(root_);
    }
    removeCreatedFolders(createdParents_);
}

bool DiskSink::reportCollision(const std::string& name)
{
    return failWith(*log_, L"The archive is damaged: two of its names are the same file on this disk (" +
                               displayName(name) + L"). Nothing was written.");
}

} // namespace dova
