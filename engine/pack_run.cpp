/*
 * Turns a list of input entries into one verified archive file, or leaves nothing of its own
 * behind. The entries are read and classified in parallel, then scattered in entry order into up
 * to three competing layouts, which are coded, planned as containers and compared by size. Sizes
 * and digests taken in the first pass feed both the file list and the later check of the plain
 * layout, so the phases depend on running in their fixed order. Failures inside a phase go through
 * one routine that logs and cleans up, and exceptions are turned into the same result at the
 * outermost function.
 */
#include "engine/pack_run.h"

#include "engine/archive_reader.h"
#include "engine/coding_scheduler.h"
#include "engine/container_builder.h"
#include "engine/name_sink.h"
#include "engine/pack_engine.h"
#include "engine/read_classify.h"
#include "util/run_threads.h"
#include "format/archive_format.h"
#include "format/file_records.h"
#include "splitters/stream_set.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/memory_budget.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/sha256.h"
#include "util/system_info.h"
#include "util/utf.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <set>

namespace dova {

namespace {

const wchar_t* const kMsgUnexpected = L"Out of memory or an unexpected error while packing.";
const wchar_t* const kMsgCompressionFailed =
    L"Compression failed (not enough memory? close other programs and try again).";

constexpr std::uint64_t kReadBudget = 536870912;        // 512 MiB
constexpr std::uint64_t kMiB = 1048576;
// Above this much input the plain layout is not built (it would hold a second
// copy of everything); the note names it in MB.
constexpr std::uint64_t kPlainLayoutLimitMiB = 340;
// 340 * 1048576 = 356515840 bytes; an input of exactly this size still gets its plain layout, one
// byte more does not.
constexpr std::uint64_t kPlainLayoutLimit = kPlainLayoutLimitMiB * kMiB;
// Progress of a run: reading and splitting end at 40 %, coding at 90 %;
// building, writing and verifying take the rest.
constexpr double kProgressRead = 0.4;
constexpr double kProgressCoded = 0.9;
constexpr std::size_t kWritePiece = 16777216;           // 16 MiB
constexpr std::uint64_t kPlainReadWindow = 67108864;    // 64 MiB of files read ahead for the plain layout

// The failure routine of one run: logs the line and removes the temporary
// archive, but only once this run has created it.
class PartialOutput {
public:
    PartialOutput(SafeLog& log, std::wstring tempPath) : log_(log), tempPath_(std::move(tempPath)) {}

    void setWritingBegun(bool begun) { writingBegun_ = begun; }

