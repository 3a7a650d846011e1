/*
 * Turns the raw streams of a set of layouts into coded payloads: an LZMA2 result for each unshared
 * stream, and image or PAQ results where the saved bytes pay for the unpack time. One CodingRun
 * carries the tasks, outputs, use counts and memory gate through the steps codeLayouts runs in
 * order. Phase one codes images beside the LZMA2 jobs; phase two starts PAQ only afterwards,
 * because it needs the LZMA2 sizes to tell which image results count against the time budget.
 * Workers write into slots sized beforehand. Stream bytes go at their last use, so placement and
 * the final time check read the table columns instead.
 */
#include "engine/coding_scheduler.h"

#include "coders/backend.h"
#include "coders/best_budget.h"
#include "coders/img_backend.h"
#include "coders/lzma2_backend.h"
#include "coders/paq_backend.h"
#include "util/memory_budget.h"
#include "util/sha256.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace dova {

namespace {

constexpr std::uint64_t kGiB = 1073741824;
constexpr std::uint64_t kUnknownMemoryBudget = 3 * kGiB;
constexpr std::uint64_t kBestCodersReserve = 3 * kGiB;
constexpr std::uint64_t kMinimumBudget = kGiB;
constexpr std::uint64_t kFallbackDictionaries[] = {67108864, 16777216}; // 64 MiB, 16 MiB
constexpr double kBytesPerUnpackSecond = 1024.0;
// Huge but finite cost charged when a probe fails, so that the layout's sum in checkUnpackTime
// passes any realistic limit and the layout goes back to LZMA2.
constexpr double kFailedProbeSeconds = 1e30;

// Both overrides are atomic because worker threads may read them while another thread sets them;
// null selects the built-in route.
std::atomic<NormalEncoder> normalEncoderOverride{nullptr};
std::atomic<UnpackProbe> unpackProbeOverride{nullptr};

Bytes normalEncode(const Bytes& input, unsigned threads, std::uint64_t dictionary)
{
    if (NormalEncoder encoder = normalEncoderOverride.load())
        return encoder(input, threads, dictionary);
    if (dictionary != kLzma2DictionarySize)
        return lzma2Encode(input, threads, dictionary);
    // Stays empty when there is no Normal backend, which the callers treat like a failed encode.
    Bytes out;
    if (Backend* backend = backendFor(CoderId::Normal))
        backend->encode(out, input, {}, threads);
    return out;
}

// Never throws; an encoder that does counts as one that failed.
Bytes tryNormalEncode(const Bytes& input, unsigned threads, std::uint64_t dictionary)
{
    try {
        return normalEncode(input, threads, dictionary);
    } catch (...) {
        return {};
    }
}

// An override is asked first, whatever the coder. A coder without a probe and a probe that throws
// both end in false, and the caller then charges kFailedProbeSeconds.
bool probeUnpackTime(CoderId coder, const Bytes& payload, std::uint64_t rawSize, double* seconds)
{
    try {
        if (UnpackProbe probe = unpackProbeOverride.load())
            return probe(coder, payload.data(), payload.size(), rawSize, seconds);
        if (coder == CoderId::Paq)
            return probePaqUnpackTime(payload.data(), payload.size(), rawSize, seconds);
        if (coder == CoderId::Image)
            return probeImgUnpackTime(payload.data(), payload.size(), rawSize, seconds);
    } catch (...) {
    }
    return false;
}

// A Best output is worth its unpack time when it saves at least 1024 bytes
// per estimated second.
bool savesEnough(const Bytes& output, const Bytes& current, double cost)
{
    // The size test comes before the subtraction, which is unsigned and would wrap for a larger
    // output. With a cost of 10 seconds the output must be at least 10240 bytes smaller: 10240
    // passes, 10239 does not. An empty output means the coder declined and never wins.
    return !output.empty() && output.size() < current.size()
        && static_cast<double>(current.size() - output.size()) >= kBytesPerUnpackSecond * cost;
}

void freeBytes(Bytes& bytes)
{
    // Swapping with a temporary gives the memory back at once, where clear() may keep the
    // capacity.
    Bytes().swap(bytes);
}

std::wstring dictionaryNote(std::uint64_t dictionary)
{
    return L"Note: not enough memory for the full " + std::to_wstring(kLzma2DictionarySize / 1048576)
        + L" MB dictionary on one part; it was packed with " + std::to_wstring(dictionary / 1048576)
        + L" MB instead (archive slightly larger).";
}

const wchar_t* const kFallbackNote = L"Note: the Best coder could not run on part of the input (not enough "
                                     L"memory?); that part was packed with the Normal coder.";
const wchar_t* const kUnpackTimeNote = L"Note: Best mode's coders would have asked more unpack time than "
                                       L"allowed for part of this archive; that part uses the Normal coder.";

// position is the row in the layout's table columns, while id indexes its streams and segments.
// They differ once an empty stream is skipped: with streams 0 and 2 filled and 1 empty and
// unshared, id 2 sits at position 1.
struct CodingTask {
    StreamSet* layout;
    std::uint64_t position;
    std::uint8_t id;
    CoderId coder;
    double cost; // estimated unpack seconds of the coder's result; 0 for Normal
};

// candidates and positions run in parallel. The candidates point at the layout's segments, which
// releaseStream empties, so each plan holds a use of its own on these streams until phase two is
// over.
struct BestLayoutPlan {
    StreamSet* layout;
    std::vector<StreamCandidate> candidates;
    std::vector<std::uint64_t> positions; // table position of each candidate
    std::uint64_t totalSize = 0;
};

// How many tasks or phases still need a stream's bytes. The keys are all
// made before any worker starts, so workers only look up and count.
using StreamUseCounts = std::map<std::pair<const StreamSet*, std::uint64_t>, std::unique_ptr<std::atomic<std::int32_t>>>;

struct CodingRun {
    CodingRun(Log& log, double from, double to, unsigned threads)
        : log(log), from(from), to(to), threads(threads)
    {
    }

