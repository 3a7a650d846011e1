/*
 * Turns input files into typed parts for packing. Reader threads share one counter in ReadContext:
 * each takes an index, reserves memory, reads and hashes the file, then hands the bytes to
 * classifyFile, which asks detectFileType for a type and tries the splitter for it. Bytes that are
 * not split are kept whole. A POD goes one level deeper: classifyPod splits it, and
 * classifyPodMembers runs classifyFile on its members with topLevel false, on threads of their
 * own. The first error sets a stop flag that readers test before they take up another entry.
 */
#include "engine/read_classify.h"

#include "engine/run_threads.h"

#include "util/system_info.h"
#include "splitters/bin_splitter.h"
#include "splitters/pod_splitter.h"
#include "splitters/tga_splitter.h"
#include "util/file_system.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/sha256.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace dova {

namespace {

const wchar_t* const kUnexpected = L"Out of memory or an unexpected error while packing.";

bool endsWith(const std::string& text, const char* suffix)
{
    const std::string tail(suffix);
    // The length test comes first because the unsigned subtraction would wrap for a short name.
    // A.TGA is compared from 5 - 4 = 1.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void releaseBytes(Bytes& bytes)
{
    // Swapping with an empty temporary gives the memory back at once; clear() could keep the
    // capacity.
    Bytes().swap(bytes);
}

// A split is kept only when it rebuilds the file byte for byte.
bool trySplitPod(const Bytes& data, PodParts& parts)
{
    // Both limits are also enforced by readEntryRecord, so a POD beyond them could not be read
    // back as a split. The costly rebuild runs only after the cheaper tests pass.
    return data.size() <= kMaxPodSize && splitPod(data, parts) && parts.members.size() <= kMaxPodEntries &&
           rebuildPod(parts) == data;
}

// The reader's size rule for TGA records, so every record written passes it.
bool trySplitTga(const Bytes& data, TgaParts& parts)
{
    if (!splitTga(data, parts)) {
        // The caller passes out.tga itself, so a refused split is wiped here; otherwise the Plain
        // result would carry stray parts.
        parts = TgaParts();
        return false;
    }
    if (!checkTgaPartSizes(parts.header.size(), parts.pixels.size(), parts.tail.size(), data.size())) {
        parts = TgaParts();
        return false;
    }
    return true;
}

bool trySplitBin(const Bytes& data, BinParts& parts)
{
    // takeBinRecord applies the same size check when the record is read back.
    if (splitBinModel(data, parts) &&
        checkBinPartSizes(parts.ops.size(), parts.verts.size(), parts.normals.size(), parts.uvs.size(),
                          parts.faces.size(), parts.other.size(), data.size())) {
        return true;
    }
    parts = BinParts();
    return false;
}

// The members of one POD being classified on several threads.
struct PodMemberContext {
    std::atomic<std::uint64_t> nextJob{0};
    std::uint64_t count = 0;
    std::atomic<bool>& failed;
    PodParts& pod;
    PackMode mode;
    std::vector<FileParts>& members;
};

void splitPodMembersWorker(PodMemberContext& context)
{
    try {
        for (;;) {
            // Each index goes to one thread, so that thread can move the member out and write its
            // result without a lock.
            const std::uint64_t j = context.nextJob.fetch_add(1);
            if (j >= context.count) {
                return;
            }
            if (isStopRequested()) {
                // Members not yet taken stay unclassified after a stop, so the whole POD has to
                // count as failed.
                context.failed = true;
                return;
            }
            Bytes data = std::move(context.pod.members[j]);
            classifyFile(upperAscii(podEntryName(context.pod.head, j)), std::move(data), context.mode, false,
                         context.members[j]);
        }
    } catch (...) {
        // An exception leaving a thread's function would end the process, so it becomes a flag
        // that is looked at after the join.
        context.failed = true;
    }
}

void classifyPod(Bytes& data, PackMode mode, FileParts& out)
{
    PodParts parts;
    if (!trySplitPod(data, parts)) {
        out.type = Plain;
        out.data = std::move(data);
        return;
    }
    // The parts hold their own bytes, so the file's buffer is freed before the members are
    // classified and need memory themselves.
    releaseBytes(data);
    out.type = Pod;
    std::atomic<bool> failed{false};
    classifyPodMembers(parts, mode, out.members, failed);
    // A stop also arrives here as failed, so whoever catches the bad_alloc has to ask the log
    // which it was, as readInputsWorker does.
    if (failed) {
        throw std::bad_alloc();
    }
    out.podHead = std::move(parts.head);
    out.podGaps = std::move(parts.gaps);
    out.podSize = parts.size;
}

} // namespace

ReadOutcome readInputFile(const std::wstring& longPath, Bytes& out)
{
    out.clear();
    auto file = fileSystem().openRead(longPath);
    std::uint64_t size = 0;
    if (!file || !file->size(size) || size > SIZE_MAX) {
        return ReadOutcome::Failed;
    }
    out.resize(static_cast<std::size_t>(size));
    std::size_t have = 0;
    while (have < out.size()) {
        std::size_t got = 0;
        if (!file->read(out.data() + have, out.size() - have, got)) {
            out.clear();
            return ReadOutcome::Failed;
        }
        // The file ended before its reported size; the comparison below turns this into Changed.
        if (got == 0) {
            break;
        }
        have += got;
    }
    // The file must end exactly here and still have the size it had.
    std::uint8_t probe = 0;
    // With a size of 100, a file cut to 60 leaves have at 60, and one grown to 120 sets extra to
    // 1; both give Changed.
    std::size_t extra = 0;
    std::uint64_t sizeAfter = 0;
    if (!file->read(&probe, 1, extra) || !file->size(sizeAfter)) {
        out.clear();
        return ReadOutcome::Failed;
    }
    if (have != out.size() || extra != 0 || sizeAfter != size) {
        out.clear();
        return ReadOutcome::Changed;
    }
    return ReadOutcome::Ok;
}

std::uint64_t inputFileSize(const std::wstring& longPath)
{
    auto file = fileSystem().openRead(longPath);
    std::uint64_t size = 0;
    if (!file || !file->size(size)) {
        return 0;
    }
    return size;
}

void reportFirstError(FirstError& firstError, const std::wstring& message)
{
    {
        std::lock_guard<std::mutex> lock(firstError.mutex);
        if (firstError.message.empty()) {
            firstError.message = message;
        }
        // Set under the lock and after the message, so a thread that sees stop and then locks
        // finds the message in place.
        firstError.stop = true;
    }
    // Done after the lock is dropped, so a thread that goes on because of the abort does not find
    // the mutex held.
    if (firstError.budget) {
        firstError.budget->abort();
    }
}

void readInputsWorker(ReadContext& context)
{
    const std::uint64_t count = context.entries.size();
    for (;;) {
        const std::uint64_t i = context.nextJob.fetch_add(1);
        if (i >= count || context.firstError.stop) {
            return;
        }
        try {
            if (context.log.cancelled()) {
                reportFirstError(context.firstError, L"Stopped.");
                return;
            }
            const InputEntry& entry = context.entries[i];
            if (entry.kind == InputKind::Folder || hasPodSuffix(entry.name)) {
                continue;
            }
            const std::wstring longPath = toLongPath(entry.path);
            // A file that cannot be opened gives 0 here and is not refused yet; readInputFile
            // opens it again and its outcome is reported.
            const std::uint64_t size = inputFileSize(longPath);
            // The file's bytes and its parts may be held at once.
            BudgetReservation reservation = context.budget.acquire(size * 2);
            // No message is set here; reportFirstError stores its own before it aborts the budget.
            if (!reservation.granted()) {
                return;
            }
            Bytes bytes;
            const ReadOutcome outcome = readInputFile(longPath, bytes);
            if (outcome != ReadOutcome::Ok) {
                reportFirstError(context.firstError, outcome == ReadOutcome::Changed
                                                         ? L"A file changed while it was being packed: " + entry.path
                                                         : L"Cannot read " + entry.path);
                return;
            }
            EntryInfo& info = context.infos[i];
            // Hashing must come before classifyFile, which takes the bytes away.
            info.sha256 = sha256(bytes);
            classifyFile(upperAscii(baseName(entry.name)), std::move(bytes), context.mode, true, info.parts);
            reservation.release();
            const std::uint64_t done = context.done.fetch_add(1) + 1;
            // Reading fills up to 0.4 of the bar: 5 of 10 entries done gives 0.2. Skipped folders
            // and PODs are in count but do not raise done.
            context.log.progress(0.4 * static_cast<double>(done) / static_cast<double>(count));
        } catch (...) {
            reportFirstError(context.firstError, context.log.cancelled() ? L"Stopped." : kUnexpected);
            return;
        }
    }
}

std::uint8_t detectFileType(const std::string& upperName, const Bytes& data)
{
    static const std::uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Content wins over the name: these bytes in a .TXT file still give Png.
    if (data.size() >= 8 && std::equal(pngSignature, pngSignature + 8, data.begin())) {
        return Png;
    }
    if (upperName.size() < 4) {
        return Plain;
    }
    if (endsWith(upperName, ".POD")) {
        // Only the directory is parsed here; whether the POD can be kept as a split is settled in
        // classifyPod.
        PodDirectory directory;
        return parsePodDirectory(data.data(), data.size(), directory) ? Pod : Plain;
    }
    if (endsWith(upperName, ".JPG") || (upperName.size() >= 5 && endsWith(upperName, ".JPEG"))) {
        return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF ? Jpeg : Plain;
    }
    if (endsWith(upperName, ".TXT")) {
        return Txt;
    }
    if (endsWith(upperName, ".TGA")) {
        return Tga;
    }
    if (endsWith(upperName, ".BIN")) {
        // Provisional: classifyFile changes it to BinSplit when the split succeeds.
        return BinWhole;
    }
    return Plain;
}

void classifyFile(const std::string& upperName, Bytes data, PackMode mode, bool topLevel, FileParts& out)
{
    // Taken first, since data is moved away or freed on the paths below.
    out.size = data.size();
    const std::uint8_t type = detectFileType(upperName, data);
    switch (type) {
    case Pod:
        // readFileRecord refuses the type Pod for a member, so one must never be recorded that
        // way.
        if (!topLevel) {
            break; // a POD inside a POD is stored whole
        }
        classifyPod(data, mode, out);
        return;
    case Png:
        // PNGs are stored whole until their splitter is wired in.
        break;
    case Tga:
        if (trySplitTga(data, out.tga)) {
            out.type = Tga;
            releaseBytes(data);
            return;
        }
        break;
    case BinWhole:
        if (trySplitBin(data, out.bin)) {
            out.type = BinSplit;
            releaseBytes(data);
            return;
        }
        out.type = BinWhole;
        out.data = std::move(data);
        return;
    case Jpeg:
    case Txt:
        out.type = type;
        out.data = std::move(data);
        return;
    default:
        break;
    }
    out.type = Plain;
    out.data = std::move(data);
}

void classifyPodMembers(PodParts& pod, PackMode mode, std::vector<FileParts>& members, std::atomic<bool>& failed)
{
    const std::uint64_t count = pod.members.size();
    members.clear();
    // Sized before the threads start: workers hold references to elements, which a later growth
    // could move.
    members.resize(count);
    PodMemberContext context{{0}, count, failed, pod, mode, members};
    // Three members on eight processors get three threads. An empty POD gets max(1, 0) = 1, whose
    // worker returns at once, so a zero from runThreads always means that no thread could be
    // started.
    const std::uint64_t wanted = std::max<std::uint64_t>(1, std::min<std::uint64_t>(count, std::max(1u, processorCount())));
    // Fewer threads than wanted is no failure, as those that run share the counter and take all
    // the jobs. The join inside also keeps the local context alive long enough.
    if (runThreads(static_cast<std::size_t>(wanted), [&context] { splitPodMembersWorker(context); }) == 0) {
        failed = true;
    }
}

} // namespace dova
