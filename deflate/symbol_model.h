#pragma once

#include <cstdint>

#include "deflate/arith_coder.h"

namespace dova {

// Static frequency model over N <= 6 symbols on the scale 0x10000.
// Positions run from the least to the most frequent symbol.
class SymbolModel {
public:
    static constexpr int kMaxSymbols = 6;

    void build(const std::uint32_t* counts, int n, int defaultSymbol);
    void makeDefault(int n, int defaultSymbol);

    void encode(ArithWriter& out, int symbol) const;
    // A model with one possible symbol reads no bits: answered inline.
    int decode(ArithReader& in) const { return isCertain_ ? order_[n_ - 1] : decodeCoded(in); }

    void write(ArithWriter& out) const;
    // False for a body that no writer produces (the model is then unusable).
    bool read(ArithReader& in, int n);

    int symbolCount() const { return n_; }
    bool isDefault() const { return isDefault_; }
    bool isCertain() const { return isCertain_; }
    int shift() const { return shift_; }
    std::uint32_t bound(int k) const { return bounds_[k]; }
    int order(int k) const { return order_[k]; }
    int position(int s) const { return position_[s]; }
    // Frequency (on the 0x10000 scale) of a symbol.
    std::uint32_t frequency(int s) const { return bounds_[position_[s] + 1] - bounds_[position_[s]]; }

private:
    void finalise();
    int decodeCoded(ArithReader& in) const;

    bool isCertain_ = true;
    int n_ = 1;
    std::uint32_t bounds_[kMaxSymbols + 1] = {};
    std::uint32_t scaled_[kMaxSymbols + 1] = {};
    std::uint16_t order_[kMaxSymbols] = {};
    std::uint16_t position_[kMaxSymbols] = {};
    int shift_ = 0;
    bool isDefault_ = true;
};

void writeFrequency(ArithWriter& out, std::uint32_t f);
std::uint32_t readFrequency(ArithReader& in);

} // namespace dova
