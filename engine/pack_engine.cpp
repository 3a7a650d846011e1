#include "engine/pack_engine.h"

#include "engine/archive_format.h"
#include "engine/archive_reader.h"
#include "engine/coding_scheduler.h"
#include "engine/container_builder.h"
#include "engine/dova.h"
#include "engine/input_walk.h"
#include "engine/read_classify.h"
#include "engine/name_sink.h"
#include "splitters/stream_set.h"
#include "util/file_system.h"
#include "util/memory_budget.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/run_threads.h"
#include "util/sha256.h"
#include "util/stop.h"
#include "util/system_info.h"
#include "util/utf.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

namespace {

const wchar_t* const kMsgUnexpected = L"Out of memory or an unexpected error while packing.";
const wchar_t* const kMsgCompressionFailed =
    L"Compression failed (not enough memory? close other programs and try again).";

constexpr std::uint64_t kReadBudget = 536870912;        // 512 MiB
constexpr std::uint64_t kPlainLayoutLimit = 356515840;  // 340 MiB
constexpr std::size_t kWritePiece = 16777216;           // 16 MiB
constexpr std::uint64_t kPlainReadWindow = 67108864;    // 64 MiB of files read ahead for the plain layout

// The failure routine of one run: logs the line and removes the temporary
// archive, but only once this run has created it.
class PartialOutput {
public:
    PartialOutput(SafeLog& log, std::wstring tempPath) : log_(log), tempPath_(std::move(tempPath)) {}

    void setWritingBegun(bool begun) { writingBegun_ = begun; }

    int deletePartialOutput(const std::wstring& message)
    {
        if (!message.empty()) {
            log_.line(message);
        }
        if (writingBegun_) {
            fileSystem().deleteFile(toLongPath(tempPath_));
            writingBegun_ = false;
        }
        return 1;
    }

private:
    SafeLog& log_;
    std::wstring tempPath_;
    bool writingBegun_ = false;
};

// A file read again for the plain layout, with the check of its digest.
struct PlainRead {
    Bytes bytes;
    ReadOutcome outcome = ReadOutcome::Failed;
    bool sameDigest = false;
};

// Reads the files from entry first on, at least one and at most the read
// window's bytes of them, on all processors; returns the end of the window.
// The caller takes them in order, so the first failure in order is the one
// reported, as in a pass that reads one file after the other.
std::size_t readPlainWindow(const std::vector<InputEntry>& entries, const std::vector<EntryInfo>& infos,
                            const std::vector<std::uint64_t>& sizes, std::size_t first, std::vector<PlainRead>& reads)
{
    std::size_t end = first;
    std::uint64_t windowBytes = 0;
    while (end < entries.size() && (end == first || windowBytes + sizes[end] <= kPlainReadWindow)) {
        windowBytes += sizes[end];
        ++end;
    }
    reads.clear();
    reads.resize(end - first);
    std::atomic<std::size_t> next{first};
    auto readAll = [&] {
        for (std::size_t i = next.fetch_add(1); i < end; i = next.fetch_add(1)) {
            if (entries[i].isFolder) {
                continue;
            }
            PlainRead& read = reads[i - first];
            read.outcome = readInputFile(toLongPath(entries[i].path), read.bytes);
            read.sameDigest = read.outcome == ReadOutcome::Ok && sha256(read.bytes) == infos[i].sha256;
        }
    };
    std::size_t threads = std::min<std::size_t>(end - first, std::max(1u, processorCount()));
    if (threads <= 1 || runThreads(threads, readAll) == 0) {
        readAll();
    }
    return end;
}

void releaseParts(FileParts& parts)
{
    parts = FileParts();
}

std::array<std::uint64_t, 18> streamSizes(const StreamSet& layout)
{
    std::array<std::uint64_t, 18> sizes{};
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        sizes[id] = layout.streams[id].size();
    }
    return sizes;
}

std::uint64_t rawCatalogSize(const StreamSet& layout)
{
    std::uint64_t streams = 0;
    for (const Bytes& stream : layout.streams) {
        streams += stream.empty() ? 0 : 1;
    }
    return 1 + kStreamEntrySize * streams + 4 + layout.entryBytes.size();
}

