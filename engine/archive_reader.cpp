#include "engine/archive_reader.h"

#include "coders/backend.h"
#include "coders/best_budget.h"
#include "coders/img_backend.h"
#include "coders/paq_backend.h"
#include "coders/paq_rates.h"
#include "format/archive_format.h"
#include "engine/coding_scheduler.h"
#include "engine/display_name.h"
#include "engine/record_reader.h"
#include "engine/unpack_memory.h"
#include "engine/unpack_progress.h"
#include "engine/unpack_records.h"
#include "engine/unpack_workers.h"
#include "util/memory_budget.h"
#include "util/names.h"
#include "util/run_threads.h"
#include "util/sha256.h"
#include "util/system_info.h"
#include "util/utf.h"
#include "util/byte_order.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>

namespace dova {

namespace {

const wchar_t* const kMsgNoMemory = L"There is not enough memory to unpack this archive (Best mode needs several "
                                    L"gigabytes free). Close other programs and try again. Nothing was written.";
const wchar_t* const kMsgTooMuchWork =
    L"This archive asks for more Best-mode unpack work than RKFL Dova allows and was refused. Nothing was written.";
const wchar_t* const kMsgTookTooLong = L"Unpacking took too long on this PC and was stopped (it is far slower than "
                                       L"RKFL Dova planned for). Nothing was written.";
const wchar_t* const kMsgNotRebuilt = L"The archive is damaged: a file in it could not be rebuilt. Nothing was written.";
const wchar_t* const kMsgPlanningOom = L"Out of memory while planning the unpack. Nothing was written.";
const wchar_t* const kMsgFileFailed = L"A file failed verification and nothing was written: ";

constexpr std::uint64_t kBatchBytes = 67108864;  // 64 MiB of file bytes and entries per batch
constexpr unsigned kMaxRebuildThreads = 12;
constexpr double kNormalDecodeRate = 25000000.0;  // bytes of LZMA2 output per unit of decode work

// What an entry of a batch holds besides its name and its bytes, so that a
// batch of countless empty files is bounded too.
constexpr std::uint64_t kBatchEntryCost = sizeof(UnpackEntry) + sizeof(RebuildItem) + 64;
// What every entry keeps until the end of the run: its place in the set of
// names seen and the sink's record of what it made.
constexpr std::uint64_t kResidentEntryCost = 256;

// A name already read, kept as its place in the decoded catalog (which lives
// for the whole run) rather than as a copy; compared by its case-folded form.
struct SeenName {
    const char* data;
    std::uint32_t length;
    std::size_t hash;
};

struct SeenNameHash {
    std::size_t operator()(const SeenName& name) const { return name.hash; }
};

struct SeenNameEqual {
    bool operator()(const SeenName& a, const SeenName& b) const
    {
        return caseFoldUtf8({a.data, a.length}) == caseFoldUtf8({b.data, b.length});
    }
};

SeenName seenName(const char* data, std::uint32_t length)
{
    return SeenName{data, length, std::hash<std::string>()(caseFoldUtf8({data, length}))};
}

// Uninstalls the progress model on every way out of the reader.
struct ProgressGuard {
    std::unique_ptr<ProgressModel> model;
    ~ProgressGuard() { clearProgressModel(); }
};

class ArchiveReader {
public:
    ArchiveReader(const Bytes& archive, Log& log, Sink& sink, ReadMode mode)
        : archive_(archive), log_(log), sink_(sink), mode_(mode)
    {
    }

    // On every way out (an exception too) no further stream begins to
    // decode; the decoders_ group then waits for those under way.
    ~ArchiveReader()
    {
        decodeStopped_ = true;
        if (streamBoard_) {
            streamBoard_->stop();
        }
    }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool run();
    // After run() failed: logs its one line, unless the sink wrote one.
    void reportFailure();

private:
    // The first failure is kept and logged by reportFailure(): a stream
    // that fails to decode, found only when its decode ends, is reported
    // before whatever the entries ran into meanwhile.
    bool fail(const std::wstring& text)
    {
        if (!failure_) {
            failure_ = text;
        }
        return false;
    }
    bool damaged() { return fail(kMsgDamaged); }
    bool readHeader();
    void startTrailerCheck();
    bool trailerMatches();
    bool decodeCatalog();
    bool admitBestWork();
    void startProgress();
    bool startDecoding();
    bool finishDecoding();
    bool readEntries();
    bool gatherBatch(std::vector<UnpackEntry>& batch);
    bool readEntry(UnpackEntry& entry);
    bool matchesFileList(const UnpackEntry& entry);
    bool processBatch(std::vector<UnpackEntry>& batch);
    bool emitBatch(std::vector<UnpackEntry>& batch, BatchBoard& board, std::size_t& failedEntry);

