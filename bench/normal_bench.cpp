// Codes one file with the Normal coder as the pack does for a single stream
// and prints payload size, coding time and the process's peak memory.
// Usage: normal_bench <file> [threads]   (threads default: the scheduler's
// share for a lone stream, the hardware threads clamped to 2..16)

#include "coders/backend.h"
#include "coders/lzma2_backend.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace dova {

namespace {

// Runs one encode and one decode over a file held in memory, checks that the bytes come back the
// same and reports speed and memory. The peak is a high-water mark that never falls, so main
// samples it after reading, after encoding and at the end, and a rise between two samples belongs
// to the step between them. Linux gives the figure in KiB.
long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

} // namespace dova

int main(int argc, char** argv)
{
    using namespace dova;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file> [threads]\n", argv[0]);
        return 1;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns 0 or 1 into 2,
    // and 64 into 16.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    if (argc > 2) {
        // atoi gives 0 for text that is not a number, which becomes 1 thread, as does a negative
        // count.
        threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    }
    long inputKiB = peakMemoryKiB();

    auto start = std::chrono::steady_clock::now();
    Bytes payload;
    backendFor(CoderId::Normal)->encode(payload, input, {}, threads);
    double encodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (payload.empty()) {
        std::fprintf(stderr, "encode failed\n");
        return 1;
    }
    long encodeKiB = peakMemoryKiB();

    start = std::chrono::steady_clock::now();
    DecodeBuffer out;
    // The comparison reads input.size() bytes from out, so it runs only once decode has succeeded.
    // The clock stops after it, so the decode time includes the comparison.
    bool ok = backendFor(CoderId::Normal)->decode(payload.data(), payload.size(), input.size(), out) &&
              std::equal(input.begin(), input.end(), out.data.get());
    double decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("input      %zu bytes\n", input.size());
    // The divisor is at least 1, so an empty input cannot divide by zero.
    std::printf("payload    %zu bytes (%.3f%%)\n", payload.size(), 100.0 * payload.size() / std::max<std::size_t>(1, input.size()));
    std::printf("threads    %u\n", threads);
    std::printf("encode     %.3f s (%.2f MB/s)\n", encodeSeconds, input.size() / 1e6 / encodeSeconds);
    std::printf("decode     %.3f s, %s\n", decodeSeconds, ok ? "identical" : "MISMATCH");
    std::printf("peak rss   %.1f MiB after reading, %.1f MiB after encoding, %.1f MiB at end\n", inputKiB / 1024.0,
                encodeKiB / 1024.0, peakMemoryKiB() / 1024.0);
    return ok ? 0 : 1;
}