    // Every failure returns through here, so the result is the same Failed value each time. An
    // empty message logs nothing but still deletes, and clearing the flag afterwards makes a
    // second call harmless.
    PackResult deletePartialOutput(const std::wstring& message)
    {
        if (!message.empty()) {
            log_.line(message);
        }
        // Without this test, a run that stops because another file already has the temporary name
        // would delete that file.
        if (writingBegun_) {
            fileSystem().deleteFile(toLongPath(tempPath_));
            writingBegun_ = false;
        }
        return PackResult::Failed;
    }

private:
    SafeLog& log_;
    std::wstring tempPath_;
    bool writingBegun_ = false;
};

// A file read again for the plain layout, with the check of its digest.
struct PlainRead {
    Bytes bytes;
    // Slots of folders keep these defaults, since the reader skips them; the caller must skip
    // folders too, or it would report them as unreadable.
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
    // The first entry is taken whatever its size, so a 100 MiB file makes a window of its own and
    // the loop always advances. Files of 40, 20 and 10 MiB give a window of the first two: 60 MiB
    // fit, 70 MiB would pass the 64 MiB limit. Folders add 0 bytes.
    while (end < entries.size() && (end == first || windowBytes + sizes[end] <= kPlainReadWindow)) {
        windowBytes += sizes[end];
        ++end;
    }
    // Clearing before resizing frees the previous window's leftovers and gives every slot fresh
    // defaults; resizing alone would keep old outcomes.
    reads.clear();
    reads.resize(end - first);
    // Hands each index to exactly one thread, and each thread writes only the slot of its index,
    // so the results need no lock.
    std::atomic<std::size_t> next{first};
    auto readAll = [&] {
        for (std::size_t i = next.fetch_add(1); i < end; i = next.fetch_add(1)) {
            if (entries[i].kind == InputKind::Folder) {
                continue;
            }
            PlainRead& read = reads[i - first];
            read.outcome = readInputFile(toLongPath(entries[i].path), read.bytes);
            // The digest is compared only after a successful read, with the one taken when the
            // file was first read; a file rewritten in between shows up here.
            read.sameDigest = read.outcome == ReadOutcome::Ok && sha256(read.bytes) == infos[i].sha256;
        }
    };
    std::size_t threads = std::min<std::size_t>(end - first, std::max(1u, processorCount()));
    // A window of one entry, or a return of 0 from runThreads, leaves the reading to the calling
    // thread. The shared counter lets the same routine serve both cases.
    if (threads <= 1 || runThreads(threads, readAll) == 0) {
        readAll();
    }
    return end;
}

std::array<std::uint64_t, kStreamCount> streamSizes(const StreamSet& layout)
{
    std::array<std::uint64_t, kStreamCount> sizes{};
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        sizes[id] = layout.streams[id].size();
    }
    return sizes;
}

// Computes the catalog's size without building it: 1 byte, one fixed-size entry per stream that is
// not empty, 4 bytes, then the entry bytes. Three used streams and 100 entry bytes give 105 + 3 *
// kStreamEntrySize.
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
    // Counts only the primary layout's streams that hold data, so it differs from the id: if
    // streams 0 and 2 are used and 1 is empty, stream 2 has position 1.
    std::uint64_t position = 0;
    for (std::size_t id = 0; id < kStreamCount; ++id) {
        if (primary.streams[id].empty()) {
            continue;
        }
        if (normal.streams[id] == primary.streams[id]) {
            // The share keeps a pointer to the primary layout, which must therefore stay alive and
            // be coded along with this one. Swapping with empty containers gives the duplicate's
            // memory back, which clear() need not do.
            normal.shares[id] = StreamShare{&primary, position};
            Bytes().swap(normal.streams[id]);
            std::vector<StreamSegment>().swap(normal.segments[id]);
        }
        // Advances for each used primary stream, shared or not; counting only the shared ones
        // would point later shares at the wrong stream.
        ++position;
    }
}

// Writes the archive to a temporary file created for this run alone.
enum class WriteOutcome { Written, InTheWay, Failed };

