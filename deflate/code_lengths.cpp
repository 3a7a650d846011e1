#include "deflate/code_lengths.h"

#include <algorithm>

#include "deflate/deflate_tables.h"

namespace {

constexpr int kMaxSymbols = 288;
constexpr int kMaxNodes = 2 * kMaxSymbols;

}  // namespace

int buildCodeLengths(const std::uint32_t* freqs, int symbolCount, int maxBits, int minCount, std::uint8_t* lengths) {
    int heap[kMaxSymbols];
    int heapSize = 0;
    int maxCode = 0;
    for (int s = 0; s < symbolCount; ++s) {
        lengths[s] = 0;
        if (freqs[s] != 0) {
            heap[heapSize++] = s;
            maxCode = s;
        }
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
    // One key per node orders by frequency, then by depth, exactly as the
    // pair (frequency, depth) would: frequencies stay below 2^41 and depths
    // below 2^10.
    std::uint64_t key[kMaxNodes];
    for (int s = 0; s < symbolCount; ++s) key[s] = std::uint64_t{freqs[s]} << 10;
    auto siftDown = [&](int k) {
        int v = heap[k];
        std::uint64_t kv = key[v];
        int j = 2 * k + 1;
        while (j < heapSize) {
            if (j + 1 < heapSize && key[heap[j + 1]] <= key[heap[j]]) ++j;
            if (kv <= key[heap[j]]) break;
            heap[k] = heap[j];
            k = j;
            j = 2 * k + 1;
        }
        heap[k] = v;
    };
    for (int k = (heapSize - 1) / 2 + 1; k-- > 0;) siftDown(k);

    // (parent, child) in the order they were made.
    std::int16_t pairParent[kMaxNodes];
    std::int16_t pairChild[kMaxNodes];
    int pairCount = 0;
    int node = symbolCount;
    while (heapSize >= 2) {
        int n = heap[0];
        heap[0] = heap[--heapSize];
        siftDown(0);
        int m = heap[0];
        pairParent[pairCount] = static_cast<std::int16_t>(node);
        pairChild[pairCount++] = static_cast<std::int16_t>(n);
        pairParent[pairCount] = static_cast<std::int16_t>(node);
        pairChild[pairCount++] = static_cast<std::int16_t>(m);
        std::uint64_t depth = std::max(key[n] & 1023u, key[m] & 1023u) + 1;
        key[node] = (((key[n] >> 10) + (key[m] >> 10)) << 10) | depth;
        heap[0] = node;
        siftDown(0);
        ++node;
    }
    int len[kMaxNodes];
    std::fill(len, len + symbolCount, 0);  // leaves outside the tree
    len[node - 1] = 0;                     // the root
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
        if (child < symbolCount) ++count[bits];
    }
    if (overflow > 0) {
        do {
            int bits = maxBits - 1;
            while (bits > 0 && count[bits] == 0) --bits;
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
            if (child >= symbolCount) continue;
            while (bits > 0 && count[bits] == 0) --bits;
            if (bits == 0) break;
            len[child] = bits;
            --count[bits];
        }
    }
    for (int s = 0; s < symbolCount; ++s) lengths[s] = static_cast<std::uint8_t>(len[s]);
    return std::max(minCount, maxCode + 1);
}

int predictClclCount(const std::uint8_t* clclLengths) {
    int hclen = 4;
    for (int i = 0; i < 19; ++i)
        if (clclLengths[deflate_tables::kCodeLengthOrder[i]] != 0) hclen = std::max(hclen, i + 1);
    return hclen;
}
