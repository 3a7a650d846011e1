/*
 * Holds tables of adaptive probabilities: some start from counts or from one half, others refine a
 * given 12-bit prediction within a context. In the refining maps p() notes the entry it used and
 * subscribes the map, and training after the bit works from that note, so a second p() before it
 * would replace the note.
 */
#include "paq/core/probability_maps.h"

#include <cstring>

namespace dova {
namespace {

// Repeats the first row of a table over the whole table (every context of
// the APMs starts alike); doubling copies keep construction quick.
template <typename T>
void repeatFirstRow(T* data, std::uint64_t rowLength, std::uint64_t total)
{
    std::uint64_t filled = rowLength;
    while (filled < total) {
        // A row of 33 in a table of 165 grows to 66, 132 and then 165; no copy is longer than the
        // filled part, so source and target do not overlap.
        std::uint64_t n = filled < total - filled ? filled : total - filled;
        std::memcpy(data + filled, data, static_cast<std::size_t>(n * sizeof(T)));
        filled += n;
    }
}

}  // namespace

StateMap::StateMap(CoderState& state, std::uint32_t contexts, std::uint32_t statesPerContext, std::uint32_t limit,
                   int initMode)
    : ProbabilityMap(state), contexts_(contexts), statesPerContext_(statesPerContext), limit_(limit)
{
    std::uint64_t total = std::uint64_t{contexts} * statesPerContext;
    entries_.create(total, &state.tracker);
    remembered_.create(contexts, &state.tracker);
    for (std::uint64_t i = 0; i < total; ++i) {
        std::uint32_t entry = 0x80000000u;
        if (initMode == 1) {
            auto s = static_cast<int>(i / contexts);
            std::uint64_t zeros = StateTable::nZeros(s), ones = StateTable::nOnes(s);
            if (s < 205) {
                // (3 * ones + 1) / (3 * total + 2) in 20 bits: no counts give 1/2, a single one
                // gives 4/5.
                entry = static_cast<std::uint32_t>(((std::uint64_t{1} << 20) * (3 * ones + 1) / (3 * (zeros + ones) + 2)) << 12);
            } else if (s <= 252) {
                std::uint32_t k = static_cast<std::uint32_t>(s - 205);
                std::uint64_t h = std::uint64_t{1} << (k >> 2);
                std::uint32_t j = k & 3;
                // The same estimate with one count replaced by h + 29: the zeros when j is 0 or 1,
                // the ones otherwise. State 205 has h = 1, so its zeros count as 30.
                std::uint64_t a = (j > 1 ? zeros : ones) + h;
                std::uint64_t d = 3 * a + 89;
                std::uint64_t num = (std::uint64_t{1} << 18) * (3 * (j > 1 ? h + 29 : ones) + 1);
                std::uint64_t rate = d >> 3;
                entry = static_cast<std::uint32_t>(((num / d) << 14) | (rate < 1023 ? rate : 1023));
            }
        } else if (initMode == 2) {
            // Even i starts near 0 and odd i near 1: 0 gives 1/13, 1 gives 12/13, and 17 gives
            // 24/25.
            std::uint64_t num = (i & 1) ? 12 * (i >> 4) + 12 : ((i >> 1) & 1) + 1;
            std::uint64_t den = 12 * (i >> 4) + ((i >> 1) & 1) + 13;
            entry = static_cast<std::uint32_t>(((num << 20) / den) << 12) | limit;
        }
        entries_[stored(static_cast<std::uint32_t>(i))] = entry;
    }
}

void StateMap::update()
{
    int y = state_.y;
    while (learning_ > 0) ProbabilityMap::update(entries_[remembered_[--learning_]], y, limit_);
    slot_ = 0;
}

DualRateMap::DualRateMap(CoderState& state, std::uint32_t contexts, std::uint32_t limit1, std::uint32_t limit2)
    : ProbabilityMap(state), limit1_(limit1), limit2_(limit2)
{
    // The two entries of a context lie side by side and learn the same bits under different
    // limits.
    entries_.create(std::uint64_t{2} * contexts, &state.tracker);
    for (std::uint64_t i = 0; i < entries_.size(); ++i) entries_[i] = 0x80000005u;
}

void DualRateMap::update()
{
    ProbabilityMap::update(entries_[2 * context_], state_.y, limit1_);
    ProbabilityMap::update(entries_[2 * context_ + 1], state_.y, limit2_);
}

Apm::Apm(CoderState& state, std::uint32_t contexts, std::uint32_t steps, std::uint32_t limit)
    : ProbabilityMap(state), count_(contexts * steps), steps_(steps), limit_(limit)
{
    entries_.create(count_, &state.tracker);
    for (std::uint32_t i = 0; i < steps && i < count_; ++i) {
        int x = static_cast<int>((i * 2 + 1) * 4096 / (2 * steps)) - 2048;
        entries_[i] = (static_cast<std::uint32_t>(squash(x)) << 20) | 6;
    }
    if (count_ > 0) repeatFirstRow(entries_.data(), steps, count_);
}

int Apm::p(int pr, std::uint32_t context)
{
    state_.updateList.subscribe(this);
    int s = stretch(pr);
    // The part of d above its low 12 bits picks the lower of two neighbours, the low 12 bits are
    // the weight of the upper. With 24 steps and s = 0, d is 47104: column 11, weight 2048, and
    // index_ takes the upper entry from that weight on.
    std::uint32_t d = static_cast<std::uint32_t>(s + 2048) * (steps_ - 1);
    std::uint32_t lo = context * steps_ + (d >> 12);
    std::uint32_t w = d & 4095;
    index_ = lo + (w >> 11);
    std::uint64_t mixed = std::uint64_t{entries_[lo] >> 13} * (4096 - w) + std::uint64_t{entries_[lo + 1] >> 13} * w;
    return static_cast<int>(mixed >> 19);
}

FixedRateApm::FixedRateApm(CoderState& state, std::uint32_t contexts, int rate)
    : state_(state), contexts_(contexts), rate_(rate)
{
    entries_.create(std::uint64_t{contexts} * 33, &state.tracker);
    for (std::uint32_t j = 0; j < 33; ++j) entries_[j] = static_cast<std::uint16_t>(squash(static_cast<int>(128 * j) - 2048) * 16);
    repeatFirstRow(entries_.data(), 33, entries_.size());
}

int FixedRateApm::p(int pr, std::uint32_t context)
{
    state_.updateList.subscribe(this);
    int s = stretch(pr);
    std::uint32_t i = 33 * context + static_cast<std::uint32_t>((s + 2048) >> 7);
    // 2048 is a multiple of 128, so the mask also works for negative s: -1 gives column 15 and
    // weight 127.
    int w = s & 127;
    index_ = i;
    return (entries_[i] * (128 - w) + entries_[i + 1] * w) >> 11;
}

void FixedRateApm::update()
{
    // The extra 2^rate_ - 1 above 65535 rounds the step up, so an entry can reach 65535 but not
    // pass it; at rate 7, 65534 moves to 65535 and stays.
    int g = state_.y ? (1 << rate_) + 65534 : 0;
    for (std::uint32_t i = index_; i <= index_ + 1; ++i) {
        int e = entries_[i];
        entries_[i] = static_cast<std::uint16_t>(e + ((g - e) >> rate_));
    }
}

CountApm::CountApm(CoderState& state, std::uint32_t contexts) : state_(state), contexts_(contexts)
{
    entries_.create(std::uint64_t{contexts} * 4096, &state.tracker);
    for (std::uint64_t j = 0; j < 4096; ++j) {
        // Starts as about 2048 observations agreeing with the prediction: at 1024, 512 ones and
        // 1536 zeros make 1/4.
        std::uint64_t ones = j / 2, zeros = 2048 - (j + 1) / 2;
        entries_[j] = (zeros << 32) | ones;
    }
    repeatFirstRow(entries_.data(), 4096, entries_.size());
}

std::uint32_t CountApm::p(int pr, std::uint32_t context)
{
    state_.updateList.subscribe(this);
    index_ = 4096 * context + static_cast<std::uint32_t>(pr);
    std::uint64_t e = entries_[index_];
    std::uint64_t zeros = e >> 32, ones = e & 0xFFFFFFFFu;
    // (ones + 1/2) / (total + 1) on a scale of 2^31, so a count of no ones still gives more than
    // 0.
    return static_cast<std::uint32_t>(((ones << 32) + (std::uint64_t{1} << 31)) / (2 * (zeros + ones) + 2));
}

void CountApm::update()
{
    std::uint64_t e = entries_[index_];
    std::uint64_t zeros = (e >> 32) + 1 - state_.y, ones = (e & 0xFFFFFFFFu) + state_.y;
    // A count of 2^32 no longer fits its half of the entry; halving both roughly keeps their
    // ratio.
    if (zeros >> 32 || ones >> 32) {
        zeros >>= 1;
        ones >>= 1;
    }
    entries_[index_] = (zeros << 32) | ones;
}

}  // namespace dova