// Normal-mode streams identical to the primary layout's are coded once.
void shareIdenticalStreams(StreamSet& primary, StreamSet& normal)
{
    std::uint64_t position = 0;
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        if (primary.streams[id].empty()) {
            continue;
        }
        if (normal.streams[id] == primary.streams[id]) {
            normal.shares[id] = StreamShare{&primary, position};
            Bytes().swap(normal.streams[id]);
            std::vector<StreamSegment>().swap(normal.segments[id]);
        }
        ++position;
    }
}

std::uint8_t coderClassOf(const Bytes& archive)
{
    return archive.size() > kCoderClassOffset ? archive[kCoderClassOffset] : 0;
}

// Writes the archive to a temporary file created for this run alone.
enum class WriteOutcome { Written, InTheWay, Failed };

WriteOutcome writeTemporary(const std::wstring& tempPath, const Bytes& archive, PartialOutput& partial)
{
    const std::wstring longPath = toLongPath(tempPath);
    auto file = fileSystem().createExclusive(longPath);
    if (!file) {
        return pathExists(tempPath) ? WriteOutcome::InTheWay : WriteOutcome::Failed;
    }
    partial.setWritingBegun(true);
    for (std::size_t offset = 0; offset < archive.size(); offset += kWritePiece) {
        const std::size_t piece = std::min(kWritePiece, archive.size() - offset);
        if (!file->write(archive.data() + offset, piece)) {
            return WriteOutcome::Failed;
        }
    }
    if (!file->flush() || !file->close()) {
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

// The stored names must be safe, unique when letter case is ignored, and no
// file may share its name with a folder.
std::wstring checkNames(const std::vector<InputEntry>& entries)
{
    std::set<std::wstring> names;
    std::set<std::wstring> folderPrefixes;
    std::vector<std::wstring> keys;
    keys.reserve(entries.size());
    for (const InputEntry& entry : entries) {
        if (!isSafeStoredName(entry.name)) {
            return L"This name cannot be stored safely (reserved name, trailing dot or space, or invalid character): " +
                   utf8ToWide(entry.name);
        }
        std::wstring key = caseFoldKey(utf8ToWide(entry.name));
        if (!names.insert(key).second) {
            return L"Two inputs would be stored under the same name and neither was overwritten: " +
                   utf8ToWide(entry.name);
        }
        for (std::size_t slash = key.find(L'/'); slash != std::wstring::npos; slash = key.find(L'/', slash + 1)) {
            folderPrefixes.insert(key.substr(0, slash));
        }
        keys.push_back(std::move(key));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].isFolder && folderPrefixes.count(keys[i])) {
            return L"A file and a folder would be stored under the same name (letter case is ignored on Windows): " +
                   utf8ToWide(entries[i].name);
        }
    }
    return {};
}

Bytes buildFileList(const std::vector<InputEntry>& entries, const std::vector<EntryInfo>& infos,
                    const std::vector<std::uint64_t>& sizes, std::uint64_t fileListSize)
{
    Bytes list;
    list.reserve(fileListSize);
    appendFileListCount(list, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isFolder) {
            appendFileListEntry(list, kEntryFolder, 0, Digest{}, entries[i].name);
        } else {
            appendFileListEntry(list, kEntryFile, sizes[i], infos[i].sha256, entries[i].name);
        }
    }
    return list;
}

