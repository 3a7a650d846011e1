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

// Where a rebuilt file's bytes are, and whether they match its digest.
struct VerifiedFile {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    bool ok = false;
};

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

    bool run();

private:
    bool fail(const std::wstring& text) { return failWith(log_, text); }
    bool damaged() { return fail(kMsgDamaged); }
    bool readHeader();
    bool decodeCatalog();
    bool admitBestWork();
    void startProgress();
    bool decodeStreams();
    bool readEntries();
    bool gatherBatch(std::vector<UnpackEntry>& batch);
    bool readEntry(UnpackEntry& entry);
    bool matchesFileList(const UnpackEntry& entry);
    bool rebuildBatch(std::vector<UnpackEntry>& batch);
    bool emitBatch(std::vector<UnpackEntry>& batch);
    bool assemblePod(UnpackEntry& entry);
    VerifiedFile verifyEntry(UnpackEntry& entry);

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
    const std::size_t bodySize = size - kTrailerSize;
    if (std::memcmp(sha256(archive_.data(), bodySize).data(), archive_.data() + bodySize, kTrailerSize) != 0) {
        return damaged();
    }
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

bool ArchiveReader::decodeStreams()
{
    std::uint32_t timeoutsBefore = paqDecodeTimeouts.load();
    decoded_.resize(streams_.size());
    std::atomic<std::uint64_t> nextJob{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> outOfMemory{false};
    MemoryBudget budget(kDecodeMemoryLimit);
    DecodeContext context{&nextJob, &streams_, &stop, &log_, &budget, archive_.data(), &decoded_, &outOfMemory};
    std::size_t threads = std::min<std::size_t>(std::max<std::size_t>(streams_.size(), 1), processorCount());
    if (runThreads(threads, [&context] { decompressPartsWorker(context); }) == 0) {
        stop = true;
        outOfMemory = true;
    }
    if (stop.load()) {
        if (log_.cancelled()) {
            return fail(kMsgStopped);
        }
        if (paqDecodeTimeouts.load() != timeoutsBefore) {
            return fail(kMsgTookTooLong);
        }
        return outOfMemory.load() ? fail(kMsgNoMemory) : damaged();
    }
    for (std::size_t k = 0; k < streams_.size(); ++k) {
        slices_.setStream(streams_[k].id, decoded_[k].data.get(), decoded_[k].size);
    }
    return true;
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

bool ArchiveReader::rebuildBatch(std::vector<UnpackEntry>& batch)
{
    // PNG files go to worker children in chunks; every other item is a file join.
    std::vector<RebuildItem*> pngs;
    std::vector<RebuildItem*> joins;
    for (UnpackEntry& entry : batch) {
        for (RebuildItem& item : entry.items) {
            (item.type == Png ? pngs : joins).push_back(&item);
        }
    }
    const unsigned rebuildThreads = std::min(processorCount(), kMaxRebuildThreads);
    std::vector<PngChunk> chunks = planPngChunks(pngs, rebuildThreads);
    MemoryBudget chunkBudget(codingMemoryBudget(false));
    const std::size_t jobs = chunks.size() + joins.size();
    std::atomic<std::uint64_t> nextJob{0};
    std::atomic<bool> failed{false};
    std::atomic<int> failureCode{0};
    RebuildContext context{&nextJob, jobs, &failed, &log_, &joinBudget_, progress_.model.get(),
                           &failureCode, &joins, &chunks, &chunkBudget};
    std::size_t threads = std::min<std::size_t>(std::max<std::size_t>(jobs, 1), rebuildThreads);
    std::size_t started = runThreads(threads, [&context] { joinTaskWorker(context); });
    if (jobs != 0 && started == 0) {
        return fail(kMsgNoMemory);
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
    return true;
}

bool ArchiveReader::assemblePod(UnpackEntry& entry)
{
    if (entry.head.size > entry.size) {
        return false;
    }
    if (entry.head.size != 0) {
        std::memcpy(entry.podBuffer.get(), entry.head.data, static_cast<std::size_t>(entry.head.size));
    }
    return placePodGaps(entry.podBuffer.get(), entry.size, entry.head.size, entry.directory.placed, entry.gaps.data,
                        entry.gaps.size);
}

VerifiedFile ArchiveReader::verifyEntry(UnpackEntry& entry)
{
    static const std::uint8_t kNoBytes = 0;
    VerifiedFile file;
    file.data = &kNoBytes;
    bool assembled = true;
    if (entry.isPod) {
        assembled = assemblePod(entry);
        file.data = entry.podBuffer.get();
        file.length = entry.size;
    } else {
        RebuildItem& item = entry.items[0];
        if (item.type == Plain || item.type == BinWhole || item.type == Jpeg || item.type == Txt) {
            file.data = item.slices[0].data ? item.slices[0].data : &kNoBytes;
            file.length = item.slices[0].size;
        } else {
            file.data = item.output.empty() ? &kNoBytes : item.output.data();
            file.length = item.output.size();
        }
    }
    file.ok = assembled && file.length == entry.size &&
              sha256(file.data, static_cast<std::size_t>(file.length)) == entry.sha256;
    return file;
}

bool ArchiveReader::emitBatch(std::vector<UnpackEntry>& batch)
{
    // The files are assembled and their digests checked on all processors;
    // the sink then takes them in catalog order, so a mismatch still stops
    // the run at the same file as a check done in turn would.
    std::vector<VerifiedFile> verified(batch.size());
    std::atomic<std::size_t> nextEntry{0};
    auto verifyAll = [this, &batch, &verified, &nextEntry] {
        for (std::size_t k = nextEntry.fetch_add(1); k < batch.size(); k = nextEntry.fetch_add(1)) {
            if (!batch[k].isFolder) {
                verified[k] = verifyEntry(batch[k]);
            }
        }
    };
    std::size_t threads = std::min<std::size_t>(batch.size(), processorCount());
    if (threads <= 1 || runThreads(threads, verifyAll) == 0) {
        verifyAll();
    }
    for (std::size_t k = 0; k < batch.size(); ++k) {
        UnpackEntry& entry = batch[k];
        if (entry.isFolder) {
            if (!sink_.folder(entry.name)) {
                return false;
            }
            continue;
        }
        const VerifiedFile& file = verified[k];
        if (!file.ok) {
            return fail(kMsgFileFailed + displayName(entry.name));
        }
        if (!sink_.file(entry.name, file.data, file.length)) {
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
        if (!gatherBatch(batch) || !rebuildBatch(batch) || !emitBatch(batch)) {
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
    return decodeStreams() && readEntries();
}

} // namespace

bool readArchive(const Bytes& archive, Log& log, Sink& sink, ReadMode mode)
{
    ArchiveReader reader(archive, log, sink, mode);
    return reader.run();
}

} // namespace dova
