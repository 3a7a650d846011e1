/*
 * Limits how many PAQ children run beside each other and how much memory they reserve together.
 * acquireWorkerSlot blocks on the gate's condition variable until another child fits, and
 * releaseWorkerSlot gives the reservation back and wakes the waiters. The cap comes from a cached
 * free-memory figure that sits behind a second mutex, next to the count of running children that
 * decides whether a refresh may replace it.
 */
#include "workers/paq_gate.h"

#include "util/system_info.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace dova {

namespace {

struct ChildRegistry {
    std::mutex mutex;
    int running = 0;
    std::uint64_t freeMemory = 0; // 0: not measured yet
};

ChildRegistry& registry()
{
    static ChildRegistry instance;
    return instance;
}

struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    std::uint64_t reserved = 0;
    int admitted = 0;
};

Gate& gate()
{
    static Gate instance;
    return instance;
}

std::atomic<unsigned> threadCountOverride{0};
std::atomic<std::uint64_t> freeMemoryOverride{0};

unsigned hardwareThreads()
{
    const unsigned forced = threadCountOverride.load();
    return std::max(1u, forced != 0 ? forced : processorCount());
}

} // namespace

std::uint64_t freeMemoryProbe()
{
    if (const std::uint64_t forced = freeMemoryOverride.load())
        return forced;
    const std::uint64_t available = memoryStatus().availablePhysical;
    // Dividing before multiplying keeps the product from overflowing, at the cost of a few bytes:
    // 10 / 4 * 3 gives 6, not 7.
    return available == 0 ? std::uint64_t{2147483648} : available / 4 * 3;
}

std::uint64_t workerMemoryCap()
{
    ChildRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.freeMemory == 0)
        r.freeMemory = freeMemoryProbe();
    return std::min(r.freeMemory, kPaqWorkerMemoryCap);
}

void refreshFreeMemory()
{
    ChildRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.running == 0 || r.freeMemory == 0)
        r.freeMemory = freeMemoryProbe();
}

void noteWorkerStart()
{
    ChildRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.running;
}

void noteWorkerExit()
{
    ChildRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    --r.running;
}

WorkerSlot acquireWorkerSlot(std::uint64_t need)
{
    Gate& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    // Lock order: the gate, then the registry (inside workerMemoryCap).
    g.released.wait(lock, [&] {
        // A child that would be alone passes whatever its need, or one larger than the cap would
        // wait forever. With a cap of 3 GiB and 2 GiB reserved, a need of 1 GiB still fits and 1.5
        // GiB waits.
        return g.admitted == 0
            || (static_cast<unsigned>(g.admitted) < hardwareThreads() && g.reserved + need <= workerMemoryCap());
    });
    g.reserved += need;
    ++g.admitted;
    return WorkerSlot{need};
}

void releaseWorkerSlot(const WorkerSlot& slot)
{
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.reserved -= slot.need;
        --g.admitted;
    }
    // Waiters have different needs, so waking just one could pick a child that still does not fit
    // while another would.
    g.released.notify_all();
}

unsigned setWorkerThreadCountForTest(unsigned threads)
{
    return threadCountOverride.exchange(threads);
}

std::uint64_t setFreeMemoryForTest(std::uint64_t bytes)
{
    return freeMemoryOverride.exchange(bytes);
}

} // namespace dova