    const Bytes& archive_;
    Log& log_;
    Sink& sink_;
    ReadMode mode_;

    std::uint16_t version_ = 0;
    std::uint8_t unpackTimeClass_ = 0;
    std::uint64_t catalogRawSize_ = 0;
    std::uint64_t catalogPackedSize_ = 0;
    std::uint64_t catalogStart_ = 0;
    const std::uint8_t* fileList_ = nullptr;
    std::uint64_t fileListSize_ = 0;
    std::uint32_t fileListCount_ = 0;

    DecodeBuffer catalogBytes_;
    std::optional<ByteReader> catalog_;
    std::optional<ByteReader> fileListCursor_;
    std::vector<StreamEntry> streams_;
    double weightedBestSeconds_ = 0;

    ProgressGuard progress_;
    std::vector<DecodeBuffer> decoded_;
    SliceTable slices_;
    std::uint32_t entriesLeft_ = 0;
    std::unordered_set<SeenName, SeenNameHash, SeenNameEqual> seenNames_;
    std::uint64_t declaredRaw_ = 0;
    MemoryBudget joinBudget_{kFileJoinMemoryLimit};
    std::optional<std::wstring> failure_;
    bool sinkRefused_ = false;
    // The digest of the whole archive is checked while the rest goes on,
    // and before anything reaches the sink.
    std::future<bool> trailerCheck_;
    std::optional<bool> trailerMatches_;

