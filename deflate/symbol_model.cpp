/*
 * Turns symbol counts into a cumulative frequency table, codes symbols against it with the
 * arithmetic coder, and stores or reloads the table itself. build(), makeDefault() and read() each
 * fill order_, position_ and bounds_ and then call finalise(), which derives the scaled bounds
 * that encode() and decodeCoded() use. Stored frequencies keep just their top five bits, because
 * writeFrequency() can carry no more.
 */
#include "deflate/symbol_model.h"

#include "deflate/bit_utils.h"

namespace dova {

void SymbolModel::build(const std::uint32_t* counts, int n, int defaultSymbol)
{
    n_ = n;
    for (int i = 0; i < n; ++i)
        order_[i] = static_cast<std::uint16_t>(i);
    // Insertion sort by (count, symbol): a strict total order.
    for (int i = 1; i < n; ++i) {
        std::uint16_t s = order_[i];
        int j = i;
        while (j > 0 &&
               (counts[order_[j - 1]] > counts[s] || (counts[order_[j - 1]] == counts[s] && order_[j - 1] > s))) {
            order_[j] = order_[j - 1];
            --j;
        }
        order_[j] = s;
    }
    for (int k = 0; k < n; ++k)
        position_[order_[k]] = static_cast<std::uint16_t>(k);
    std::uint64_t total = 0;
    for (int i = 0; i < n; ++i)
        total += counts[i];
    bounds_[0] = 0;
    std::uint64_t cumulative = 0;
    for (int k = 0; k < n; ++k) {
        std::uint32_t c = counts[order_[k]];
        cumulative += c;
        // An unseen symbol gets no width; when no symbol was seen at all, this also skips the
        // division by a zero total.
        if (c == 0) {
            bounds_[k + 1] = bounds_[k];
            continue;
        }
        // Each width is measured from the rounded bound below it, then cut to its top five bits.
        // Counts 1 and 2 give target 21845, cut to 21504, and the last symbol takes the rest up to
        // 65536.
        std::int64_t target = static_cast<std::int64_t>((cumulative * 65536u) / total);
        std::int64_t f = target - static_cast<std::int64_t>(bounds_[k]);
        if (f > 0) {
            int bl = bitLength(static_cast<std::uint64_t>(f));
            if (bl > 5)
                f &= static_cast<std::int64_t>(31) << (bl - 5);
        } else {
            // A counted symbol needs a width of at least 1, or encode() would reject it.
            f = 1;
        }
        bounds_[k + 1] = bounds_[k] + static_cast<std::uint32_t>(f);
    }
    bool zero = bounds_[n] == 0;
    if (!zero)
        bounds_[n] = 0x10000;
    isDefault_ = zero || (bounds_[n - 1] == 0 && order_[n - 1] == defaultSymbol);
    finalise();
}

void SymbolModel::makeDefault(int n, int defaultSymbol)
{
    n_ = n;
    for (int k = 0; k <= n; ++k)
        bounds_[k] = 0;
    bounds_[n] = 0x10000;
    for (int k = 0; k < n; ++k)
        order_[k] = position_[k] = 0;
    order_[n - 1] = static_cast<std::uint16_t>(defaultSymbol);
    position_[defaultSymbol] = static_cast<std::uint16_t>(n - 1);
    isDefault_ = true;
    finalise();
}

void SymbolModel::finalise()
{
    // The high bits cap z at 16. Bounds 0, 21504, 65536 give z = 10, shift_ = 6 and scaled_ 0, 21,
    // 64.
    std::uint32_t all = 0xFFFF0000u | (bounds_[n_] & 0xFFFFu);
    for (int k = 0; k < n_; ++k)
        all |= bounds_[k];
    int z = countTrailingZeros(all);
    shift_ = 16 - z;
    for (int k = 0; k <= n_; ++k)
        scaled_[k] = bounds_[k] >> z;
    isCertain_ = bounds_[n_ - 1] == 0;
}

void SymbolModel::encode(ArithWriter& out, int symbol) const
{
    if (symbol < 0 || symbol >= n_) {
        out.markBad();
        return;
    }
    if (isCertain_) {
        if (order_[n_ - 1] != symbol)
            out.markBad();
        return;
    }
    int k = position_[symbol];
    if (scaled_[k + 1] <= scaled_[k]) {
        out.markBad();
        return;
    }
    out.encode(scaled_[k], scaled_[k + 1], shift_);
}

int SymbolModel::decodeCoded(ArithReader& in) const
{
    std::uint32_t r = in.range() >> shift_;
    // The symbol is the last position whose scaled bound is at most
    // offset / r; comparing offset with bound * r gives the same answer
    // without a division.
    std::uint64_t offset = in.value() - in.low();
    // Searching down from the most frequent symbol never lands on an empty position, since the
    // position above it with the same bound is met first.
    int k = n_ - 1;
    // What the shift cuts off the range belongs to no symbol. An offset there marks the input
    // corrupt, yet a position is still picked so that narrow() gets a non-empty interval.
    if (offset >= std::uint64_t{r} * scaled_[n_]) {
        in.markCorrupt();
        std::uint32_t t = scaled_[n_] - 1;
        while (k > 0 && scaled_[k] > t)
            --k;
    } else {
        while (k > 0 && std::uint64_t{r} * scaled_[k] > offset)
            --k;
    }
    in.narrow(r, scaled_[k], scaled_[k + 1]);
    return order_[k];
}

void writeFrequency(ArithWriter& out, std::uint32_t f)
{
    if (f < 1 || f > 0x8000) {
        out.markBad();
        return;
    }
    // Sends the bit length less one, then at most four bits below the leading one. For 21504 that
    // is 14 and 5, read back as (16 + 5) << 10.
    int e = bitLength(f);
    out.encodeUniform(static_cast<std::uint32_t>(e - 1), 4);
    if (e <= 4) {
        out.encodeUniform(f & ~(1u << (e - 1)), e - 1);
    } else {
        if ((f & ((1u << (e - 5)) - 1)) != 0)
            out.markBad(); // would not read back exactly
        out.encodeUniform((f >> (e - 5)) & 15u, 4);
    }
}

std::uint32_t readFrequency(ArithReader& in)
{
    int e = static_cast<int>(in.decodeUniform(4)) + 1;
    if (e > 4)
        return (16u + in.decodeUniform(4)) << (e - 5);
    return (1u << (e - 1)) | in.decodeUniform(e - 1);
}

void SymbolModel::write(ArithWriter& out) const
{
    int b = bitLength(static_cast<std::uint64_t>(n_ - 1));
    // j becomes the first position with any width. The last width is not sent, since read() takes
    // it as the rest up to 0x10000.
    int j = n_ - 1;
    for (int k = 0; k < n_ - 1; ++k) {
        if (bounds_[k + 1] > 0) {
            j = k;
            break;
        }
    }
    out.encodeUniform(static_cast<std::uint32_t>(j), b);
    for (int k = j + 1; k <= n_ - 1; ++k)
        writeFrequency(out, bounds_[k] - bounds_[k - 1]);
    for (int k = j; k <= n_ - 1; ++k)
        out.encodeUniform(order_[k], b);
}

bool SymbolModel::read(ArithReader& in, int n)
{
    n_ = n;
    int b = bitLength(static_cast<std::uint64_t>(n - 1));
    int j = static_cast<int>(in.decodeUniform(b));
    if (j >= n)
        return false;
    for (int k = 0; k <= j; ++k)
        bounds_[k] = 0;
    for (int k = j + 1; k <= n - 1; ++k) {
        bounds_[k] = bounds_[k - 1] + readFrequency(in);
        // Bounds never fall (every frequency is at least 1) but may overrun.
        if (bounds_[k] >= 0x10000)
            return false;
    }
    bounds_[n] = 0x10000;
    for (int k = 0; k < n; ++k)
        order_[k] = position_[k] = 0;
    bool seen[kMaxSymbols] = {};
    for (int k = j; k <= n - 1; ++k) {
        std::uint32_t s = in.decodeUniform(b);
        // A symbol listed twice would own two positions, while position_ can hold just one.
        if (s >= static_cast<std::uint32_t>(n) || seen[s])
            return false;
        seen[s] = true;
        order_[k] = static_cast<std::uint16_t>(s);
        position_[s] = static_cast<std::uint16_t>(k);
    }
    isDefault_ = false;
    finalise();
    return !in.corrupt();
}

} // namespace dova
