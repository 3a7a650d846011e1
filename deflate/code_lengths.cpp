#include "deflate/code_lengths.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "deflate/deflate_tables.h"

int buildCodeLengths(const std::uint32_t* freqs, int symbolCount, int maxBits, int minCount, std::uint8_t* lengths) {
    std::vector<int> heap;
    int maxCode = 0;
    for (int s = 0; s < symbolCount; ++s) {
        lengths[s] = 0;
        if (freqs[s] != 0) {
            heap.push_back(s);
            maxCode = s;
        }
    }
    if (heap.size() < 2) {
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
    const std::size_t nodes = static_cast<std::size_t>(symbolCount) * 2;
    std::vector<std::uint64_t> freq(nodes, 0);
    std::vector<int> depth(nodes, 0);
    for (int s = 0; s < symbolCount; ++s) freq[static_cast<std::size_t>(s)] = freqs[s];
    auto smaller = [&](int n, int m) {
        return freq[static_cast<std::size_t>(n)] < freq[static_cast<std::size_t>(m)] ||
               (freq[static_cast<std::size_t>(n)] == freq[static_cast<std::size_t>(m)] &&
                depth[static_cast<std::size_t>(n)] <= depth[static_cast<std::size_t>(m)]);
    };
    auto siftDown = [&](std::size_t k) {
        const std::size_t size = heap.size();
        int v = heap[k];
        std::size_t j = 2 * k + 1;
        while (j < size) {
            if (j + 1 < size && smaller(heap[j + 1], heap[j])) ++j;
            if (smaller(v, heap[j])) break;
            heap[k] = heap[j];
            k = j;
            j = 2 * k + 1;
        }
        heap[k] = v;
    };
    for (std::size_t k = (heap.size() - 1) / 2 + 1; k-- > 0;) siftDown(k);

    std::vector<std::pair<int, int>> pairs;  // (parent, child) in the order they were made
    int node = symbolCount;
    while (heap.size() >= 2) {
        int n = heap[0];
        heap[0] = heap.back();
        heap.pop_back();
        siftDown(0);
        int m = heap[0];
        pairs.emplace_back(node, n);
        pairs.emplace_back(node, m);
        freq[static_cast<std::size_t>(node)] = freq[static_cast<std::size_t>(n)] + freq[static_cast<std::size_t>(m)];
        depth[static_cast<std::size_t>(node)] = std::max(depth[static_cast<std::size_t>(n)], depth[static_cast<std::size_t>(m)]) + 1;
        heap[0] = node;
        siftDown(0);
        ++node;
    }
    std::vector<int> len(nodes, 0);
    std::vector<int> count(static_cast<std::size_t>(maxBits) + 2, 0);
    int overflow = 0;
    for (std::size_t i = pairs.size(); i-- > 0;) {
        auto [parent, child] = pairs[i];
        int bits = len[static_cast<std::size_t>(parent)] + 1;
        if (bits > maxBits) {
            bits = maxBits;
            ++overflow;
        }
        len[static_cast<std::size_t>(child)] = bits;
        if (child < symbolCount) ++count[static_cast<std::size_t>(bits)];
    }
    if (overflow > 0) {
        do {
            int bits = maxBits - 1;
            while (bits > 0 && count[static_cast<std::size_t>(bits)] == 0) --bits;
            --count[static_cast<std::size_t>(bits)];
            count[static_cast<std::size_t>(bits) + 1] += 2;
            --count[static_cast<std::size_t>(maxBits)];
            overflow -= 2;
        } while (overflow > 0);
        // Hand the lengths out again, the most recently combined leaves first,
        // each taking the longest length still available.
        int bits = maxBits;
        for (std::size_t i = pairs.size(); i-- > 0;) {
            int child = pairs[i].second;
            if (child >= symbolCount) continue;
            while (bits > 0 && count[static_cast<std::size_t>(bits)] == 0) --bits;
            if (bits == 0) break;
            len[static_cast<std::size_t>(child)] = bits;
            --count[static_cast<std::size_t>(bits)];
        }
    }
    for (int s = 0; s < symbolCount; ++s) lengths[s] = static_cast<std::uint8_t>(len[static_cast<std::size_t>(s)]);
    return std::max(minCount, maxCode + 1);
}

int predictClclCount(const std::uint8_t* clclLengths) {
    int hclen = 4;
    for (int i = 0; i < 19; ++i)
        if (clclLengths[deflate_tables::kCodeLengthOrder[i]] != 0) hclen = std::max(hclen, i + 1);
    return hclen;
}