int runPack(const std::vector<InputEntry>& entries, const std::wstring& archivePath, std::uint8_t mode, Log& callerLog,
            SafeLog& log, PartialOutput& partial, bool& noPng)
{
    const std::wstring tempPath = archivePath + L".tmp";
    auto fail = [&partial](const std::wstring& message) { return partial.deletePartialOutput(message); };
    const bool best = mode == 2;

    if (pathExists(archivePath)) {
        return fail(L"The output file already exists and was left untouched: " + displayPath(archivePath));
    }
    if (pathExists(tempPath)) {
        return fail(L"A leftover file is in the way: " + displayPath(tempPath));
    }

    const std::wstring nameProblem = checkNames(entries);
    if (!nameProblem.empty()) {
        return fail(nameProblem);
    }
    if (entries.size() > kMaxEntryCount) {
        return fail(L"Too many files for one archive (the limit is 1,000,000).");
    }
    std::uint64_t fileListSize = 4;
    for (const InputEntry& entry : entries) {
        fileListSize += fileListEntrySize(entry.name.size());
    }
    if (fileListSize > kMaxFileListSize) {
        return fail(L"The list of file names is too large for one archive.");
    }
    if (callerLog.cancelled()) {
        return fail(L"Stopped.");
    }

    // Read, hash and classify on worker threads; POD files wait for the
    // sequential pass, which classifies their members on threads of their own.
    const unsigned threads = std::max(1u, workerThreadCount());
    std::vector<EntryInfo> infos(entries.size());
    FirstError firstError;
    MemoryBudget budget(kReadBudget);
    firstError.budget = &budget;
    ReadContext context(entries, log, firstError, budget, infos, mode);
    {
        std::vector<std::thread> readers;
        for (unsigned t = 0; t < threads; ++t) {
            try {
                readers.emplace_back(readInputsWorker, std::ref(context));
            } catch (...) {
                break;
            }
        }
        if (readers.empty()) {
            reportFirstError(firstError, kMsgUnexpected);
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
    }
    if (firstError.stop) {
        return fail(firstError.message);
    }

    StreamSet primary;
    primary.useBest = best ? 1 : 0;
    auto normalHolder = std::make_unique<StreamSet>();
    StreamSet& normalLayout = *normalHolder;
    bool normalAlive = best;
    std::vector<std::uint64_t> sizes(entries.size(), 0);
    std::uint64_t totalSize = 0;
    bool splittable = false;
    const double entryCount = static_cast<double>(std::max<std::size_t>(1, entries.size()));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (callerLog.cancelled()) {
            return fail(L"Stopped.");
        }
        const InputEntry& entry = entries[i];
        appendString(primary.entryBytes, entry.name);
        ++primary.entryCount;
        if (best) {
            appendString(normalLayout.entryBytes, entry.name);
            ++normalLayout.entryCount;
        }
        if (entry.isFolder) {
            appendU8(primary.entryBytes, kEntryFolder);
            if (best) {
                appendU8(normalLayout.entryBytes, kEntryFolder);
            }
            continue;
        }
        appendU8(primary.entryBytes, kEntryFile);
        if (best) {
            appendU8(normalLayout.entryBytes, kEntryFile);
        }
        EntryInfo& info = infos[i];
        const bool isPod = hasPodSuffix(entry.name);
        if (isPod) {
            Bytes bytes;
            const ReadOutcome outcome = readInputFile(toLongPath(entry.path), bytes);
            if (outcome == ReadOutcome::Changed) {
                return fail(L"A file changed while it was being packed: " + entry.path);
            }
            if (outcome != ReadOutcome::Ok) {
                return fail(L"Cannot read " + entry.path);
            }
            info.sha256 = sha256(bytes);
            classifyFile(upperAscii(baseName(entry.name)), std::move(bytes), mode, true, info.parts);
        }
        sizes[i] = info.parts.size;
        totalSize += info.parts.size;
        if (info.parts.type != Plain && info.parts.type != Jpeg) {
            splittable = true;
        }
        bool primaryOk = true;
        appendHash(primary.entryBytes, info.sha256);
        scatterFileParts(info.parts, primary.entryBytes, primary, false, primaryOk);
        if (normalAlive) {
            appendHash(normalLayout.entryBytes, info.sha256);
            scatterFileParts(info.parts, normalLayout.entryBytes, normalLayout, true, normalAlive);
        }
        releaseParts(info.parts);
        if (isPod) {
            const std::uint64_t done = context.done.fetch_add(1) + 1;
            log.progress(0.4 * static_cast<double>(done) / entryCount);
        }
    }

    if (best && primary.streams[PngPix8].empty() && primary.streams[PngPix24].empty() &&
        primary.streams[PngPix32].empty()) {
        noPng = true;
        return 2;
    }

    // Streams the reader would refuse are found now, not after all coding.
    if (!fitsReaderLimits(streamSizes(primary), rawCatalogSize(primary)) ||
        (normalAlive && !fitsReaderLimits(streamSizes(normalLayout), rawCatalogSize(normalLayout)))) {
        return fail(kMsgInputTooLarge);
    }

    const Bytes fileList = buildFileList(entries, infos, sizes, fileListSize);

    if (best) {
        if (!normalAlive) {
            normalHolder.reset();
            log.line(L"Note: a PNG could not be put back into its original filtered form, so the comparison with "
                     L"Normal mode's layout was skipped; this archive may be slightly larger than a Normal-mode "
                     L"archive.");
        } else {
            shareIdenticalStreams(primary, normalLayout);
        }
    }

    StreamSet plainLayout;
    bool plainBuilt = false;
    if (splittable && totalSize > kPlainLayoutLimit) {
        log.line(L"Note: input is larger than " + std::to_wstring(340) +
                 L" MB, so the plain-layout comparison was skipped; this archive may be slightly larger than a "
                 L"plain 7-Zip archive.");
    } else if (splittable) {
        std::vector<PlainRead> reads;
        std::size_t windowStart = 0;
        std::size_t windowEnd = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (callerLog.cancelled()) {
                return fail(L"Stopped.");
            }
            const InputEntry& entry = entries[i];
            appendString(plainLayout.entryBytes, entry.name);
            ++plainLayout.entryCount;
            if (entry.isFolder) {
                appendU8(plainLayout.entryBytes, kEntryFolder);
                continue;
            }
            appendU8(plainLayout.entryBytes, kEntryFile);
            if (i >= windowEnd) {
                windowStart = i;
                windowEnd = readPlainWindow(entries, infos, sizes, i, reads);
            }
            PlainRead& read = reads[i - windowStart];
            if (read.outcome == ReadOutcome::Failed) {
                return fail(L"Cannot read " + entry.path);
            }
            if (read.outcome == ReadOutcome::Changed || !read.sameDigest) {
                return fail(L"A file changed while it was being packed: " + entry.path);
            }
            appendHash(plainLayout.entryBytes, infos[i].sha256);
            FileParts whole;
            whole.type = Plain;
            whole.size = read.bytes.size();
            whole.data = std::move(read.bytes);
            bool ok = true;
            scatterFileParts(whole, plainLayout.entryBytes, plainLayout, false, ok);
        }
        plainBuilt = true;
    }

    std::vector<StreamSet*> layouts{&primary};
    if (best && normalAlive) {
        layouts.push_back(&normalLayout);
    }
    if (plainBuilt) {
        layouts.push_back(&plainLayout);
    }
    if (!codeStreams(layouts, threads, log, 0.4, 0.9)) {
        return fail(callerLog.cancelled() ? L"Stopped." : kMsgCompressionFailed);
    }
    if (callerLog.cancelled()) {
        return fail(L"Stopped.");
    }

    Bytes archive;
    buildContainer(archive, primary, fileList, threads);
    if (archive.empty()) {
        return fail(kMsgCompressionFailed);
    }
    if (best && normalAlive) {
        Bytes candidate;
        buildContainer(candidate, normalLayout, fileList, threads);
        if (candidate.empty()) {
            return fail(kMsgCompressionFailed);
        }
        if (replacesChoice(candidate, archive, false)) {
            archive.swap(candidate);
        }
    }
    if (plainBuilt) {
        Bytes candidate;
        buildContainer(candidate, plainLayout, fileList, threads);
        if (candidate.empty()) {
            return fail(kMsgCompressionFailed);
        }
        if (replacesChoice(candidate, archive, true)) {
            archive.swap(candidate);
        }
    }
    if (best && coderClassOf(archive) == kCoderClassNormal) {
        log.line(L"Note: Best mode's coder found nothing smaller than Normal mode's within the unpack time budget, "
                 L"so this archive unpacks at Normal speed.");
    }

    const WriteOutcome written = writeTemporary(tempPath, archive, partial);
    if (written == WriteOutcome::InTheWay) {
        return fail(L"A leftover file is in the way: " + displayPath(tempPath));
    }
    if (written == WriteOutcome::Failed) {
        return fail(L"Cannot write the archive " + displayPath(archivePath));
    }

    Bytes().swap(archive);
    Bytes readBack;
    if (readInputFile(toLongPath(tempPath), readBack) != ReadOutcome::Ok) {
        return fail(L"Cannot read back the archive for verification.");
    }
    NameSink names(log);
    if (!readArchive(readBack, log, names, 0)) {
        return fail(callerLog.cancelled() ? std::wstring() : L"The archive failed its own verification and was deleted.");
    }
    Bytes().swap(readBack);
    if (callerLog.cancelled()) {
        return fail(L"Stopped.");
    }
    if (!fileSystem().renameNoReplace(toLongPath(tempPath), toLongPath(archivePath))) {
        return fail(L"Cannot create the archive " + displayPath(archivePath));
    }
    partial.setWritingBegun(false);
    log.progress(1.0);
    return 0;
}

