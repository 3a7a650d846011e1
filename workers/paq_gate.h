#pragma once

#include <cstdint>

// Admission of PAQ worker children: how many may run beside each other and
// how much memory they may reserve between them. Shared by every stream
// coded or decoded at the same time.
namespace dova {

// What all PAQ children together may reserve at most.
inline constexpr std::uint64_t kPaqWorkerMemoryCap = 3221225472; // 3 GiB

// Three quarters of the available physical memory; 2 GiB when the system
// does not tell.
std::uint64_t freeMemoryProbe();
// min(the cached free-memory figure, 3 GiB); measures it first when nothing
// is cached.
std::uint64_t workerMemoryCap();
// Measures the free-memory figure again, unless a PAQ child runs (its memory
// would count as taken).
void refreshFreeMemory();

// PAQ children running now (launched and not yet ended).
void noteWorkerStart();
void noteWorkerExit();

struct WorkerSlot {
    std::uint64_t need = 0;
};
// Blocks until a child with this memory need may start: at once when no
// child is admitted, whatever its need; otherwise while fewer children than
// hardware threads are admitted and the reservations fit the cap.
WorkerSlot acquireWorkerSlot(std::uint64_t need);
void releaseWorkerSlot(const WorkerSlot& slot);

// Test seams; each returns the value it replaced (0: the machine's own). A
// free-memory figure counts from the next measurement.
unsigned setWorkerThreadCountForTest(unsigned threads);
std::uint64_t setFreeMemoryForTest(std::uint64_t bytes);

} // namespace dova
