/*
 * Turns block records back into deflate bits, replaying the recorded padding, tree description and
 * tokens instead of choosing new ones. writeBlock emits the header, selects the literal/length and
 * distance codes, and passes the tokens to writeTokens. Tokens carry no literal values, so
 * position_ walks through plain_ in step with them and carries over between blocks, which must
 * therefore come in stream order. Common tokens are written from a precomputed TokenCodes table; a
 * token that fails the quick test goes to writeTokenChecked, which decides on the error.
 */
#include "deflate/block_writer.h"

#include <algorithm>

#include "deflate/deflate_tables.h"
#include "deflate/fixed_codes.h"

namespace dova {

using namespace deflate_tables;

namespace {

// Built on first use and then shared by all writers, since the fixed codes do not change.
const DeflateBlockWriter::TokenCodes& fixedTokenCodes()
{
    static const DeflateBlockWriter::TokenCodes codes = [] {
        DeflateBlockWriter::TokenCodes c;
        c.build(fixedLitLenWriter(), fixedDistWriter());
        return c;
    }();
    return codes;
}

} // namespace

void DeflateBlockWriter::TokenCodes::build(const HuffmanWriter& litLen, const HuffmanWriter& dist)
{
    for (int b = 0; b < 256; ++b)
        first[b] = litLen.entry(b);
    // Packs a length symbol's code and extra bits into one entry. Deflate sends the code first and
    // from the low bit up, so the extra bits go above it: a 7-bit code with extra value 3 in 2
    // bits becomes code | 3 << 7, count 9. The largest case, 15 + 5 bits, still fits above the
    // 5-bit count.
    auto lengthEntry = [&](int symbol, std::uint32_t extra, std::uint32_t extraBits) {
        const std::uint32_t e = litLen.entry(symbol);
        const std::uint32_t n = e & 31u;
        return n == 0 ? 0u : (((e >> 5) | (extra << n)) << 5) | (n + extraBits);
    };
    std::uint32_t* length = first + 256;
    // Lengths that cannot be sent must read as 0, because writeTokens looks an entry up before it
    // knows that the length is valid.
    std::fill(length, length + 3, 0u);
    std::fill(length + 259, length + 512, 0u);
    for (int c = 0; c < 29; ++c) {
        // 258 belongs to code 28 alone, though code 27's extra bits reach it.
        const int last = c == 27 ? 257 : kLengthBase[c] + (1 << kLengthExtra[c]) - 1;
        for (int l = kLengthBase[c]; l <= last; ++l)
            length[l] = lengthEntry(257 + c, static_cast<std::uint32_t>(l - kLengthBase[c]), kLengthExtra[c]);
    }
    // Slot 512 is the other spelling of 258: symbol 284, base 227, plus 31.
    length[512] = lengthEntry(284, 31, 5);
    for (int c = 0; c < 30; ++c) {
        const std::uint32_t e = dist.entry(c);
        const std::uint32_t n = e & 31u;
        distance[c].code = e >> 5;
        distance[c].codeLength = static_cast<std::uint8_t>(n);
        distance[c].bitCount = static_cast<std::uint8_t>(n == 0 ? 0 : n + kDistExtra[c]);
        distance[c].base = kDistBase[c];
    }
}

// Returns false and sets error_ on failure; out_ may by then hold part of the block, and position_
// may have moved.
bool DeflateBlockWriter::writeBlock(const DeflateTokenBlock& block, bool final)
{
    if (error_ != kNone)
        return false;
    // An unknown type would leave a lone final-flag bit behind: refuse it.
    if (block.type > 2) {
        error_ = kBlockType;
        return false;
    }
    out_.putBits(final ? 1u : 0u, 1);
    if (block.type == 0) {
        out_.putBits(0, 2);
        // The padding must fit in the bits left before the byte boundary,
        // or it would spill into LEN.
        const int room = (8 - out_.bitsIntoByte()) % 8;
        if (block.storedPadCount > room) {
            error_ = kHeaderCounts;
            return false;
        }
        out_.putBits(block.storedPadBits, block.storedPadCount);
        out_.alignToByte();
        // LEN has 16 bits. position_ is compared with the size before the subtraction, which would
        // otherwise wrap.
        if (block.plainSize > 0xFFFF || position_ > plain_.size() || plain_.size() - position_ < block.plainSize) {
            error_ = kPlainExhausted;
            return false;
        }
        std::uint32_t len = static_cast<std::uint32_t>(block.plainSize);
        out_.putBits(len, 16);
        out_.putBits(~len & 0xFFFFu, 16);
        out_.putBytes(plain_.data() + position_, len);
        position_ += len;
        return true;
    }
    if (block.type == 1) {
        out_.putBits(2, 2);
        if (!writeDynamicHeader(block))
            return false;
    } else {
        out_.putBits(1, 2);
        litLen_ = &fixedLitLenWriter();
        dist_ = &fixedDistWriter();
        return writeTokens(block, fixedTokenCodes());
    }
    return writeTokens(block, dynCodes_);
}

// Sends treeCode as recorded and expands it alongside into code lengths, from which the block's
// own codes are built. The layout must match what DeflateBlockReader::readDynamicHeader stores.
bool DeflateBlockWriter::writeDynamicHeader(const DeflateTokenBlock& block)
{
    int hclen = block.codeLenCount;
    int hlit = block.litLenCount;
    int hdist = block.distCount;
    // The upper limits, 286 and 30, are also the room in lengths below.
    if (hclen < 4 || hclen > 19 || block.treeCode.size() < static_cast<std::size_t>(hclen) || hlit < 257 ||
        hlit - 257 >= 30 || hdist < 1 || hdist > 30) {
        error_ = kHeaderCounts;
        return false;
    }
    out_.putBits(static_cast<std::uint32_t>(hlit - 257), 5);
    out_.putBits(static_cast<std::uint32_t>(hdist - 1), 5);
    out_.putBits(static_cast<std::uint32_t>(hclen - 4), 4);
    std::uint8_t clLengths[19] = {};
    for (int i = 0; i < hclen; ++i) {
        std::uint8_t l = block.treeCode[static_cast<std::size_t>(i)] & 7u;
        out_.putBits(l, 3);
        clLengths[kCodeLengthOrder[i]] = l;
    }
    HuffmanWriter clWriter;
    clWriter.build(clLengths, 19, 1);
    if (clWriter.error()) {
        error_ = kCodeLengthCode;
        return false;
    }
    std::uint8_t lengths[286 + 30] = {};
    int total = hlit + hdist;
    int n = 0;
    const std::vector<std::uint8_t>& code = block.treeCode;
    for (std::size_t i = static_cast<std::size_t>(hclen); i < code.size(); ++i) {
        int sym = code[i];
        if (sym > 18 || !clWriter.hasCode(sym)) {
            error_ = kTreeCode;
            return false;
        }
        if (sym < 16) {
            if (n >= total) {
                error_ = kTreeCode;
                return false;
            }
            clWriter.put(out_, sym);
            lengths[n++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        // A repeat symbol needs its count in the next element, and 16 needs an earlier length to
        // copy.
        if (i + 1 >= code.size() || (sym == 16 && n == 0)) {
            error_ = kTreeCode;
            return false;
        }
        int repeat = code[++i];
        int minimum = sym == 18 ? 11 : 3;
        int maximum = sym == 16 ? 6 : (sym == 17 ? 10 : 138);
        if (repeat < minimum || repeat > maximum || n + repeat > total) {
            error_ = kTreeCode;
            return false;
        }
        clWriter.put(out_, sym);
        // The count travels as its distance from the minimum: 138 zeros are symbol 18 with 127 in
        // 7 bits.
        out_.putBits(static_cast<std::uint32_t>(repeat - minimum), sym == 16 ? 2 : (sym == 17 ? 3 : 7));
        std::uint8_t value = sym == 16 ? lengths[n - 1] : 0;
        for (int k = 0; k < repeat; ++k)
            lengths[n++] = value;
    }
    // The lengths must fill both alphabets exactly, and symbol 256 needs a code because each
    // Huffman block ends with it.
    if (n != total || lengths[256] == 0) {
        error_ = kTreeCode;
        return false;
    }
    dynLitLen_.build(lengths, hlit, 1);
    dynDist_.build(lengths + hlit, hdist, 1);
    if (dynLitLen_.error() || dynDist_.error()) {
        error_ = kTreeCode;
        return false;
    }
    litLen_ = &dynLitLen_;
    dist_ = &dynDist_;
    dynCodes_.build(dynLitLen_, dynDist_);
    return true;
}

bool DeflateBlockWriter::writeTokens(const DeflateTokenBlock& block, const TokenCodes& codes)
{
    const std::uint8_t* plain = plain_.data();
    const std::uint64_t plainSize = plain_.size();
    const std::uint32_t* t = block.tokens.data();
    const std::uint32_t* const end = t + block.tokens.size();
    // The fast loop counts on position_ <= plainSize; past it every token
    // goes through the checked path (the first one fails there).
    if (position_ > plainSize)
        for (; t != end; ++t)
            if (!writeTokenChecked(*t))
                return false;
    // Every check of the checked path folds into one rare branch per
    // token; a token that trips it goes through the checked path, which
    // writes and fails exactly as it always did.
    while (t != end) {
        // The position is kept in a local during the burst and stored back after it, before the
        // checked path reads position_.
        std::uint64_t pos = position_;
        BitWriter::Burst bits(out_);
        for (; t != end; ++t) {
            const std::uint32_t tok = *t;
            const std::uint32_t length = token::length(tok);
            if (length == 1) {
                if (pos >= plainSize)
                    break;
                const std::uint32_t e = codes.first[plain[pos]];
                if (e == 0)
                    break;
                bits.add(e >> 5, e & 31u);
                bits.settle();
                ++pos;
                continue;
            }
            // The flag counts only together with length 258, as in writeTokenChecked. Adding 254
            // then moves the index from 256 + 258 to 256 + 512.
            const std::uint32_t irregular = (tok & (token::kIrregular258 | 0x1FFu)) == (token::kIrregular258 | 258u);
            const std::uint32_t le = codes.first[256 + length + 254 * irregular];
            const std::uint32_t distance = token::distance(tok);
            // The mask folds any distance into 1..32768, so the table lookup stays in range even
            // for a bad one; distance 0 becomes 32768 here and is rejected just below.
            const TokenCodes::Distance& de =
                codes.distance[distanceCode(static_cast<int>(((distance - 1) & 0x7FFFu) + 1))];
            // Plain | evaluates all four tests and leaves a single branch. plainSize - pos cannot
            // wrap, since pos never passes plainSize in this loop.
            const bool bad = (le == 0) | (distance - 1 >= 32768u) | (plainSize - pos < length) | (de.bitCount == 0);
            if (bad)
                break;
            const std::uint32_t n1 = le & 31u;
            // Wire order from the low bit: length code, length extra, distance code, distance
            // extra. That can reach 15 + 5 + 15 + 13 = 48 bits, hence the 64-bit cast.
            bits.add((le >> 5) | ((de.code | (static_cast<std::uint64_t>(distance - de.base) << de.codeLength)) << n1),
                     n1 + de.bitCount);
            bits.settle();
            pos += length;
        }
        // The burst must end before the checked path writes to out_ itself.
        bits.release();
        position_ = pos;
        if (t == end)
            break;
        if (!writeTokenChecked(*t))
            return false;
        ++t;
    }
    if (!litLen_->hasCode(256)) {
        error_ = kTreeCode;
        return false;
    }
    litLen_->put(out_, 256);
    return true;
}

// Writes one token with a separate test for each failure. kPlainExhausted also covers a length or
// distance out of range.
bool DeflateBlockWriter::writeTokenChecked(std::uint32_t t)
{
    const HuffmanWriter& lit = *litLen_;
    const HuffmanWriter& dst = *dist_;
    const std::size_t plainSize = plain_.size();
    std::uint32_t length = token::length(t);
    if (length == 1) {
        if (position_ >= plainSize) {
            error_ = kPlainExhausted;
            return false;
        }
        if (!lit.putChecked(out_, plain_[static_cast<std::size_t>(position_)])) {
            error_ = kTreeCode;
            return false;
        }
        ++position_;
        return true;
    }
    std::uint32_t distance = token::distance(t);
    // If position_ is past the end, the subtraction wraps to a large value and the last test
    // catches it.
    if (length < 3 || length > 258 || distance < 1 || distance > 32768 || plainSize - position_ < length ||
        position_ > plainSize) {
        error_ = kPlainExhausted;
        return false;
    }
    int lsym;
    std::uint32_t extra;
    int extraBits;
    if (token::irregular(t) && length == 258) {
        lsym = 284;
        extra = 31;
        extraBits = 5;
    } else {
        // Length 20 gives code 12, symbol 269 with base 19, so extra is 1 in 2 bits.
        int c = lengthCode(static_cast<int>(length));
        lsym = 257 + c;
        extra = length - kLengthBase[c];
        extraBits = kLengthExtra[c];
    }
    // Distance 10 likewise gives code 6 with base 9, so extra is 1 in 2 bits.
    int dc = distanceCode(static_cast<int>(distance));
    if (!lit.putChecked(out_, lsym)) {
        error_ = kTreeCode;
        return false;
    }
    out_.putBits(extra, extraBits);
    if (!dst.putChecked(out_, dc)) {
        error_ = kTreeCode;
        return false;
    }
    out_.putBits(distance - kDistBase[dc], kDistExtra[dc]);
    position_ += length;
    return true;
}

} // namespace dova
