/*
 * Corrects the mixer's probability through a short chain of adaptive maps chosen by block type.
 * The constructor builds the maps from a table, and p() sends the probability to the chain of the
 * current type. A chain refines the input under several contexts, averages the results into two
 * estimates, passes each through a count map and returns their mean. The contexts come from the
 * shared CoderState, so the models must have run for the bit before p() is called.
 */
#include "paq/sse_stage.h"

#include "paq/core/coder_tables.h"

#include <algorithm>

namespace dova {
namespace {

// One map to build. contexts must cover the largest index the chain computes for it, and the
// chains address maps by their order within a kind, so swapping two 'A' entries changes which size
// an index meets. stepsOrRate is not read for 'K'.
struct Member {
    char kind; // 'A', 'F' or 'K'
    std::uint32_t contexts;
    int stepsOrRate;
};

// Members of each group in construction order, Apms with limit 1023.
const std::vector<Member> kGroups[SseStage::GroupCount] = {
    {{'A', 32768, 20}, {'A', 65536, 24}, {'A', 65536, 24}, {'A', 65536, 24}, {'F', 65792, 7}, {'F', 65536, 6}, {'F', 65536, 6}, {'K', 8, 0}, {'K', 8, 0}},
    {{'A', 128, 24}, {'A', 65536, 24}, {'A', 65536, 24}, {'A', 65536, 24}, {'F', 32768, 7}, {'F', 65536, 7}, {'K', 8, 0}, {'K', 8, 0}},
    {{'A', 2048, 24}, {'A', 65536, 24}, {'A', 65536, 24}, {'A', 65536, 24}, {'F', 65536, 5}, {'F', 65536, 6}, {'K', 1, 0}, {'K', 1, 0}},
    {{'A', 2048, 24}, {'A', 65536, 24}, {'A', 65792, 24}, {'K', 8, 0}, {'K', 8, 0}},
    {{'A', 1024, 20}, {'A', 65536, 20}, {'A', 328, 20}, {'A', 64, 20}, {'F', 65536, 6}, {'F', 65536, 6}, {'F', 65536, 6}, {'K', 16, 0}},
    {{'A', 16384, 24}, {'K', 8, 0}, {'K', 8, 0}},
    {{'A', 4097, 24}, {'K', 1, 0}, {'K', 1, 0}},
    {{'A', 650, 20}, {'K', 8, 0}, {'K', 8, 0}},
    {{'A', 16384, 20}, {'A', 65536, 16}, {'A', 65536, 16}, {'F', 16448, 7}, {'F', 65536, 7}, {'F', 65536, 7}, {'K', 1, 0}, {'K', 1, 0}},
    {{'A', 256, 20}, {'A', 256, 24}, {'A', 65536, 24}, {'A', 65536, 24}, {'F', 65792, 7}, {'F', 65536, 7}, {'F', 65536, 7}, {'K', 8, 0}, {'K', 8, 0}},
};

// The top 16 bits of the hash, which fit the maps with 65536 contexts.
template <typename... T>
std::uint32_t h16(T... values)
{
    return static_cast<std::uint32_t>(hashValues(static_cast<std::uint64_t>(values)...) >> 48);
}

}  // namespace

SseStage::SseStage(CoderState& state) : state_(state)
{
    for (int g = 0; g < GroupCount; ++g) {
        for (const Member& m : kGroups[g]) {
            if (m.kind == 'A')
                groups_[g].a.push_back(std::make_unique<Apm>(state, m.contexts, static_cast<std::uint32_t>(m.stepsOrRate), 1023));
            else if (m.kind == 'F')
                groups_[g].f.push_back(std::make_unique<FixedRateApm>(state, m.contexts, m.stepsOrRate));
            else
                groups_[g].k.push_back(std::make_unique<CountApm>(state, m.contexts));
        }
    }
}

// Rows of kGroups are matched to these enumerators by position alone, so both must change
// together.
SseStage::Group SseStage::groupOf(int blockType)
{
    switch (blockType) {
    case 20:
    case 21: return Text;
    case 7:
    case 8: return ColourImage;
    case 5: return PaletteImage;
    case 6: return GreyImage;
    case 3: return Dormant3;
    case 9:
    case 10: return Dormant9;
    case 1: return Dormant1;
    case 24: return Dormant24;
    case 11: return Dormant11;
    default: return Default;
    }
}

std::uint32_t SseStage::p(int pr)
{
    switch (groupOf(state_.blockType)) {
    case Text: return text(pr);
    case ColourImage: return colourImage(pr);
    case PaletteImage: return paletteImage(pr);
    case GreyImage: return greyImage(pr);
    default: return fallback(pr); // the dormant groups are built but not wired yet
    }
}

namespace {

// Three bits of recent mispredictions, by bit position.
std::uint32_t missSummary(const CoderState& s)
{
    // At bit position 0 the whole previous byte takes the place of the current one. At position 3
    // with misses of binary 101, the low three bits exceed 1 and give 2, bit 0 gives 1, and the
    // empty eight bits above give 0, so the summary is 3.
    int k = s.bitPosition == 0 ? 8 : s.bitPosition;
    std::uint32_t summary = 0;
    if (((s.misses >> k) & 0xFF) != 0) summary |= 4;
    if ((s.misses & ((1u << k) - 1)) > 1) summary |= 2;
    summary |= s.misses & 1;
    return summary;
}

}  // namespace

std::uint32_t SseStage::text(int pr)
{
    const CoderState& s = state_;
    SseGroup& g = groups_[Text];
    const std::uint32_t b = s.bitPosition, c0 = s.c0, c4 = s.c4, ms = missSummary(s);
    // 8 bits of c0, 3 of ms and 4 of textContext2 make 15 bits, the 32768 contexts of this map.
    int C = g.a[0]->p(pr, ((c0 << 3 | ms) << 4) | (s.textContext2 & 15u));
    int H = g.a[1]->p(pr, h16(b, ms & 3, c4 & 0xFFFF, s.textContext2 >> 4));
    int D = g.a[2]->p(pr, h16(c0, s.matchState | s.expectedByte << 2));
    int E = g.a[3]->p(pr, h16(c0, c4 & 0xFFFF, s.textContext1));
    // Rounded mean of three refined values and the input itself, which limits how far a poorly
    // trained map can pull the result.
    int B = (D + E + H + pr + 2) >> 2;
    // The stride of 257 gives expectedByte a separate slot for the values 0 to 256 under each
    // combined key.
    int F = g.f[0]->p(B, ((s.matchState | (s.wordConfidence & 0xFCu)) << 3 | s.textConfidence >> 1) * 257u + s.expectedByte);
    int G = g.f[1]->p(C, h16(c0, c4 & 0xFFFFFF));
    int I = g.f[2]->p(C, h16(c0, c4));
    int W = (C + G + I + F + 2) >> 2;
    // Two 31-bit values plus the rounding 1 reach at most 2^32 - 1, so the sum still fits 32 bits.
    return (g.k[1]->p(W, b) + g.k[0]->p(B, b) + 1) >> 1;
}

std::uint32_t SseStage::colourImage(int pr)
{
    const CoderState& s = state_;
    SseGroup& g = groups_[ColourImage];
    const std::uint32_t b = s.bitPosition, c0 = s.c0, P = s.imagePlane, S = s.imageNeighbourSum;
    // At the first bit the miss bits would describe the previous byte, so they are left out.
    const std::uint32_t m2 = b > 0 ? missSummary(s) & 3 : 0;
    int V = g.a[0]->p(pr, P << 5 | b * 4 | m2);
    int D = g.a[1]->p(pr, h16(c0, s.imageByteB, s.imageByteA));
    int E = g.a[2]->p(pr, h16(c0, s.imageByteD, s.imageByteC));
    int F = g.a[3]->p(pr, s.imageClass | c0 << 8);
    int B = (D + E + F + pr + 2) >> 2;
    // S counts in steps of 4, placed above the two plane bits and the three of b: S from 8 to 11
    // gives 64.
    int G = g.f[0]->p(V, P * 8 | ((S * 8) & ~31u) | b);
    int I = g.f[1]->p(V, h16(c0, std::min<std::uint32_t>(S, 255), P));
    // Weights 3, 3 and 2 out of 8, with 4 added for rounding.
    int W = (3 * G + 3 * I + 2 * V + 4) >> 3;
    return (g.k[1]->p(W, b) + g.k[0]->p(B, b) + 1) >> 1;
}

std::uint32_t SseStage::paletteImage(int pr)
{
    const CoderState& s = state_;
    SseGroup& g = groups_[PaletteImage];
    const std::uint32_t b = s.bitPosition, c0 = s.c0;
    const std::uint32_t m2 = b > 0 ? missSummary(s) & 3 : 0;
    const std::uint32_t A = s.imageByteA, Bn = s.imageByteB, C = s.imageByteC, D = s.imageByteD;
    // m2 is at most 3, so bit 2 of the index stays 0.
    int V = g.a[0]->p(pr, c0 << 3 | m2);
    int Cp = g.a[1]->p(pr, h16(c0 | Bn << 8 | D << 16));
    int Dp = g.a[2]->p(pr, h16(c0 | D << 8 | C << 16));
    int Ep = g.a[3]->p(pr, h16(c0 | Bn << 8 | A << 16));
    int B = (Cp + Dp + Ep + pr + 2) >> 2;
    // The second stage refines the average B under one context and the first map's V under
    // another; both then meet in W.
    int F = g.f[0]->p(B, h16(c0 | D << 8, s.expectedByte));
    int G = g.f[1]->p(V, h16(c0 | Bn << 8, s.orderConfidence));
    int W = (F + G + 2 * V + 2) >> 2;
    return (g.k[1]->p(W, 0) + g.k[0]->p(B, 0) + 1) >> 1;
}

std::uint32_t SseStage::greyImage(int pr)
{
    const CoderState& s = state_;
    SseGroup& g = groups_[GreyImage];
    const std::uint32_t b = s.bitPosition, c0 = s.c0;
    const std::uint32_t m2 = b > 0 ? missSummary(s) & 3 : 0;
    int B = g.a[0]->p(pr, c0 << 3 | m2);
    // Chained on B, not on pr, so this map corrects what the first one left over.
    int C = g.a[1]->p(B, s.imageClass | c0 << 8);
    int D = g.a[2]->p(pr, ((s.imageClass & 0xF8u) | b) * 257u + s.expectedByte);
    int W = (C + D + 2 * pr + 2) >> 2;
    return (g.k[1]->p(W, b) + g.k[0]->p(B, b) + 1) >> 1;
}

std::uint32_t SseStage::fallback(int pr)
{
    const CoderState& s = state_;
    SseGroup& g = groups_[Default];
    const std::uint32_t b = s.bitPosition, c0 = s.c0, c1 = s.c1, c4 = s.c4, ms = missSummary(s);
    const std::uint32_t match = s.matchState, order = s.orderConfidence, word = s.wordConfidence;
    // Three bits of ms, three of b and then match, which has room for 0 to 3 in the 256 contexts.
    int U = g.a[0]->p(pr, b * 8 | match << 6 | ms);
    int V = g.a[1]->p(pr, ((order << 2 | match) << 3) | b);
    int O = g.a[2]->p(pr, c1 << 8 | c0);
    // Joins the high halves of the two low bytes of c4: 0x4A7B gives 0x74 below c0.
    int X = g.a[3]->p(pr, c0 << 8 | (c4 & 0xF0) | ((c4 >> 12) & 0xF));
    int Q = (O + X + V + pr + 2) >> 2;
    // match takes bits 0 and 1, order 2 to 4 and ms 5 to 7, a key of up to 255 before the stride
    // of 257.
    int B = g.f[0]->p(Q, (order << 2 | match | ms << 5) * 257u + s.expectedByte);
    int C = g.f[1]->p(U, ms << 13 | match << 11 | (word >> 2) << 8 | c0);
    // Drops the top bit of ms and the low bits of b and word to make room for all of c1 within 16
    // bits.
    int I = g.f[2]->p(U, (ms & 3) << 14 | (b >> 1) << 12 | c1 << 4 | word >> 1);
    return (g.k[1]->p((B + I + C + U + 2) >> 2, s.matchLengthClass) + g.k[0]->p(Q, order) + 1) >> 1;
}

}  // namespace dova