    Log& log;
    double from;
    double to;
    unsigned threads;
    std::vector<CodingTask> normalTasks;
    std::vector<CodingTask> bestTasks;
    // Parallel to bestTasks by index; each task writes only its own slot.
    std::vector<Bytes> bestOutputs;
    StreamUseCounts useCounts;
    std::atomic<std::uint64_t> nextNormalJob{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> fallback{false}; // some PAQ task declined or did not start
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::unique_ptr<MemoryBudget> budget;
    // Same limit the gate was made with, kept so that a job can cut its block count before it asks
    // for memory.
    std::uint64_t budgetLimit = 0;
    unsigned jobThreads = 2;
};

// Joins the threads of a phase on every way out, so no thread outlives the
// run state it works on.
struct ThreadGroup {
    std::vector<std::thread> threads;
    ~ThreadGroup() { joinThreads(threads); }
};

std::uint64_t streamSize(const CodingTask& task)
{
    return task.layout->streams[task.id].size();
}

void countUse(StreamUseCounts& counts, const StreamSet* layout, std::uint64_t position)
{
    auto& counter = counts[{layout, position}];
    if (!counter)
        counter = std::make_unique<std::atomic<std::int32_t>>(0);
    counter->fetch_add(1);
}

// Frees the stream's bytes and segments when the last user lets go of them.
void releaseStream(StreamUseCounts& counts, StreamSet* layout, std::uint64_t position)
{
    const auto found = counts.find({layout, position});
    if (found == counts.end())
        return;
    // fetch_sub returns the value before the subtraction, so 1 marks the caller that let go last,
    // and just that one thread frees the stream.
    if (found->second->fetch_sub(1) != 1)
        return;
    const std::uint8_t id = layout->tableIds[position];
    freeBytes(layout->streams[id]);
    std::vector<StreamSegment>().swap(layout->segments[id]);
}

void progressStep(CodingRun& run, const CodingTask& task)
{
    // May free the stream, so callers must be finished with its bytes and segments before they
    // report the step.
    releaseStream(run.useCounts, task.layout, task.position);
    const std::uint64_t done = run.done.fetch_add(1) + 1;
    const std::uint64_t total = std::max<std::uint64_t>(1, run.total.load());
    const double fraction = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    // Maps the finished share onto the caller's range: with from 0.2, to 0.8 and 3 of 6 tasks
    // done, it reports 0.5.
    run.log.progress(run.from + (run.to - run.from) * fraction);
}

void stopRun(CodingRun& run)
{
    // Workers check the flag before they start a job, while a job at the gate finds its
    // reservation not granted. The gate is dereferenced here, so this may run only after
    // runPhaseOne has made it.
    run.stop = true;
    run.budget->abort();
}

// The SHA-256 of a stream, taken on a thread of its own (or at once when no
// thread can be started); waited for at the latest when it goes out of scope.
class StreamDigest {
public:
    // Keeps references to both arguments, so the stream must stay unchanged and both must stay
    // alive until wait() returns.
    StreamDigest(const Bytes& stream, Digest& digest)
    {
        try {
            thread_ = std::thread([&stream, &digest] { digest = sha256(stream); });
        } catch (...) {
            digest = sha256(stream);
        }
    }
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;
    // Destroying a std::thread that is still joinable ends the program, so the wait also covers
    // the paths on which an exception leaves the job.
    ~StreamDigest() { wait(); }

