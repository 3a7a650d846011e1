// Throughput of sha256 over a buffer of a given size (default 64 MiB).
//   sha256_bench [MiB] [repeats]
#include "util/sha256.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Hashes one generated buffer several times and reports the fastest round, the one least disturbed
// by other load. The buffer is filled before timing starts.
int main(int argc, char** argv)
{
    using namespace dova;
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    Bytes data(mib << 20);
    // A fixed seed gives the same data on each run. The top byte is taken because the low bits of
    // such a generator repeat quickly.
    std::uint32_t x = 12345;
    for (std::uint8_t& byte : data) {
        x = x * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    double best = 1e9;
    unsigned sink = 0;
    for (int r = 0; r < repeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        Digest digest = sha256(data);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Printing a value built from each digest keeps the hashing from being optimised away.
        sink += digest[0];
        if (secs < best) {
            best = secs;
        }
    }
    std::printf("sha256: %zu MiB in %.3f s, %.1f MB/s (digest byte %u)\n", mib, best,
                static_cast<double>(data.size()) / best / 1e6, sink % 256);
    return 0;
}
