#pragma once

#include "paq/core/context_maps.h"

#include <cstdint>

namespace dova {

// Predicts from the sequence of character classes before the byte: runs of
// digits, of upper-case and of lower-case letters count once.
class CharClassModel {
public:
    static constexpr int kContexts = 7;

    CharClassModel(CoderState& state, std::uint64_t sizeBytes);
    void mix(Mixer& m);

    // The twelve newest classes, newest in the low byte of the first word.
    struct Classes {
        std::uint32_t h0 = 0, h1 = 0, h2 = 0;
    };
    const Classes& classes() const { return classes_; }
    // Contexts of the byte just set are numbered from offset + 1.
    int offset() const { return offset_; }

private:
    void update();

    CoderState& state_;
    RunHistoryContextMap map_;
    Classes classes_;
    int offset_ = 0;
};

} // namespace dova
