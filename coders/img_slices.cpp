/*
 * Runs image slices on several threads for encode and decode, admitting each through a
 * process-wide memory gate. Both directions share one path: a WorkerContext on the caller's stack
 * hands out slice numbers through an atomic counter, and a worker holds a slice's bytes at the
 * gate while it codes that slice. A failure raises the abort flag, which the coder's callbacks
 * poll together with the stop request, so the other workers can end early. The last two functions
 * estimate unpack time from the work per slice.
 */
#include "coders/img_slices.h"

#include "coders/img_regions.h"
#include "coders/img_threads.h"
#include "util/progress_work.h"
#include "util/run_threads.h"
#include "util/stop.h"
#include "util/system_info.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace dova {

namespace {

constexpr std::uint64_t kBytesPerImageByte = 4;
constexpr std::uint64_t kGateFloor = 1073741824;      // 1 GiB
constexpr std::uint64_t kGateFallback = 2147483648ull; // 2 GiB
constexpr double kWorkPerSecond = 819200.0;
constexpr double kParallelShare = 0.25;
constexpr double kTimeFactor = 2.0;

std::atomic<std::uint64_t> memoryFigure{0};
std::atomic<bool> sliceFailure{false};
std::mutex observerMutex;
std::function<void(std::uint64_t)> gateObserver;

// Holds a slice's bytes at the gate; gives them back on every way out.
class GateSlot {
public:
    explicit GateSlot(std::uint64_t need) : need_(need)
    {
        imageMemoryGate().admit(need);
        {
            // The observer runs under this lock, so it must not call setImageGateObserver, which
            // takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(observerMutex);
            if (gateObserver) {
                gateObserver(need);
            }
        }
        if (sliceFailure.load()) {
            // The destructor does not run when the constructor throws, so the slot is given back
            // here; otherwise its bytes would stay counted.
            releaseImageSlot(need_);
            throw std::bad_alloc();
        }
    }
    ~GateSlot() { releaseImageSlot(need_); }
    GateSlot(const GateSlot&) = delete;
    GateSlot& operator=(const GateSlot&) = delete;

private:
    std::uint64_t need_;
};

struct WorkerContext {
    const std::vector<SliceJobs>& slices;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> abort{false};
    // Encoding.
    std::vector<Bytes>* outputs = nullptr;
    // Decoding.
    const std::uint8_t* block = nullptr;
    const std::vector<std::uint64_t>* offsets = nullptr;
    const std::vector<std::uint64_t>* sizes = nullptr;
    double rowWork = 0;
    std::atomic<bool> sliceFailed{false};
};

bool encodeCancelCallback(WorkerContext& context)
{
    return context.abort.load() || isStopRequested();
}

bool decodeProgressCallback(WorkerContext& context)
{
    addProgressWork(context.rowWork);
    return context.abort.load() || isStopRequested();
}

// Takes slice numbers until none is left or the abort flag is up and runs
// code (slice number) -> ok on each while its bytes are held at the gate.
template <typename Code>
void takeSlices(WorkerContext& context, Code code, bool failedByItself)
{
    for (;;) {
        const std::uint64_t i = context.next.fetch_add(1);
        if (i >= context.slices.size() || context.abort.load()) {
            return;
        }
        bool ok = false;
        {
            // The slot lives only in this block. A worker that kept it while asking for its next
            // slice could wait for bytes it holds itself.
            GateSlot slot(context.slices[i].need);
            ok = code(i);
        }
        if (!ok) {
            // A slice decode fails by itself only through an exception,
            // which in practice is memory.
            if (failedByItself && !isStopRequested() && !context.abort.load()) {
                // A false that follows a stop or another worker's abort is a cancelled slice, not
                // a memory failure.
                context.sliceFailed.store(true);
            }
            context.abort.exchange(true);
        }
    }
}

void encodeSliceWorker(WorkerContext& context)
{
    try {
        takeSlices(
            context,
            [&context](std::uint64_t i) {
                Bytes& out = (*context.outputs)[i];
                // An empty output counts as a failed slice even when the coder returned true.
                return encodeImageSlice(context.slices[i].jobs, out, [&context] { return encodeCancelCallback(context); }) &&
                       !out.empty();
            },
            false);
    } catch (...) {
        context.abort.store(true);
    }
}

void decodeSliceWorker(WorkerContext& context)
{
    try {
        takeSlices(
            context,
            [&context](std::uint64_t i) {
                return decodeImageSlice(context.block + (*context.offsets)[i], (*context.sizes)[i],
                                        context.slices[i].jobs, [&context] { return decodeProgressCallback(context); });
            },
            true);
    } catch (...) {
        context.sliceFailed.store(true);
        context.abort.store(true);
    }
}

} // namespace

std::uint64_t imageSliceMemory(std::uint64_t imageBytes)
{
    // An image of 64 MiB counts as 4 x 64 + 48 = 304 MiB.
    return kBytesPerImageByte * imageBytes + kImageModelAllowance;
}