// Tells a name already taken from other failures, because the caller words them differently. A
// Failed result may leave a partly written file, which the caller removes through the partial
// output.
WriteOutcome writeTemporary(const std::wstring& tempPath, const Bytes& archive, PartialOutput& partial)
{
    const std::wstring longPath = toLongPath(tempPath);
    auto file = fileSystem().createExclusive(longPath);
    if (!file) {
        return pathExists(tempPath) ? WriteOutcome::InTheWay : WriteOutcome::Failed;
    }
    // Set only once the exclusive creation has succeeded and before the first write, so that a
    // failed write is cleaned up but a foreign file never is.
    partial.setWritingBegun(true);
    for (std::size_t offset = 0; offset < archive.size(); offset += kWritePiece) {
        // The last piece is whatever remains: a 40 MiB archive goes out as 16, 16 and 8 MiB.
        const std::size_t piece = std::min(kWritePiece, archive.size() - offset);
        if (!file->write(archive.data() + offset, piece)) {
            return WriteOutcome::Failed;
        }
    }
    // An error that surfaces only at flushing or closing counts as a failed write as well.
    if (!file->flush() || !file->close()) {
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

// The stored names must be safe, unique when letter case is ignored, and no
// file may share its name with a folder.
std::wstring checkNames(const std::vector<InputEntry>& entries)
{
    // Returns the message for the first problem found, or an empty string. The first pass collects
    // the folded names and every folder implied by a slash; only then can files be tested against
    // folders, because the clashing path may come later in the list.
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
        // Also catches a file and an explicit folder entry of the same name, since both kinds go
        // into one set.
        if (!names.insert(key).second) {
            return L"Two inputs would be stored under the same name and neither was overwritten: " +
                   utf8ToWide(entry.name);
        }
        // Adds each leading part of the path: a/b/c yields a and a/b, but not the full name.
        for (std::size_t slash = key.find(L'/'); slash != std::wstring::npos; slash = key.find(L'/', slash + 1)) {
            folderPrefixes.insert(key.substr(0, slash));
        }
        keys.push_back(std::move(key));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Only files are tested, because a folder entry that is also the prefix of other names is
        // the normal case.
        if (entries[i].kind == InputKind::File && folderPrefixes.count(keys[i])) {
            return L"A file and a folder would be stored under the same name (letter case is ignored on Windows): " +
                   utf8ToWide(entries[i].name);
        }
    }
    return {};
}

// Needs the sizes and digests of all files, so it can run only after the split pass has filled
// them in. Folders are listed with size 0 and an empty digest.
Bytes buildFileList(const std::vector<InputEntry>& entries, const std::vector<EntryInfo>& infos,
                    const std::vector<std::uint64_t>& sizes, std::uint64_t fileListSize)
{
    Bytes list;
    list.reserve(fileListSize);
    appendFileListCount(list, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == InputKind::Folder) {
            appendFileListEntry(list, kEntryFolder, 0, Digest{}, entries[i].name);
        } else {
            appendFileListEntry(list, kEntryFile, sizes[i], infos[i].sha256, entries[i].name);
        }
    }
    return list;
}

// Appends an entry's name and kind to a layout's catalog entries; a file's
// digest and record follow through appendFileRecord.
void appendEntryHead(StreamSet& layout, const InputEntry& entry)
{
    // The order name, kind, then digest and record is the same in each layout; a folder's entry
    // ends after its kind.
    appendString(layout.entryBytes, entry.name);
    ++layout.entryCount;
    appendU8(layout.entryBytes, entry.kind == InputKind::Folder ? kEntryFolder : kEntryFile);
}

void appendFileRecord(StreamSet& layout, const Digest& digest, const FileParts& parts, bool normalForm, bool& ok)
{
    appendHash(layout.entryBytes, digest);
    scatterFileParts(parts, layout.entryBytes, layout, normalForm, ok);
}

// One pack run, phase by phase: the inputs are checked, read and split into
// the candidate layouts (the mode's own, in Best mode also Normal mode's, and
// the plain one), the layouts coded, the smallest container chosen, written,
// verified and renamed. A phase returns false when the run ends there, with
// result_ set.
class PackRun {
public:
    // Keeps references to the entries and the archive path, so both must outlive the run. The
    // temporary path is built exactly as runPack builds it for the partial output; the two must
    // name the same file or cleanup would miss it.
    PackRun(const std::vector<InputEntry>& entries, const std::wstring& archivePath, PackMode mode, Log& callerLog,
            SafeLog& log, PartialOutput& partial)
        : entries_(entries),
          archivePath_(archivePath),
          tempPath_(archivePath + kPackTempSuffix),
          mode_(mode),
          best_(mode == PackMode::Best),
          callerLog_(callerLog),
          log_(log),
          partial_(partial),
          threads_(std::max(1u, workerThreadCount())),
          infos_(entries.size()),
          sizes_(entries.size(), 0)
    {
    }

    PackResult run(bool& noPng)
    {
        // The chain stops at the first phase that returns false, so a later phase may rely on
        // everything the earlier ones filled in.
        const bool done = checkInputs() && readInputs() && splitIntoLayouts(noPng) && checkLimits() &&
                          buildPlainLayout() && codeLayouts() && chooseContainer() && writeAndVerify();
        return done ? PackResult::Ok : result_;
    }

private:
    // Always returns false, so a phase can end with a single return statement, also in the form
    // "not stopped, or fail".
    bool fail(const std::wstring& message)
    {
        result_ = partial_.deletePartialOutput(message);
        return false;
    }

