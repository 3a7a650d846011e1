#include "deflate/block_writer.h"

#include "deflate/deflate_tables.h"
#include "deflate/fixed_codes.h"

using namespace deflate_tables;

bool DeflateBlockWriter::writeBlock(const DeflateTokenBlock& block, bool final) {
    if (error_ != kNone) return false;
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
        if (!writeDynamicHeader(block)) return false;
    } else {
        out_.putBits(1, 2);
        litLen_ = &fixedLitLenWriter();
        dist_ = &fixedDistWriter();
    }
    return writeTokens(block);
}

bool DeflateBlockWriter::writeDynamicHeader(const DeflateTokenBlock& block) {
    int hclen = block.codeLenCount;
    int hlit = block.litLenCount;
    int hdist = block.distCount;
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
        out_.putBits(static_cast<std::uint32_t>(repeat - minimum), sym == 16 ? 2 : (sym == 17 ? 3 : 7));
        std::uint8_t value = sym == 16 ? lengths[n - 1] : 0;
        for (int k = 0; k < repeat; ++k) lengths[n++] = value;
    }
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
    return true;
}

bool DeflateBlockWriter::writeTokens(const DeflateTokenBlock& block) {
    const HuffmanWriter& lit = *litLen_;
    const HuffmanWriter& dst = *dist_;
    const std::size_t plainSize = plain_.size();
    for (std::uint32_t t : block.tokens) {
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
            continue;
        }
        std::uint32_t distance = token::distance(t);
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
            int c = lengthCode(static_cast<int>(length));
            lsym = 257 + c;
            extra = length - kLengthBase[c];
            extraBits = kLengthExtra[c];
        }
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
    }
    if (!lit.hasCode(256)) {
        error_ = kTreeCode;
        return false;
    }
    lit.put(out_, 256);
    return true;
}
