#include "deflate/code_lengths.h"

#include <algorithm>

#include "deflate/deflate_tables.h"

namespace dova {

namespace {

constexpr int kMaxSymbols = 288;
constexpr int kMaxNodes = 2 * kMaxSymbols;

} // namespace

int buildCodeLengths(const std::uint32_t* freqs, int symbolCount, int maxBits, int minCount, std::uint8_t* lengths)
{
    // A heap entry packs frequency, depth and node: ordering entries by
    // (entry >> kNodeBits) orders by frequency, then depth, exactly as the
    // pair would. Frequencies stay below 2^41 and depths below 2^10.
    constexpr int kNodeBits = 10;
    constexpr int kDepthBits = 10;
    constexpr std::uint64_t kNodeMask = (1u << kNodeBits) - 1;
    constexpr std::uint64_t kDepthMask = (1u << kDepthBits) - 1;
    constexpr std::uint64_t kEnd = ~std::uint64_t{0}; // past the last entry: never the smaller child
    std::uint64_t heap[kMaxSymbols + 1];
    int heapSize = 0;
    int maxCode = 0;
    for (int s = 0; s < symbolCount; ++s) {
        // Used and unused symbols mix at random: no branch.
        lengths[s] = 0;
        bool used = freqs[s] != 0;
        heap[heapSize] = (std::uint64_t{freqs[s]} << (kNodeBits + kDepthBits)) | static_cast<std::uint64_t>(s);
        heapSize += static_cast<int>(used);
        maxCode = used ? s : maxCode;
    }
    if (heapSize < 2) {
        int count;
        lengths[maxCode] = 1;
        if (maxCode < 2) {
            lengths[maxCode + 1] = 1;
            count = maxCode + 2;
        } else {
            lengths[0] = 1;
            count = maxCode + 1;
        }
        return std::max(minCount, count);
    }
    heap[heapSize] = kEnd;
    auto siftDown = [&](int k) {
        std::uint64_t v = heap[k];
        std::uint64_t kv = v >> kNodeBits;
        int j = 2 * k + 1;
        while (j < heapSize) {
            // The smaller child is picked without a branch: it is random.
            j += static_cast<int>((heap[j + 1] >> kNodeBits) <= (heap[j] >> kNodeBits));
            std::uint64_t c = heap[j];
            if (kv <= (c >> kNodeBits))
                break;
            heap[k] = c;
            k = j;
            j = 2 * k + 1;
        }
        heap[k] = v;
    };
    for (int k = (heapSize - 1) / 2 + 1; k-- > 0;)
        siftDown(k);

    // (parent, child) in the order they were made.
    std::int16_t pairParent[kMaxNodes];
    std::int16_t pairChild[kMaxNodes];
    int pairCount = 0;
    int node = symbolCount;
    while (heapSize >= 2) {
        std::uint64_t n = heap[0];
        heap[0] = heap[--heapSize];
        heap[heapSize] = kEnd;
        siftDown(0);
        std::uint64_t m = heap[0];
        pairParent[pairCount] = static_cast<std::int16_t>(node);
        pairChild[pairCount++] = static_cast<std::int16_t>(n & kNodeMask);
        pairParent[pairCount] = static_cast<std::int16_t>(node);
        pairChild[pairCount++] = static_cast<std::int16_t>(m & kNodeMask);
        std::uint64_t freq = (n >> (kNodeBits + kDepthBits)) + (m >> (kNodeBits + kDepthBits));
        std::uint64_t depth = std::max((n >> kNodeBits) & kDepthMask, (m >> kNodeBits) & kDepthMask) + 1;
        heap[0] = (freq << (kNodeBits + kDepthBits)) | (depth << kNodeBits) | static_cast<std::uint64_t>(node);
        siftDown(0);
        ++node;
    }
    int len[kMaxNodes];
    std::fill(len, len + symbolCount, 0); // leaves outside the tree
    len[node - 1] = 0;                    // the root
    int count[17] = {};
    int overflow = 0;
    for (int i = pairCount; i-- > 0;) {
        int child = pairChild[i];
        int bits = len[pairParent[i]] + 1;
        if (bits > maxBits) {
            bits = maxBits;
            ++overflow;
        }
        len[child] = bits;
        count[bits] += static_cast<int>(child < symbolCount);
    }
    if (overflow > 0) {
        do {
            int bits = maxBits - 1;
            while (bits > 0 && count[bits] == 0)
                --bits;
            --count[bits];
            count[bits + 1] += 2;
            --count[maxBits];
            overflow -= 2;
        } while (overflow > 0);
        // Hand the lengths out again, the most recently combined leaves first,
        // each taking the longest length still available.
        int bits = maxBits;
        for (int i = pairCount; i-- > 0;) {
            int child = pairChild[i];
            if (child >= symbolCount)
                continue;
            while (bits > 0 && count[bits] == 0)
                --bits;
            if (bits == 0)
                break;
            len[child] = bits;
            --count[bits];
        }
    }
    for (int s = 0; s < symbolCount; ++s)
        lengths[s] = static_cast<std::uint8_t>(len[s]);
    return std::max(minCount, maxCode + 1);
}

int predictClclCount(const std::uint8_t* clclLengths)
{
    int hclen = 4;
    for (int i = 0; i < 19; ++i)
        if (clclLengths[deflate_tables::kCodeLengthOrder[i]] != 0)
            hclen = std::max(hclen, i + 1);
    return hclen;
}

} // namespace dova