    bool stopped() { return callerLog_.cancelled(); }

    // Names, counts and the paths the run will write.
    bool checkInputs()
    {
        // The specific checks come first so that the user sees which file is in the way; the probe
        // below then covers what a plain existence test cannot tell.
        if (pathExists(archivePath_)) {
            return fail(L"The output file already exists and was left untouched: " + displayPath(archivePath_));
        }
        if (pathExists(tempPath_)) {
            return fail(L"A leftover file is in the way: " + displayPath(tempPath_));
        }
        // A destination that takes no new file is found now, not after all the coding.
        if (const NewFileProbe probe = probeNewFile(toLongPath(tempPath_)); probe != NewFileProbe::Fits) {
            return fail(probe == NewFileProbe::InTheWay ? L"A leftover file is in the way: " + displayPath(tempPath_)
                                                        : L"Cannot create the archive " + displayPath(archivePath_));
        }
        const std::wstring nameProblem = checkNames(entries_);
        if (!nameProblem.empty()) {
            return fail(nameProblem);
        }
        // Checked before the file list is built, where the count is narrowed to 32 bits.
        if (entries_.size() > kMaxEntryCount) {
            return fail(L"Too many files for one archive (the limit is 1,000,000).");
        }
        // Starts with the 4 bytes of the entry count; each name then adds its own entry size, and
        // the total later serves as the reservation for the list.
        fileListSize_ = 4;
        for (const InputEntry& entry : entries_) {
            fileListSize_ += fileListEntrySize(entry.name.size());
        }
        if (fileListSize_ > kMaxFileListSize) {
            return fail(L"The list of file names is too large for one archive.");
        }
        return !stopped() || fail(L"Stopped.");
    }

    // Read, hash and classify on worker threads; POD files wait for the
    // sequential pass, which classifies their members on threads of their own.
    bool readInputs()
    {
        firstError_.budget = &budget_;
        // Held as a member because the sequential pass goes on counting finished files in it after
        // the workers have ended.
        context_ = std::make_unique<ReadContext>(entries_, log_, firstError_, budget_, infos_, mode_);
        ReadContext& context = *context_;
        // There is no fallback to the calling thread here: a return of 0 is reported as an error.
        if (runThreads(threads_, [&context] { readInputsWorker(context); }) == 0) {
            reportFirstError(firstError_, kMsgUnexpected);
        }
        return !firstError_.stop || fail(firstError_.message);
    }

