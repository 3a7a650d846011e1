#pragma once

#include "paq/core/probability_maps.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dova {

// One chain of adaptive probability maps; members are named by kind and
// position (A0.. Apms, F0.. fixed-rate APMs, K0, K1 count APMs).
struct SseGroup {
    std::vector<std::unique_ptr<Apm>> a;
    std::vector<std::unique_ptr<FixedRateApm>> f;
    std::vector<std::unique_ptr<CountApm>> k;
};

// Refines the mixer's 12-bit probability by small contexts into the 31-bit
// probability of the arithmetic coder, with one chain per family of block
// types. Every group is built, also those of types this program never codes.
class SseStage {
public:
    enum Group { Text, ColourImage, PaletteImage, GreyImage, Dormant3, Dormant9, Dormant1, Dormant24, Dormant11, Default, GroupCount };

    explicit SseStage(CoderState& state);
    std::uint32_t p(int pr);
    static Group groupOf(int blockType);

private:
    std::uint32_t text(int pr);
    std::uint32_t colourImage(int pr);
    std::uint32_t paletteImage(int pr);
    std::uint32_t greyImage(int pr);
    std::uint32_t fallback(int pr);

    CoderState& state_;
    SseGroup groups_[GroupCount];
};

}  // namespace dova
