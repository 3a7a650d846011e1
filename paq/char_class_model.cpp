/*
 * Reduces each finished byte to a class, folds repeats of a digit or letter class into one entry
 * of a twelve-class history, and gives the map seven hashes of that history, two of them joined
 * with recent bytes, for the next eight bits.
 */
#include "paq/char_class_model.h"

#include "paq/core/coder_tables.h"

namespace dova {

namespace {

std::uint32_t classOf(std::uint32_t c)
{
    if (c >= '0' && c <= '9')
        return 0x30;
    if (c >= 'A' && c <= 'Z')
        return 0x41;
    if (c >= 'a' && c <= 'z')
        return 0x61;
    if (c >= 0x80)
        return 0x80;
    return c;
}

} // namespace

CharClassModel::CharClassModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), map_(state, sizeBytes, kContexts, 64)
{
}

void CharClassModel::update()
{
    Classes& k = classes_;
    const std::uint32_t cls = classOf(state_.c1);
    // A run of one letter case or of digits counts once; every other class
    // goes in each time.
    if ((cls == 0x30 || cls == 0x41 || cls == 0x61) && cls == (k.h0 & 0xFF)) {
        offset_ = kContexts;
    } else {
        // Oldest word first, because each takes the top byte of the next before that one shifts.
        k.h2 = k.h2 << 8 | k.h1 >> 24;
        k.h1 = k.h1 << 8 | k.h0 >> 24;
        k.h0 = k.h0 << 8 | cls;
        offset_ = 0;
    }
    // Inside a run the numbers are 8 to 14 instead of 1 to 7, so "Ab1" and "Ab12", which both
    // leave h0 at 0x416130, hash apart.
    const int n = offset_;
    const std::uint32_t c4 = state_.c4;
    map_.set(3, hashValues(n + 1, k.h2, k.h1, k.h0));
    map_.set(3, hashValues(n + 2, k.h1, k.h0));
    map_.set(3, hashValues(n + 3, k.h1 & 0xFFFF, k.h0));
    map_.set(3, hashValues(n + 4, k.h0));
    map_.set(3, hashValues(n + 5, k.h0 & 0xFFFF));
    map_.set(3, hashValues(n + 6, k.h1 & 0xFFFFFF, k.h0, c4 & 0xFFFF));
    map_.set(3, hashValues(n + 7, k.h1 & 0xFF, k.h0, c4 & 0xFFFFFF));
}

void CharClassModel::mix(Mixer& m)
{
    if (state_.bitPosition == 0)
        update();
    map_.mix(m);
}

} // namespace dova