    // Every entry into the mode's layout and, in Best mode, Normal mode's.
    bool splitIntoLayouts(bool& noPng)
    {
        primary_.useBest = best_ ? 1 : 0;
        normalAlive_ = best_;
        const double entryCount = static_cast<double>(std::max<std::size_t>(1, entries_.size()));
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (stopped()) {
                return fail(L"Stopped.");
            }
            const InputEntry& entry = entries_[i];
            appendEntryHead(primary_, entry);
            if (best_) {
                // Heads are appended even after the Normal layout has been given up; that layout
                // is then dropped whole in checkLimits.
                appendEntryHead(*normal_, entry);
            }
            if (entry.kind == InputKind::Folder) {
                continue;
            }
            EntryInfo& info = infos_[i];
            const bool isPod = hasPodSuffix(entry.name);
            // A POD file has no digest or parts until this call, so it must come before anything
            // below that uses them.
            if (isPod && !readPod(entry, info)) {
                return false;
            }
            // Size and digest outlive the parts, which are emptied below; the file list and the
            // plain layout need them later.
            sizes_[i] = info.parts.size;
            totalSize_ += info.parts.size;
            // If every file is of type Plain or Jpeg this stays false, and buildPlainLayout has
            // nothing to do.
            if (info.parts.type != Plain && info.parts.type != Jpeg) {
                splittable_ = true;
            }
            bool primaryOk = true;
            appendFileRecord(primary_, info.sha256, info.parts, false, primaryOk);
            if (normalAlive_) {
                // The flag itself is passed as the success result, so the first file that cannot
                // be stored in normal form turns the layout off for all files after it.
                appendFileRecord(*normal_, info.sha256, info.parts, true, normalAlive_);
            }
            // The layouts now hold their own copies, so the parts are released file by file
            // instead of staying in memory until the end.
            info.parts = FileParts();
            if (isPod) {
                // fetch_add returns the count before the addition, hence the + 1. With 10 entries,
                // the fifth one done reports 0.4 * 5 / 10 = 0.2.
                const std::uint64_t done = context_->done.fetch_add(1) + 1;
                log_.progress(kProgressRead * static_cast<double>(done) / entryCount);
            }
        }
        // Can be decided only after all entries are split. The result is set directly and not
        // through fail, so nothing is logged; no temporary file exists yet.
        if (best_ && primary_.streams[PngPix8].empty() && primary_.streams[PngPix24].empty() &&
            primary_.streams[PngPix32].empty()) {
            noPng = true;
            result_ = PackResult::NoPng;
            return false;
        }
        return true;
    }

    bool readPod(const InputEntry& entry, EntryInfo& info)
    {
        Bytes bytes;
        const ReadOutcome outcome = readInputFile(toLongPath(entry.path), bytes);
        if (outcome == ReadOutcome::Changed) {
            return fail(L"A file changed while it was being packed: " + entry.path);
        }
        if (outcome != ReadOutcome::Ok) {
            return fail(L"Cannot read " + entry.path);
        }
        // The digest must be taken first, because the next line moves the bytes away.
        info.sha256 = sha256(bytes);
        classifyFile(upperAscii(baseName(entry.name)), std::move(bytes), mode_, true, info.parts);
        return true;
    }

    // Streams the reader would refuse are found now, not after all coding.
    bool checkLimits()
    {
        // Must run before shareIdenticalStreams below, which empties the shared streams of the
        // Normal layout and would make its sizes look too small.
        if (!fitsReaderLimits(streamSizes(primary_), rawCatalogSize(primary_)) ||
            (normalAlive_ && !fitsReaderLimits(streamSizes(*normal_), rawCatalogSize(*normal_)))) {
            return fail(kMsgInputTooLarge);
        }
        fileList_ = buildFileList(entries_, infos_, sizes_, fileListSize_);
        if (best_) {
            if (!normalAlive_) {
                // From here on the pointer is null; the later phases test normalAlive_ before they
                // use it.
                normal_.reset();
                log_.line(L"Note: a PNG could not be put back into its original filtered form, so the comparison "
                          L"with Normal mode's layout was skipped; this archive may be slightly larger than a "
                          L"Normal-mode archive.");
            } else {
                shareIdenticalStreams(primary_, *normal_);
            }
        }
        return true;
    }

    // Every file stored whole, read again in windows on all processors.
    bool buildPlainLayout()
    {
        if (!splittable_) {
            return true;
        }
        if (totalSize_ > kPlainLayoutLimit) {
            log_.line(L"Note: input is larger than " + std::to_wstring(kPlainLayoutLimitMiB) +
                      L" MB, so the plain-layout comparison was skipped; this archive may be slightly larger than "
                      L"a plain 7-Zip archive.");
            return true;
        }
        // Every file goes whole into one stream; reserved at once, it is not
        // copied again as it grows.
        plain_.streams[wholeFileStream(Plain)].reserve(totalSize_);
        std::vector<PlainRead> reads;
        std::size_t windowStart = 0;
        std::size_t windowEnd = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (stopped()) {
                return fail(L"Stopped.");
            }
            const InputEntry& entry = entries_[i];
            appendEntryHead(plain_, entry);
            if (entry.kind == InputKind::Folder) {
                continue;
            }
            // Windows start at a file, since folders are skipped above. In a window that starts at
            // entry 7, entry 9 is found in slot 2.
            if (i >= windowEnd) {
                windowStart = i;
                windowEnd = readPlainWindow(entries_, infos_, sizes_, i, reads);
            }
            PlainRead& read = reads[i - windowStart];
            if (read.outcome == ReadOutcome::Failed) {
                return fail(L"Cannot read " + entry.path);
            }
            // The plain layout stores the digest of the first read, so bytes that no longer match
            // it would make an archive that contradicts itself.
            if (read.outcome == ReadOutcome::Changed || !read.sameDigest) {
                return fail(L"A file changed while it was being packed: " + entry.path);
            }
            FileParts whole;
            whole.type = Plain;
            whole.size = read.bytes.size();
            whole.data = std::move(read.bytes);
            bool ok = true;
            appendFileRecord(plain_, infos_[i].sha256, whole, false, ok);
        }
        // Set only after the last entry, so a layout that was skipped is not coded or compared.
        plainBuilt_ = true;
        return true;
    }

    bool codeLayouts()
    {
        // The primary layout is always included, as the Normal layout's shares refer to it.
        std::vector<StreamSet*> layouts{&primary_};
        if (best_ && normalAlive_) {
            layouts.push_back(normal_.get());
        }
        if (plainBuilt_) {
            layouts.push_back(&plain_);
        }
        if (!codeStreams(layouts, threads_, log_, kProgressRead, kProgressCoded)) {
            return fail(stopped() ? L"Stopped." : kMsgCompressionFailed);
        }
        return !stopped() || fail(L"Stopped.");
    }

    // The container of every coded layout; the smallest by replacesChoice
    // wins and only its bytes are put together. The catalogs of the layouts
    // are packed side by side.
    bool chooseContainer()
    {
        std::vector<StreamSet*> layouts{&primary_};
        if (best_ && normalAlive_) {
            layouts.push_back(normal_.get());
        }
        if (plainBuilt_) {
            layouts.push_back(&plain_);
        }
        // One plan and one error slot per layout, each written by the one thread that took its
        // index.
        std::vector<ContainerPlan> plans(layouts.size());
        std::vector<std::exception_ptr> errors(layouts.size());
        std::atomic<std::size_t> next{0};
        auto planAll = [&] {
            for (std::size_t k = next.fetch_add(1); k < layouts.size(); k = next.fetch_add(1)) {
                try {
                    plans[k] = planContainer(*layouts[k], fileList_, threads_);
                } catch (...) {
                    // An exception must not leave a worker thread, which would end the process; it
                    // is kept here and thrown again below on the thread that runs the pack.
                    errors[k] = std::current_exception();
                }
            }
        };
        if (layouts.size() <= 1 || runThreads(layouts.size(), planAll) == 0) {
            planAll();
        }
        std::size_t chosen = 0;
        for (std::size_t k = 0; k < layouts.size(); ++k) {
            if (errors[k]) {
                std::rethrow_exception(errors[k]);
            }
            // Size 0 marks a plan that failed. It has to be caught before the comparison, where it
            // would win as the smallest.
            if (plans[k].size == 0) {
                return fail(kMsgCompressionFailed);
            }
            // Each layout is compared with the best so far, starting from the mode's own. For
            // sizes 1000, 990 and 995 the second is chosen and the third loses against 990.
            if (k > 0 && replacesChoice(plans[k].size, plans[k].header.coderClass, plans[chosen].size,
                                        plans[chosen].header.coderClass, layouts[k] == &plain_)) {
                chosen = k;
            }
        }
        // The losers' payloads are freed before the archive is put together, to keep the memory
        // peak down.
        for (std::size_t k = 0; k < layouts.size(); ++k) {
            if (k != chosen) {
                std::vector<Bytes>().swap(layouts[k]->tablePayloads);
            }
        }
        assembleContainer(archive_, *layouts[chosen], fileList_, plans[chosen]);
        if (best_ && plans[chosen].header.coderClass == kCoderClassNormal) {
            log_.line(L"Note: Best mode's coder found nothing smaller than Normal mode's within the unpack time "
                      L"budget, so this archive unpacks at Normal speed.");
        }
        return true;
    }

    // Written to the temporary file, read back and verified, then renamed.
    bool writeAndVerify()
    {
        const WriteOutcome written = writeTemporary(tempPath_, archive_, partial_);
        if (written == WriteOutcome::InTheWay) {
            return fail(L"A leftover file is in the way: " + displayPath(tempPath_));
        }
        if (written == WriteOutcome::Failed) {
            return fail(L"Cannot write the archive " + displayPath(archivePath_));
        }
        // Freed before the file is read back, so that two copies of the archive are not held at
        // once.
        Bytes().swap(archive_);
        Bytes readBack;
        if (readInputFile(toLongPath(tempPath_), readBack) != ReadOutcome::Ok) {
            return fail(L"Cannot read back the archive for verification.");
        }
        NameSink names(log_);
        if (!readArchive(readBack, log_, names, ReadMode::Verify)) {
            // After a stop the empty message adds no line here, but the temporary file is still
            // deleted.
            return fail(stopped() ? std::wstring() : L"The archive failed its own verification and was deleted.");
        }
        Bytes().swap(readBack);
        if (stopped()) {
            return fail(L"Stopped.");
        }
        // Does not replace an existing file, so an archive that appeared at the target since the
        // first check is kept.
        if (!fileSystem().renameNoReplace(toLongPath(tempPath_), toLongPath(archivePath_))) {
            return fail(L"Cannot create the archive " + displayPath(archivePath_));
        }
        // The temporary name no longer belongs to this run, so nothing may be deleted under it any
        // more.
        partial_.setWritingBegun(false);
        log_.progress(1.0);
        return true;
    }

    const std::vector<InputEntry>& entries_;
    const std::wstring& archivePath_;
    const std::wstring tempPath_;
    const PackMode mode_;
    const bool best_;
    Log& callerLog_;
    SafeLog& log_;
    PartialOutput& partial_;
    const unsigned threads_;
    // Only the case without PNG pixels changes this to another value than Failed.
    PackResult result_ = PackResult::Failed;

    std::uint64_t fileListSize_ = 0;
    std::vector<EntryInfo> infos_;
    FirstError firstError_;
    MemoryBudget budget_{kReadBudget};
    std::unique_ptr<ReadContext> context_;

    StreamSet primary_;
    std::unique_ptr<StreamSet> normal_ = std::make_unique<StreamSet>();
    // True only in Best mode, and only as long as every file so far could be stored in normal
    // form.
    bool normalAlive_ = false;
    StreamSet plain_;
    bool plainBuilt_ = false;
    std::vector<std::uint64_t> sizes_;
    std::uint64_t totalSize_ = 0;
    bool splittable_ = false;
    Bytes fileList_;
    Bytes archive_;
};

} // namespace

PackResult runPack(const std::vector<InputEntry>& entries, const std::wstring& archivePath, PackMode mode, Log& log,
                   bool& noPng)
{
    SafeLog safeLog(log);
    CancelCheckScope cancelCheck(log);
    // Made outside the try block so that the handler can still use it.
    PartialOutput partial(safeLog, archivePath + kPackTempSuffix);
    try {
        // On an exception the temporary PackRun is destroyed before the handler runs, so its
        // buffers are already free when the message is logged.
        return PackRun(entries, archivePath, mode, log, safeLog, partial).run(noPng);
    } catch (...) {
        try {
            // Logging or deleting may throw in turn; the inner handler keeps that from reaching
            // the caller.
            return partial.deletePartialOutput(log.cancelled() ? L"Stopped." : kMsgUnexpected);
        } catch (...) {
            return PackResult::Failed;
        }
    }
}

} // namespace dova