// Drive roots keep their separator.
std::wstring stripTrailingSeparators(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

std::wstring baseNameOfPath(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

bool fitsReaderLimits(const std::array<std::uint64_t, 18>& streamSizes, std::uint64_t catalogRawSize)
{
    if (catalogRawSize > kMaxCatalogRawSize) {
        return false;
    }
    std::uint64_t total = 0;
    for (const std::uint64_t size : streamSizes) {
        if (size > kMaxStreamRawSize) {
            return false;
        }
        total += size;
        if (total > kMaxTotalStreamRawSize) {
            return false;
        }
    }
    return true;
}

bool replacesChoice(const Bytes& candidate, const Bytes& current, bool plainLayout)
{
    if (candidate.size() != current.size()) {
        return candidate.size() < current.size();
    }
    if (plainLayout) {
        return coderClassOf(current) == kCoderClassBest;
    }
    return coderClassOf(candidate) <= coderClassOf(current);
}

int packEntries(const std::vector<InputEntry>& entries, const std::wstring& archivePath, std::uint8_t mode, Log& log,
                bool& noPng)
{
    SafeLog safeLog(log);
    CancelCheckScope cancelCheck(log);
    PartialOutput partial(safeLog, archivePath + L".tmp");
    try {
        return runPack(entries, archivePath, mode, log, safeLog, partial, noPng);
    } catch (...) {
        try {
            return partial.deletePartialOutput(log.cancelled() ? L"Stopped." : kMsgUnexpected);
        } catch (...) {
            return 1;
        }
    }
}

int packArchive(const std::vector<std::wstring>& inputs, const std::wstring& archivePath, std::uint8_t mode, Log& log)
{
    std::vector<InputEntry> entries;
    bool walkOk = true;
    for (const std::wstring& input : inputs) {
        const std::wstring path = stripTrailingSeparators(input);
        const PathAttributes attributes = fileSystem().attributes(toLongPath(path));
        if (!attributes.exists) {
            log.line(L"Cannot find " + path);
            return 1;
        }
        const std::wstring base = baseNameOfPath(path);
        std::string baseUtf8;
        if (base.empty() || base.back() == L':' || !wideToUtf8(base, baseUtf8)) {
            log.line(L"Cannot pack " + path);
            return 1;
        }
        if (attributes.isFolder) {
            walkFolder(path, baseUtf8, entries, log, walkOk);
        } else {
            entries.push_back(InputEntry{baseUtf8, path, 0});
        }
    }
    if (!walkOk) {
        return 1;
    }
    std::vector<std::pair<std::wstring, std::size_t>> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keyed.emplace_back(caseFoldKey(utf8ToWide(entries[i].name)), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return caseFoldKeyLess(a.first, b.first); });
    std::vector<InputEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& item : keyed) {
        sorted.push_back(std::move(entries[item.second]));
    }

    bool noPng = false;
    const int result = packEntries(sorted, archivePath, mode, log, noPng);
    if (result == 2 && noPng) {
        log.line(L"Note: Best gives no extra saving for these files (no PNG textures) - packing as Normal.");
        bool unused = false;
        return packEntries(sorted, archivePath, 1, log, unused);
    }
    return result;
}