    // The streams decode on threads of their own while the entries are read,
    // rebuilt and handed on; these outlive the threads, which the group joins
    // at the latest when the reader goes.
    std::uint32_t timeoutsBefore_ = 0;
    std::atomic<std::uint64_t> nextStream_{0};
    std::atomic<bool> decodeStopped_{false};
    std::atomic<bool> decodeOutOfMemory_{false};
    MemoryBudget decodeBudget_{kDecodeMemoryLimit};
    std::unique_ptr<StreamBoard> streamBoard_;
    std::unique_ptr<DecodeContext> decodeContext_;
    ThreadGroup decoders_;
};

bool ArchiveReader::readHeader()
{
    const std::size_t size = archive_.size();
    if (size < kArchiveMagicSize) {
        return damaged();
    }
    if (std::memcmp(archive_.data(), kArchiveMagic, kArchiveMagicSize) != 0) {
        return fail(kMsgNotArchive);
    }
    version_ = kOldestArchiveVersion;
    if (size >= kVersionOffset + 2) {
        version_ = loadLittleEndian16(archive_.data() + kVersionOffset);
        if (version_ > kArchiveVersion) {
            return fail(kMsgNewerVersion);
        }
        if (version_ == 0) {
            return damaged();
        }
    }
    if (size < (version_ == 1 ? kMinArchiveSizeV1 : kMinArchiveSizeV2)) {
        return damaged();
    }
    startTrailerCheck();
    std::uint8_t coderClass = archive_[kCoderClassOffset];
    unpackTimeClass_ = archive_[kUnpackTimeClassOffset];
    catalogRawSize_ = loadLittleEndian64(archive_.data() + kCatalogRawSizeOffset);
    catalogPackedSize_ = loadLittleEndian64(archive_.data() + kCatalogPackedSizeOffset);
    if (coderClass != kCoderClassNormal && coderClass != kCoderClassBest) {
        return damaged();
    }
    if (version_ == 2) {
        fileListSize_ = loadLittleEndian64(archive_.data() + kFileListSizeOffset);
        if (fileListSize_ > kMaxFileListSize || fileListSize_ > size - kMinArchiveSizeV2) {
            return damaged();
        }
        fileList_ = archive_.data() + kHeaderSizeV2;
        if (!checkFileList(fileList_, fileListSize_, &fileListCount_)) {
            return damaged();
        }
        catalogStart_ = kHeaderSizeV2 + fileListSize_;
    } else {
        catalogStart_ = kHeaderSizeV1;
    }
    if (catalogPackedSize_ > size - kTrailerSize - catalogStart_ || catalogRawSize_ == 0 ||
        catalogRawSize_ > kMaxCatalogRawSize) {
        return damaged();
    }
    return true;
}

void ArchiveReader::startTrailerCheck()
{
    const std::uint8_t* data = archive_.data();
    const std::size_t bodySize = archive_.size() - kTrailerSize;
    auto check = [data, bodySize] {
        return std::memcmp(sha256(data, bodySize).data(), data + bodySize, kTrailerSize) == 0;
    };
    try {
        trailerCheck_ = std::async(std::launch::async, check);
    } catch (const std::system_error&) {
        trailerMatches_ = check();
    }
}

bool ArchiveReader::trailerMatches()
{
    if (!trailerMatches_) {
        trailerMatches_ = !trailerCheck_.valid() || trailerCheck_.get();
    }
    return *trailerMatches_;
}

bool ArchiveReader::decodeCatalog()
{
    Backend* normal = backendFor(CoderId::Normal);
    bool ok = normal != nullptr &&
              normal->decode(archive_.data() + catalogStart_, catalogPackedSize_, catalogRawSize_, catalogBytes_) &&
              catalogBytes_.size == catalogRawSize_;
    if (!ok) {
        return log_.cancelled() ? fail(kMsgStopped) : damaged();
    }
    catalog_.emplace(catalogBytes_.data.get(), static_cast<std::size_t>(catalogBytes_.size));
    return true;
}

bool ArchiveReader::admitBestWork()
{
    double total = 0;
    std::uint64_t rawTotal = 0;
    for (const StreamEntry& stream : streams_) {
        rawTotal += stream.rawSize;
        if (stream.coder == CoderId::Normal) {
            continue;
        }
        const std::uint8_t* payload = archive_.data() + stream.payloadOffset;
        double seconds = 0;
        bool outOfMemory = false;
        bool ok = stream.coder == CoderId::Paq
                      ? probePaqUnpackTime(payload, stream.packedSize, stream.rawSize, &seconds, &outOfMemory)
                      : probeImgBlock(payload, stream.packedSize, stream.rawSize, &seconds, &outOfMemory);
        if (!ok) {
            return outOfMemory ? fail(kMsgNoMemory) : damaged();
        }
        total += seconds;
        weightedBestSeconds_ += stream.coder == CoderId::Paq ? kPaqProgressWeight * seconds : seconds;
    }
    declaredRaw_ = rawTotal;
    if (total > unpackWorkLimit(rawTotal)) {
        return fail(kMsgTooMuchWork);
    }
    // Every decoded stream is held at once: refuse before decoding rather
    // than be ended by the system half way.
    if (!declaredSizesFit(rawTotal, archive_.size(), memoryStatus().availablePhysical)) {
        return fail(kMsgNoMemory);
    }
    return true;
}

void ArchiveReader::startProgress()
{
    clearProgressModel();
    if (mode_ != ReadMode::Unpack) {
        return;
    }
    double normalSum = 0;
    double normalLargest = 0;
    std::uint64_t allRaw = 0;
    for (const StreamEntry& stream : streams_) {
        allRaw += stream.rawSize;
        if (stream.coder == CoderId::Normal) {
            normalSum += static_cast<double>(stream.rawSize);
            normalLargest = std::max(normalLargest, static_cast<double>(stream.rawSize));
        }
    }
    std::uint64_t totalBytes = allRaw;
    if (version_ == 2) {
        totalBytes = 0;
        ByteReader list(fileList_ + 4, static_cast<std::size_t>(fileListSize_ - 4));
        for (std::uint32_t i = 0; i < fileListCount_; ++i) {
            FileListEntry entry;
            if (!readFileListEntry(list, entry)) {
                break;
            }
            totalBytes += entry.size;
        }
    }
    double share = 0.5;
    if (unpackTimeClass_ != 0) {
        double o = std::max(0.25 * normalSum, normalLargest) / kNormalDecodeRate + weightedBestSeconds_ + 1;
        share = o / std::max(o + 0.5, 5.0 * unpackTimeClass_ - 2.5);
        share = std::clamp(share, 0.05, 0.95);
    }
    progress_.model = std::make_unique<ProgressModel>(log_, normalSum / kNormalDecodeRate + weightedBestSeconds_,
                                                      share, totalBytes);
    installProgressModel(progress_.model.get());
}

bool ArchiveReader::startDecoding()
{
    timeoutsBefore_ = paqDecodeTimeouts.load();
    decoded_.resize(streams_.size());
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint64_t> packed;
    for (const StreamEntry& stream : streams_) {
        sizes.push_back(stream.rawSize);
        packed.push_back(stream.packedSize);
    }
    streamBoard_ = std::make_unique<StreamBoard>(sizes, packed);
    decodeContext_ = std::make_unique<DecodeContext>(DecodeContext{&nextStream_, &streams_, &decodeStopped_, &log_,
                                                                   &decodeBudget_, archive_.data(), &decoded_,
                                                                   &decodeOutOfMemory_, streamBoard_.get()});
    std::size_t threads = std::min<std::size_t>(std::max<std::size_t>(streams_.size(), 1), processorCount());
    DecodeContext* context = decodeContext_.get();
    if (decoders_.start(threads, [context] { decompressPartsWorker(*context); }) == 0) {
        decodeStopped_ = true;
        decodeOutOfMemory_ = true;
        return false;
    }
    // The entries' slices point into the streams' buffers, which exist once
    // each decode has begun.
    for (std::size_t k = 0; k < streams_.size(); ++k) {
        const std::uint8_t* data = streamBoard_->waitForStart(k);
        if (data == nullptr) {
            return false;
        }
        slices_.setStream(streams_[k].id, data, streams_[k].rawSize);
    }
    slices_.setBoard(streamBoard_.get());
    return true;
}

bool ArchiveReader::finishDecoding()
{
    decoders_.join();
    return !decodeStopped_.load();
}

void ArchiveReader::reportFailure()
{
    if (streamBoard_) {
        streamBoard_->stop();
    }
    if (!trailerMatches()) {
        // Nothing reached the sink; no stream is worth decoding further.
        decodeStopped_ = true;
        finishDecoding();
        failWith(log_, kMsgDamaged);
        return;
    }
    const bool decodeFailed = !finishDecoding();
    if (sinkRefused_) {
        return;
    }
    if (decodeFailed) {
        if (log_.cancelled()) {
            failWith(log_, kMsgStopped);
        } else if (paqDecodeTimeouts.load() != timeoutsBefore_) {
            failWith(log_, kMsgTookTooLong);
        } else {
            failWith(log_, decodeOutOfMemory_.load() ? kMsgNoMemory : kMsgDamaged);
        }
        return;
    }
    failWith(log_, failure_ ? *failure_ : std::wstring(kMsgDamaged));
}

bool ArchiveReader::matchesFileList(const UnpackEntry& entry)
{
    FileListEntry listed;
    if (!readFileListEntry(*fileListCursor_, listed)) {
        return false;
    }
    std::uint8_t kind = entry.isFolder ? kEntryFolder : kEntryFile;
    Digest digest = entry.isFolder ? Digest{} : entry.sha256;
    std::uint64_t size = entry.isFolder ? 0 : entry.size;
    return listed.kind == kind && listed.size == size && listed.sha256 == digest &&
           listed.nameLength == entry.name.size() &&
           std::memcmp(listed.name, entry.name.data(), listed.nameLength) == 0;
}

bool ArchiveReader::readEntry(UnpackEntry& entry)
{
    ByteReader& catalog = *catalog_;
    std::uint32_t nameLength = catalog.readU32();
    if (!catalog.ok || nameLength >= catalog.remaining()) {
        return damaged();  // the kind byte must follow the name
    }
    const char* storedName = reinterpret_cast<const char*>(catalog.cursor);
    entry.name.assign(storedName, nameLength);
    catalog.cursor += nameLength;
    std::uint8_t kind = catalog.readU8();
    if (!catalog.ok || kind > kEntryFolder) {
        return damaged();
    }
    entry.isFolder = kind == kEntryFolder;
    if (mode_ == ReadMode::Unpack) {
        if (!isSafeStoredName(entry.name)) {
            return fail(kMsgUnsafePath + displayName(entry.name));
        }
        if (!seenNames_.insert(seenName(storedName, nameLength)).second) {
            return fail(kMsgSamePathTwice + displayName(entry.name));
        }
    }
    if (!entry.isFolder) {
        entry.sha256 = catalog.readHash();
        if (!catalog.ok) {
            return damaged();
        }
        bool recordOk = false;
        try {
            recordOk = readEntryRecord(catalog, slices_, entry);
        } catch (...) {
            return fail(kMsgPlanningOom);
        }
        if (!recordOk) {
            return fail(kMsgRecordInconsistentPrefix + displayName(entry.name) + kMsgRecordInconsistentSuffix);
        }
    }
    if (version_ == 2 && !matchesFileList(entry)) {
        return damaged();
    }
    return true;
}

bool ArchiveReader::gatherBatch(std::vector<UnpackEntry>& batch)
{
    std::uint64_t batchBytes = 0;
    while (entriesLeft_ > 0 && (batch.empty() || batchBytes < kBatchBytes)) {
        batch.emplace_back();
        --entriesLeft_;
        if (!readEntry(batch.back())) {
            return false;
        }
        batchBytes += batch.back().size + batch.back().name.size() + kBatchEntryCost;
    }
    return true;
}

bool ArchiveReader::processBatch(std::vector<UnpackEntry>& batch)
{
    // PNG files go to worker children in chunks; every entry is then rebuilt,
    // assembled and checked on all processors as soon as its bytes are
    // decoded, while this thread hands the checked ones to the sink in
    // catalog order, so a mismatch still stops the run at the same file as a
    // check done in turn would.
    std::vector<RebuildItem*> pngs;
    for (UnpackEntry& entry : batch) {
        for (RebuildItem& item : entry.items) {
            if (item.type == Png) {
                pngs.push_back(&item);
            }
        }
    }
    // The chunks are made and taken in the order their parts decode, so
    // that no thread waits on a late chunk while an early one could run.
    std::vector<std::pair<std::uint64_t, RebuildItem*>> byArrival;
    for (RebuildItem* item : pngs) {
        std::uint64_t arrival = 0;
        for (std::size_t k = 0; k < item->sliceCount; ++k) {
            arrival = std::max(arrival, streamBoard_->arrival(item->slices[k]));
        }
        byArrival.emplace_back(arrival, item);
    }
    std::stable_sort(byArrival.begin(), byArrival.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < pngs.size(); ++k) {
        pngs[k] = byArrival[k].second;
    }
    const unsigned rebuildThreads = std::min(processorCount(), kMaxRebuildThreads);
    std::vector<PngChunk> chunks = planPngChunks(pngs, rebuildThreads);
    MemoryBudget chunkBudget(codingMemoryBudget(false));
    std::atomic<std::uint64_t> nextChunk{0};
    std::atomic<std::uint64_t> nextEntry{0};
    std::atomic<bool> failed{false};
    std::atomic<int> failureCode{0};
    BatchBoard board(batch.size());
    RebuildContext context{&nextChunk, &nextEntry, &failed, &log_, &joinBudget_, progress_.model.get(),
                           &failureCode, &chunks, &chunkBudget, &batch, streamBoard_.get(), &board};
    std::size_t failedEntry = batch.size();
    bool emitted = false;
    {
        ThreadGroup workers;
        try {
            const std::size_t chunkThreads = std::min<std::size_t>(chunks.size(), rebuildThreads);
            const std::size_t entryThreads = std::min<std::size_t>(batch.size(), processorCount());
            if (workers.start(chunkThreads, [&context] { pngChunkWorker(context); }) < std::min<std::size_t>(chunkThreads, 1) ||
                workers.start(entryThreads, [&context] { joinTaskWorker(context); }) < std::min<std::size_t>(entryThreads, 1)) {
                failureCode = static_cast<int>(ChildResult::NoMemory);
                failRebuild(context);
            }
            emitted = emitBatch(batch, board, failedEntry);
            if (!emitted && failedEntry == batch.size()) {
                // The sink refused or the batch failed: nothing more is needed of its threads.
                failRebuild(context);
            }
        } catch (...) {
            failRebuild(context);
            throw;
        }
    }
    if (sinkRefused_) {
        return false;
    }
    if (failed.load()) {
        if (log_.cancelled()) {
            return fail(kMsgStopped);
        }
        const int code = failureCode.load();
        if (code == static_cast<int>(ChildResult::NoMemory)) {
            return fail(kMsgNoMemory);
        }
        return code == static_cast<int>(ChildResult::TimedOut) ? fail(kMsgTookTooLong) : fail(kMsgNotRebuilt);
    }
    if (failedEntry != batch.size()) {
        return fail(kMsgFileFailed + displayName(batch[failedEntry].name));
    }
    return emitted;
}

bool ArchiveReader::emitBatch(std::vector<UnpackEntry>& batch, BatchBoard& board, std::size_t& failedEntry)
{
    if (!trailerMatches()) {
        return damaged();
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
        UnpackEntry& entry = batch[k];
        VerifiedFile file;
        if (!board.waitForEntry(k, file)) {
            return false;
        }
        if (entry.isFolder) {
            if (!sink_.folder(entry.name)) {
                sinkRefused_ = true;
                return false;
            }
            continue;
        }
        if (!file.ok) {
            // The other entries are still checked: a file that cannot be
            // rebuilt anywhere in the batch is what gets reported.
            failedEntry = k;
            return false;
        }
        if (!sink_.file(entry.name, file.data, file.length)) {
            sinkRefused_ = true;
            return false;
        }
        if (progress_.model) {
            std::uint64_t pngBytes = 0;
            for (const RebuildItem& item : entry.items) {
                pngBytes += item.type == Png ? item.size : 0;
            }
            progress_.model->addBytes(entry.size > pngBytes ? entry.size - pngBytes : 0);
        }
    }
    return true;
}

bool ArchiveReader::readEntries()
{
    ByteReader& catalog = *catalog_;
    std::uint32_t entryCount = catalog.readU32();
    if (!catalog.ok || entryCount > catalog.remaining() || (version_ == 2 && entryCount != fileListCount_)) {
        return damaged();
    }
    // The names are in the catalog, held already; what every entry keeps on
    // top must fit beside the decoded streams, like the streams themselves.
    std::uint64_t resident = declaredRaw_ + catalogRawSize_ + kBatchBytes + entryCount * kResidentEntryCost;
    if (!declaredSizesFit(resident, archive_.size(), memoryStatus().availablePhysical)) {
        return fail(kMsgNoMemory);
    }
    if (version_ == 2) {
        fileListCursor_.emplace(fileList_ + 4, static_cast<std::size_t>(fileListSize_ - 4));
    }
    entriesLeft_ = entryCount;
    for (;;) {
        if (log_.cancelled()) {
            return fail(kMsgStopped);
        }
        if (entriesLeft_ == 0) {
            break;
        }
        std::vector<UnpackEntry> batch;
        if (!gatherBatch(batch) || !processBatch(batch)) {
            return false;
        }
    }
    if (catalog.remaining() != 0 || (fileListCursor_ && fileListCursor_->remaining() != 0) || !slices_.allTaken()) {
        return damaged();
    }
    return true;
}

bool ArchiveReader::run()
{
    if (!readHeader() || !decodeCatalog()) {
        return false;
    }
    std::wstring message;
    if (!readStreamTable(*catalog_, catalogStart_ + catalogPackedSize_, archive_.size() - kTrailerSize, streams_,
                         message)) {
        return fail(message);
    }
    if (!admitBestWork()) {
        return false;
    }
    startProgress();
    const bool ok = startDecoding() && readEntries();
    if (!ok) {
        return false;
    }
    // A stream may still fail at its very end (its digest, or bytes after it).
    return finishDecoding() && trailerMatches();
}

} // namespace

bool readArchive(const Bytes& archive, Log& log, Sink& sink, ReadMode mode)
{
    ArchiveReader reader(archive, log, sink, mode);
    if (reader.run()) {
        return true;
    }
    reader.reportFailure();
    return false;
}

} // namespace dova