    void wait()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// One LZMA2 job: takes Normal tasks until none is left.
void lzma2StreamWorker(CodingRun& run)
{
    for (;;) {
        // The shared counter hands each index to one worker, in the order left by orderTasks.
        const std::uint64_t job = run.nextNormalJob.fetch_add(1);
        if (job >= run.normalTasks.size() || run.stop)
            return;
        try {
            if (run.log.cancelled()) {
                stopRun(run);
                return;
            }
            const CodingTask& task = run.normalTasks[job];
            const Bytes& stream = task.layout->streams[task.id];
            const std::uint64_t memory = lzma2EncodeMemory(stream.size());
            // The block count is settled first because the reservation has to cover the encoder
            // memory of every block coded at the same time.
            const std::uint64_t blocks = lzma2ParallelBlocks(run.jobThreads, stream.size(), run.budgetLimit);
            BudgetReservation reservation = run.budget->acquire(blocks * memory);
            if (!reservation.granted()) {
                run.stop = true;
                return;
            }
            // Two encoder threads per block: 2 blocks give 4 threads. A stream with few blocks may
            // thus use fewer threads than jobThreads allows.
            const auto encoderThreads = static_cast<unsigned>(2 * blocks);
            // The stream's digest is taken on a thread beside the encoder,
            // which only reads the same bytes; the stream is freed after both.
            StreamDigest digest(stream, task.layout->tableDigests[task.position]);
            // Refers to a slot sized in buildStreamTables. No other task writes this position, so
            // no lock is needed.
            Bytes& normal = task.layout->tableFallbackPayloads[task.position];
            normal = tryNormalEncode(stream, encoderThreads, kLzma2DictionarySize);
            // Retries with smaller dictionaries, in falling order, while there is no result. A
            // size not below the configured one is skipped, as it would not ask for less memory.
            // The first success ends the retries and logs one note.
            for (std::uint64_t dictionary : kFallbackDictionaries) {
                if (!normal.empty() || dictionary >= kLzma2DictionarySize)
                    continue;
                normal = tryNormalEncode(stream, encoderThreads, dictionary);
                if (!normal.empty())
                    run.log.line(dictionaryNote(dictionary));
            }
            // Given back before the digest wait, so that other jobs can have the encoder memory
            // while the hash is still running.
            reservation.release();
            // Must come before progressStep, which may free the bytes the digest thread is
            // reading.
            digest.wait();
            // LZMA2 is the last resort for a stream, so a missing result here stops the whole run,
            // unlike a declined Best task.
            if (normal.empty())
                stopRun(run);
            progressStep(run, task);
        } catch (...) {
            stopRun(run);
            return;
        }
    }
}

// One Best task: an empty output means the coder declined.
void compressStreamJob(CodingRun& run, std::size_t index)
{
    try {
        const CodingTask& task = run.bestTasks[index];
        Bytes& output = run.bestOutputs[index];
        // A stopped or cancelled run skips the encoder but still goes through the step below, so
        // the use count stays right.
        if (!run.stop && !run.log.cancelled()) {
            try {
                if (Backend* backend = backendFor(task.coder)) {
                    backend->encode(output, task.layout->streams[task.id], task.layout->segments[task.id],
                                    run.threads);
                }
            } catch (...) {
                // Drops whatever was written before the exception, since a partial output would
                // otherwise pass for a finished one.
                freeBytes(output);
            }
        }
        // Only PAQ raises the note flag; an image task that comes back empty just leaves the
        // stream to the other coders.
        if (output.empty() && task.coder == CoderId::Paq)
            run.fallback = true;
        progressStep(run, task);
    } catch (...) {
        run.stop = true;
    }
}

// A Best task whose thread could not be started is given up.
void giveUpBestTask(CodingRun& run, std::size_t index)
{
    if (run.bestTasks[index].coder == CoderId::Paq)
        run.fallback = true;
    progressStep(run, run.bestTasks[index]);
}

void startBestThreads(CodingRun& run, ThreadGroup& group, std::size_t first, std::size_t last)
{
    for (std::size_t index = first; index < last; ++index) {
        try {
            // Each Best task gets a thread of its own, unlike the LZMA2 jobs, which share a queue.
            group.threads.emplace_back(compressStreamJob, std::ref(run), index);
        } catch (...) {
            giveUpBestTask(run, index);
        }
    }
}

// Step 1: the stream table of every layout and its Normal tasks.
void buildStreamTables(CodingRun& run, const std::vector<StreamSet*>& layouts)
{
    for (StreamSet* layout : layouts) {
        layout->tableIds.clear();
        for (std::uint8_t id = 0; id < kStreamCount; ++id) {
            // A shared stream gets a row even when its own bytes are empty, but no task.
            // copySharedPositions fills that row later from the owner.
            const bool shared = layout->shares[id].owner != nullptr;
            if (layout->streams[id].empty() && !shared)
                continue;
            const std::uint64_t position = layout->tableIds.size();
            layout->tableIds.push_back(id);
            if (!shared)
                run.normalTasks.push_back({layout, position, id, CoderId::Normal, 0.0});
        }
        const std::size_t length = layout->tableIds.size();
        // All columns get their full length here, before any thread starts, so that references
        // into them stay valid while the workers write.
        layout->tableDigests.assign(length, Digest{});
        layout->tableRawSizes.assign(length, 0);
        layout->tablePayloads.assign(length, Bytes());
        layout->tableFallbackPayloads.assign(length, Bytes());
        layout->tableCoders.assign(length, CoderId::Normal);
    }
}

// Step 2: the Best candidates of a layout and the image tasks within its
// unpack-time budget.
BestLayoutPlan planBestLayout(CodingRun& run, StreamSet* layout)
{
    BestLayoutPlan plan{layout, {}, {}, 0};
    for (std::uint64_t position = 0; position < layout->tableIds.size(); ++position) {
        const std::uint8_t id = layout->tableIds[position];
        // Shared rows take their payload from the owner, so offering them here would code the same
        // stream twice. They also add nothing to totalSize, and so nothing to the time budget.
        if (layout->shares[id].owner)
            continue;
        plan.candidates.push_back({id, layout->streams[id].size(), &layout->segments[id]});
        plan.positions.push_back(position);
        plan.totalSize += layout->streams[id].size();
    }

    std::vector<std::size_t> images;
    for (std::size_t i = 0; i < plan.candidates.size(); ++i) {
        // A decode time of zero keeps a stream out of the image choice.
        if (imgDecodeTime(*plan.candidates[i].segments, plan.candidates[i].size) > 0)
            images.push_back(i);
    }
    // Larger streams get first call on the budget; the stable sort keeps table order among equal
    // sizes.
    std::stable_sort(images.begin(), images.end(), [&](std::size_t a, std::size_t b) {
        return plan.candidates[a].size > plan.candidates[b].size;
    });
    const double budget = unpackTimeBudget(plan.totalSize);
    double used = 0.0;
    for (std::size_t i : images) {
        const StreamCandidate& candidate = plan.candidates[i];
        const double cost = imgDecodeTime(*candidate.segments, candidate.size);
        // Skips a stream that does not fit but goes on to cheaper ones. With a budget of 10 and
        // costs 6, 5 and 3, it takes 6, passes over 5 and takes 3, for 9 in all.
        if (used + cost > budget)
            continue;
        used += cost;
        run.bestTasks.push_back({layout, plan.positions[i], candidate.id, CoderId::Image, cost});
    }
    return plan;
}

// Step 3: largest streams first, so the longest jobs start early.
void orderTasks(CodingRun& run)
{
    std::stable_sort(run.normalTasks.begin(), run.normalTasks.end(),
                     [](const CodingTask& a, const CodingTask& b) { return streamSize(a) > streamSize(b); });
    // Outputs are matched to tasks by index, so this order must not change once bestOutputs is in
    // use. Phase two only appends.
    std::stable_sort(run.bestTasks.begin(), run.bestTasks.end(), [](const CodingTask& a, const CodingTask& b) {
        if (a.coder != b.coder)
            return a.coder > b.coder;
        return streamSize(a) > streamSize(b);
    });
}

// Step 4: use counts and raw sizes; the digests follow before any stream is freed.
void prepareStreams(CodingRun& run, const std::vector<BestLayoutPlan>& plans)
{
    // A stream with an LZMA2 task, an image task and a place in a plan starts with three uses; one
    // with only an LZMA2 task is freed as soon as that job ends.
    for (const CodingTask& task : run.normalTasks)
        countUse(run.useCounts, task.layout, task.position);
    for (const CodingTask& task : run.bestTasks)
        countUse(run.useCounts, task.layout, task.position);
    // The plan's own use keeps the bytes alive between the phases, when it is not yet known which
    // streams PAQ will take.
    for (const BestLayoutPlan& plan : plans) {
        for (std::uint64_t position : plan.positions)
            countUse(run.useCounts, plan.layout, position);
    }
    // The digests are taken by the LZMA2 jobs beside their encoders.
    for (const CodingTask& task : run.normalTasks)
        task.layout->tableRawSizes[task.position] = streamSize(task);
}

// Step 5: image tasks beside at most three LZMA2 jobs. False when stopped.
bool runPhaseOne(CodingRun& run)
{
    const std::size_t imageTasks = run.bestTasks.size();
    run.total = run.normalTasks.size() + imageTasks;
    run.done = 0;
    run.bestOutputs.resize(imageTasks);
    // At least one job even without Normal tasks; that worker finds the queue empty and returns.
    const unsigned jobs = normalJobCount(run.normalTasks.size());
    run.jobThreads = lzma2JobThreads(run.threads, jobs);
    // The share kept back for Best coders is taken off only when image tasks really run beside the
    // LZMA2 jobs.
    run.budgetLimit = codingMemoryBudget(imageTasks > 0);
    run.budget = std::make_unique<MemoryBudget>(run.budgetLimit);

    ThreadGroup group;
    // With the room reserved, emplace_back does not have to reallocate, so what it throws comes
    // from starting the thread.
    group.threads.reserve(imageTasks + jobs);
    startBestThreads(run, group, 0, imageTasks);
    unsigned workers = 0;
    for (; workers < jobs; ++workers) {
        try {
            group.threads.emplace_back(lzma2StreamWorker, std::ref(run));
        } catch (...) {
            // Fewer workers than planned are enough, since they share one queue. Only having none
            // at all while tasks wait counts as a failure.
            break;
        }
    }
    if (workers == 0 && !run.normalTasks.empty())
        stopRun(run);
    joinThreads(group.threads);
    return !run.stop;
}

// Step 8: PAQ tasks within what the image tasks left of each budget.
// False when the job was stopped.
bool runPhaseTwo(CodingRun& run, const std::vector<BestLayoutPlan>& plans)
{
    const std::size_t imageTasks = run.bestTasks.size();
    for (const BestLayoutPlan& plan : plans) {
        // Adds up only the image results that will be worth placing, so an image task that
        // declined or saved too little returns its share of the budget to PAQ. The comparison uses
        // the fallback column because tablePayloads is still empty at this point.
        double used = 0.0;
        for (std::size_t i = 0; i < imageTasks; ++i) {
            const CodingTask& task = run.bestTasks[i];
            if (task.layout == plan.layout
                && savesEnough(run.bestOutputs[i], plan.layout->tableFallbackPayloads[task.position], task.cost))
                used += task.cost;
        }
        for (std::size_t chosen : choosePaqStreams(plan.candidates, plan.totalSize, used)) {
            const StreamCandidate& candidate = plan.candidates[chosen];
            const std::uint64_t position = plan.positions[chosen];
            run.bestTasks.push_back(
                {plan.layout, position, candidate.id, CoderId::Paq, paqDecodeTime(*candidate.segments, candidate.size)});
            // The key exists since prepareStreams, and the plan's use keeps the count above zero,
            // so the bytes are still there for the new task.
            run.useCounts.at({plan.layout, position})->fetch_add(1);
        }
    }
    const std::size_t allTasks = run.bestTasks.size();
    // No thread is running here, so growing the vector is allowed; the image outputs keep their
    // indexes.
    run.bestOutputs.resize(allTasks);
    run.total.fetch_add(allTasks - imageTasks);

    ThreadGroup group;
    group.threads.reserve(allTasks - imageTasks);
    startBestThreads(run, group, imageTasks, allTasks);
    joinThreads(group.threads);

    // Drops the plans' uses only after the PAQ threads have been joined, which frees the streams
    // that are left.
    for (const BestLayoutPlan& plan : plans) {
        for (std::uint64_t position : plan.positions)
            releaseStream(run.useCounts, plan.layout, position);
    }
    // A PAQ task that fails does not fail the phase, because the LZMA2 payload of its stream is
    // already there.
    return !run.log.cancelled();
}

// Steps 10 and 11: the LZMA2 results take their places, then each Best
// output replaces what its position holds when it saves enough.
void placePayloads(CodingRun& run, const std::vector<StreamSet*>& layouts)
{
    for (StreamSet* layout : layouts) {
        for (std::uint64_t position = 0; position < layout->tableIds.size(); ++position) {
            if (layout->shares[layout->tableIds[position]].owner)
                continue;
            std::swap(layout->tablePayloads[position], layout->tableFallbackPayloads[position]);
            layout->tableCoders[position] = CoderId::Normal;
        }
    }
    // Image tasks come before PAQ tasks, and each output has to beat the current holder. With
    // LZMA2 at 100000 bytes, an image output of 80000 at 10 seconds wins; a PAQ output of 75000 at
    // 10 seconds then saves only 5000 of the needed 10240 and loses.
    for (std::size_t i = 0; i < run.bestTasks.size(); ++i) {
        const CodingTask& task = run.bestTasks[i];
        StreamSet& layout = *task.layout;
        Bytes& output = run.bestOutputs[i];
        if (savesEnough(output, layout.tablePayloads[task.position], task.cost)) {
            // Only the first Best output moves the LZMA2 payload back to the fallback column,
            // where checkUnpackTime can find it. A second one must leave that column alone, or the
            // image payload would replace it.
            if (layout.tableCoders[task.position] == CoderId::Normal)
                std::swap(layout.tablePayloads[task.position], layout.tableFallbackPayloads[task.position]);
            std::swap(layout.tablePayloads[task.position], output);
            layout.tableCoders[task.position] = task.coder;
        }
        // Holds either a losing output or the payload just displaced; neither is needed again.
        freeBytes(output);
    }
}

// The owner's row of a shared position, or null when the share does not
// name a row of its owner.
const StreamShare* validShare(const StreamSet& layout, std::uint8_t id)
{
    const StreamShare& share = layout.shares[id];
    if (!share.owner || share.position >= share.owner->tableIds.size()
        || share.position >= share.owner->tablePayloads.size())
        return nullptr;
    return &share;
}

// Step 12. False when a share names no row of its owner.
bool copySharedPositions(const std::vector<StreamSet*>& layouts)
{
    for (StreamSet* layout : layouts) {
        for (std::uint64_t position = 0; position < layout->tableIds.size(); ++position) {
            const std::uint8_t id = layout->tableIds[position];
            if (!layout->shares[id].owner)
                continue;
            const StreamShare* share = validShare(*layout, id);
            if (!share)
                return false;
            const StreamSet& owner = *share->owner;
            // Copied rather than swapped, since the owner still needs its payload. This must
            // follow placePayloads, so that the copy has the coder finally chosen for the owner's
            // row.
            layout->tablePayloads[position] = owner.tablePayloads[share->position];
            layout->tableCoders[position] = owner.tableCoders[share->position];
            layout->tableDigests[position] = owner.tableDigests[share->position];
            layout->tableRawSizes[position] = owner.tableRawSizes[share->position];
        }
    }
    return true;
}

// Step 13: a layout whose Best payloads would ask more unpack work than its
// stream bytes allow goes back to LZMA2 for all of them.
void checkUnpackTime(CodingRun& run, const std::vector<StreamSet*>& layouts)
{
    for (StreamSet* layout : layouts) {
        std::uint64_t rawTotal = 0;
        double seconds = 0.0;
        bool anyBest = false;
        for (std::uint64_t position = 0; position < layout->tableIds.size(); ++position) {
            // Counts every row, LZMA2 and shared ones included, so the limit grows with all the
            // bytes the layout unpacks, while only Best rows add seconds.
            rawTotal += layout->tableRawSizes[position];
            const CoderId coder = layout->tableCoders[position];
            if (coder == CoderId::Normal)
                continue;
            anyBest = true;
            double probed = 0.0;
            if (!probeUnpackTime(coder, layout->tablePayloads[position], layout->tableRawSizes[position], &probed))
                probed = kFailedProbeSeconds;
            seconds += probed;
        }
        // A sum exactly at the limit keeps the Best payloads.
        if (!anyBest || !(unpackWorkLimit(rawTotal) < seconds))
            continue;
        for (std::uint64_t position = 0; position < layout->tableIds.size(); ++position) {
            if (layout->tableCoders[position] == CoderId::Normal)
                continue;
            const std::uint8_t id = layout->tableIds[position];
            const StreamShare* share = validShare(*layout, id);
            // A shared row has no LZMA2 result of its own and takes the one in the owner's
            // fallback column. It is a copy, so that the owner and other sharing layouts can still
            // go back as well.
            layout->tablePayloads[position] = share ? share->owner->tableFallbackPayloads[share->position]
                                                    : layout->tableFallbackPayloads[position];
            layout->tableCoders[position] = CoderId::Normal;
        }
        run.log.line(kUnpackTimeNote);
    }
}

bool codeLayouts(CodingRun& run, const std::vector<StreamSet*>& layouts)
{
    buildStreamTables(run, layouts);
    std::vector<BestLayoutPlan> plans;
    for (StreamSet* layout : layouts) {
        if (layout->useBest)
            plans.push_back(planBestLayout(run, layout));
    }
    orderTasks(run);
    prepareStreams(run, plans);

    if (!runPhaseOne(run))
        return false;
    if (!plans.empty() && !runPhaseTwo(run, plans))
        return false;
    // Logged here rather than in the tasks, so several declined PAQ tasks give one note.
    if (run.fallback)
        run.log.line(kFallbackNote);

    placePayloads(run, layouts);
    if (!copySharedPositions(layouts))
        return false;
    checkUnpackTime(run, layouts);
    // Has to wait until every layout has been checked, because a layout may take back a payload
    // from another one's fallback column.
    for (StreamSet* layout : layouts) {
        for (Bytes& normal : layout->tableFallbackPayloads)
            freeBytes(normal);
    }
    return true;
}

} // namespace

bool codeStreams(const std::vector<StreamSet*>& layouts, unsigned threads, Log& log, double from, double to)
{
    CodingRun run(log, from, to, threads);
    return codeLayouts(run, layouts);
}

unsigned workerThreadCount()
{
    return std::max(1u, processorCount());
}

std::uint64_t codingMemoryBudgetFor(const MemoryStatus& status, bool bestCodersRun)
{
    // With 16 GiB available the limit is 12 GiB, or 9 GiB beside Best coders. With 4 GiB it is 3
    // GiB, and the reserve brings it to 0, which the last line raises to 1 GiB. The test before
    // the subtraction keeps the unsigned value from wrapping.
    std::uint64_t limit =
        status.totalPhysical == 0 ? kUnknownMemoryBudget : (status.availablePhysical / 4) * 3;
    if (bestCodersRun)
        limit = limit > kBestCodersReserve ? limit - kBestCodersReserve : 0;
    return std::max(limit, kMinimumBudget);
}

std::uint64_t codingMemoryBudget(bool bestCodersRun)
{
    return codingMemoryBudgetFor(memoryStatus(), bestCodersRun);
}

void joinThreads(std::vector<std::thread>& threads)
{
    for (std::thread& thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    threads.clear();
}

unsigned normalJobCount(std::size_t normalTasks)
{
    return static_cast<unsigned>(std::clamp<std::size_t>(normalTasks, 1, 3));
}

unsigned lzma2JobThreads(unsigned threads, unsigned jobs)
{
    // 16 threads over 3 jobs give 5 each; 4 threads over 3 jobs give 1, raised to 2.
    return std::clamp(threads / std::max(1u, jobs), 2u, 16u);
}

std::uint64_t lzma2ParallelBlocks(unsigned jobThreads, std::uint64_t streamSize, std::uint64_t budgetLimit)
{
    const std::uint64_t memory = lzma2EncodeMemory(streamSize);
    // 5 job threads allow 2 blocks, further capped by the blocks the stream really has. If each
    // needs 2 GiB and the limit is 3 GiB, the count falls to 1. One block is kept even when it
    // alone is over the limit.
    std::uint64_t blocks = jobThreads > 2 ? jobThreads / 2 : 1;
    blocks = std::min(blocks, lzma2BlockCount(streamSize));
    if (memory > 0 && blocks * memory > budgetLimit)
        blocks = std::max<std::uint64_t>(1, budgetLimit / memory);
    return blocks;
}

NormalEncoder setNormalEncoderOverride(NormalEncoder encoder)
{
    // Swaps in one atomic step and returns the old value, so a caller can put it back afterwards.
    return normalEncoderOverride.exchange(encoder);
}

UnpackProbe setUnpackProbeOverride(UnpackProbe probe)
{
    return unpackProbeOverride.exchange(probe);
}

} // namespace dova