std::uint64_t imageMemoryBudget()
{
    std::uint64_t available = memoryFigure.load();
    if (available == 0) {
        available = memoryStatus().availablePhysical;
    }
    // Dividing first keeps the product from overflowing. With 8 GiB available the limit is 6 GiB;
    // with 1 GiB it would be 768 MiB, which the floor lifts to 1 GiB.
    const std::uint64_t limit = available == 0 ? kGateFallback : available / 4 * 3;
    return std::max(limit, kGateFloor);
}

void ImageMemoryGate::admit(std::uint64_t need)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty gate takes a job without comparing its need to the limit, so an oversized job can
    // run; its bytes then keep others out until it is released.
    if (jobs_ == 0) {
        limit_ = imageMemoryBudget();
    } else {
        while (inUse_ + need > limit_) {
            wake_.wait(lock);
            // The gate emptied during the wait, so this job enters as the first one. Testing its
            // need again would leave an oversized job waiting forever.
            if (jobs_ == 0) {
                limit_ = imageMemoryBudget();
                break;
            }
        }
    }
    inUse_ += need;
    ++jobs_;
}

void ImageMemoryGate::release(std::uint64_t need)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= need;
        --jobs_;
    }
    // Waiters have different needs, so all wake and test again; waking just one that still does
    // not fit could leave a smaller one asleep.
    wake_.notify_all();
}

std::uint64_t ImageMemoryGate::bytesInUse()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}

std::uint32_t ImageMemoryGate::jobs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
}

ImageMemoryGate& imageMemoryGate()
{
    static ImageMemoryGate gate;
    return gate;
}

void releaseImageSlot(std::uint64_t need)
{
    imageMemoryGate().release(need);
}

std::uint64_t setImageMemoryFigure(std::uint64_t availableBytes)
{
    return memoryFigure.exchange(availableBytes);
}

void setImageGateObserver(std::function<void(std::uint64_t)> observer)
{
    std::lock_guard<std::mutex> lock(observerMutex);
    gateObserver = std::move(observer);
}

bool setImageSliceFailure(bool fail)
{
    return sliceFailure.exchange(fail);
}

unsigned runSliceThreads(std::uint64_t slices, const std::function<void()>& body)
{
    const std::uint64_t wanted = std::max<std::uint64_t>(1, std::min<std::uint64_t>(slices, imageThreadCount()));
    return static_cast<unsigned>(runThreads(wanted, body));
}

bool encodeSlices(const std::vector<SliceJobs>& slices, std::vector<Bytes>& outputs)
{
    outputs.assign(slices.size(), Bytes());
    // The workers use this local by reference, which holds because runSliceThreads joins them
    // before it returns.
    WorkerContext context{slices};
    context.outputs = &outputs;
    if (runSliceThreads(slices.size(), [&context] { encodeSliceWorker(context); }) == 0) {
        encodeSliceWorker(context);
    }
    return !context.abort.load() && !isStopRequested();
}

SliceDecodeResult decodeSlices(const std::vector<SliceJobs>& slices, const std::uint8_t* block,
                               const std::vector<std::uint64_t>& offsets, const std::vector<std::uint64_t>& sizes,
                               double rowWork)
{
    WorkerContext context{slices};
    context.block = block;
    context.offsets = &offsets;
    context.sizes = &sizes;
    context.rowWork = rowWork;
    bool noThread = false;
    // Unlike encodeSlices, decoding does not fall back to the calling thread: when no thread
    // starts, the result is OutOfMemory unless a stop was asked.
    if (runSliceThreads(slices.size(), [&context] { decodeSliceWorker(context); }) == 0) {
        context.abort.store(true);
        noThread = true;
    }
    if (!context.abort.load()) {
        return SliceDecodeResult::Ok;
    }
    if ((context.sliceFailed.load() || noThread) && !isStopRequested()) {
        return SliceDecodeResult::OutOfMemory;
    }
    return SliceDecodeResult::Failed;
}

double sliceDecodeTime(const std::vector<std::uint64_t>& work)
{
    double sum = 0;
    double largest = 0;
    for (std::uint64_t w : work) {
        sum += static_cast<double>(w);
        largest = std::max(largest, static_cast<double>(w));
    }
    // Four slices of 819,200 work each give a quarter sum of 819,200, equal to the largest, so 1 x
    // 2 = 2 seconds. A single such slice also gives 2 seconds, because there the largest outweighs
    // the quarter sum.
    return std::max(sum * kParallelShare, largest) / kWorkPerSecond * kTimeFactor;
}

double imgDecodeTime(const std::vector<StreamSegment>& segments, std::uint64_t size)
{
    if (segments.empty() || !segmentsCoverStream(segments, size)) {
        return 0;
    }
    std::uint64_t count = 0;
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    for (const StreamSegment& segment : segments) {
        if (imageSegmentShape(segment, nullptr)) {
            ++count;
            largest = std::max(largest, segment.size);
            total += segment.size;
        }
    }
    if (total == 0) {
        return 0;
    }
    const std::uint32_t slices = imageSliceCount(total, count);
    std::vector<std::uint64_t> work(slices, (total + kImageWorkPerImage * count) / slices);
    // An image is not split between slices, so one slice carries at least the largest image. One
    // image of 815,104 bytes gives 819,200 work, hence 2 seconds.
    work[0] = std::max(work[0], largest + kImageWorkPerImage);
    return sliceDecodeTime(work);
}

} // namespace dova
