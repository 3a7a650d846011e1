/*
 * Decodes raw deflate blocks, one per call and in stream order, into records that keep the
 * bit-level choices as well as the data. readBlock takes the three header bits, then either copies
 * stored bytes or selects two Huffman readers, fixed ones or those readDynamicHeader builds, and
 * lets readHuffmanData run until symbol 256. Decoded bytes go to out_ at once, because later
 * matches, in this block or a following one, copy from them. Literals leave only a marker token,
 * so their values must be taken from the output.
 */
#include "deflate/block_reader.h"

#include <limits>

#include "deflate/deflate_tables.h"
#include "deflate/fixed_codes.h"

namespace dova {

using namespace deflate_tables;

// On false, block may be partly filled and out_ may already hold some of its bytes. final stays
// untouched when the input is exhausted at the start.
bool DeflateBlockReader::readBlock(DeflateTokenBlock& block, bool& final)
{
    block = DeflateTokenBlock();
    block.plainStart = out_.total();
    if (in_.exhausted())
        return false;
    final = in_.getBits(1) != 0;
    std::uint32_t btype = in_.getBits(2);
    if (btype == 3)
        return false;
    if (btype == 0) {
        block.type = 0;
        // Bits left before the byte boundary, given a buffer filled by whole bytes: 21 buffered
        // bits give 5. Their values are kept, since an encoder need not have left them zero.
        int pad = static_cast<int>(in_.bufferedBits() % 8);
        block.storedPadCount = static_cast<std::uint8_t>(pad);
        block.storedPadBits = static_cast<std::uint8_t>(in_.getBits(pad));
        std::uint32_t len = in_.getBits(16);
        std::uint32_t nlen = in_.getBits(16);
        if (nlen != (~len & 0xFFFFu)) {
            error_ = 1;
            return false;
        }
        block.plainSize = len;
        block.reachBack = 0;
        return in_.copyBytes(out_, len) == len;
    }
    if (btype == 1) {
        // Record types swap the wire's numbers: wire 1 (fixed) is stored as 2, wire 2 (dynamic) as
        // 1. DeflateBlockWriter swaps them back.
        block.type = 2;
        litLen_ = &fixedLitLenReader();
        dist_ = &fixedDistReader();
    } else {
        block.type = 1;
        if (!readDynamicHeader(block))
            return false;
    }
    return readHuffmanData(block);
}

bool DeflateBlockReader::readDynamicHeader(DeflateTokenBlock& block)
{
    int hlit = static_cast<int>(in_.getBits(5)) + 257;
    int hdist = static_cast<int>(in_.getBits(5)) + 1;
    int hclen = static_cast<int>(in_.getBits(4)) + 4;
    block.litLenCount = static_cast<std::uint16_t>(hlit);
    block.distCount = static_cast<std::uint16_t>(hdist);
    block.codeLenCount = static_cast<std::uint16_t>(hclen);
    // Five bits can express 288 and 32, more than lengths has room for below.
    if (hlit > 286 || hdist > 30)
        return false;
    // treeCode holds the hclen code lengths in wire order, then the symbols, where 16, 17 and 18
    // are followed by the full repeat count: symbol 17 with extra bits 2 is kept as 17, 5.
    block.treeCode.clear();
    std::uint8_t clLengths[19] = {};
    for (int i = 0; i < hclen; ++i) {
        std::uint8_t l = static_cast<std::uint8_t>(in_.getBits(3));
        block.treeCode.push_back(l);
        clLengths[kCodeLengthOrder[i]] = l;
    }
    HuffmanReader clReader;
    clReader.build(clLengths, 19, 1, 7);
    if (clReader.error())
        return false;

    std::uint8_t lengths[286 + 30] = {};
    int total = hlit + hdist;
    int n = 0;
    while (n < total) {
        if (in_.exhausted())
            return false;
        int sym = clReader.decode(in_);
        if (sym < 0 || sym > 18)
            return false;
        block.treeCode.push_back(static_cast<std::uint8_t>(sym));
        if (sym < 16) {
            lengths[n++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        int repeat;
        std::uint8_t value = 0;
        if (sym == 16) {
            if (n == 0)
                return false;
            value = lengths[n - 1];
            repeat = 3 + static_cast<int>(in_.getBits(2));
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(in_.getBits(3));
        } else {
            repeat = 11 + static_cast<int>(in_.getBits(7));
        }
        block.treeCode.push_back(static_cast<std::uint8_t>(repeat));
        // A run may cross from the literal/length part into the distance part, as both share one
        // array, but not pass the end.
        if (n + repeat > total)
            return false;
        for (int k = 0; k < repeat; ++k)
            lengths[n++] = value;
    }
    if (lengths[256] == 0)
        return false;
    dynLitLen_.build(lengths, hlit, 1, 15);
    dynDist_.build(lengths + hlit, hdist, 1, 15);
    if (dynLitLen_.error() || dynDist_.error())
        return false;
    litLen_ = &dynLitLen_;
    dist_ = &dynDist_;
    return true;
}

bool DeflateBlockReader::readHuffmanData(DeflateTokenBlock& block)
{
    const std::uint64_t start = out_.total();
    std::uint64_t produced = start;
    std::int64_t minOffset = std::numeric_limits<std::int64_t>::max();
    for (;;) {
        if (in_.exhausted())
            return false;
        int sym = litLen_->decode(in_);
        if (sym < 0)
            return false;
        if (sym < 256) {
            out_.put(static_cast<std::uint8_t>(sym));
            block.tokens.push_back(token::make(1, 0));
            ++produced;
            continue;
        }
        if (sym == 256)
            break;
        if (sym > 285)
            return false;
        int code = sym - 257;
        int length = kLengthBase[code] + static_cast<int>(in_.getBits(kLengthExtra[code]));
        if (length > 258)
            return false; // 284 with extra 31 is 258; nothing larger exists
        bool irregular = length == 258 && sym != 285;
        int dsym = dist_->decode(in_);
        if (dsym < 0 || dsym >= 30)
            return false;
        std::uint32_t distance = kDistBase[dsym] + in_.getBits(kDistExtra[dsym]);
        if (distance > produced)
            return false;
        out_.putMatch(distance, static_cast<std::uint32_t>(length));
        std::uint32_t t = token::make(static_cast<std::uint32_t>(length), distance);
        if (irregular)
            t |= token::kIrregular258;
        block.tokens.push_back(t);
        // Where the match source starts, relative to the block, so it must be taken before
        // produced moves on: 10 bytes in, distance 50 gives -40 and a reachBack of 40.
        std::int64_t offset = static_cast<std::int64_t>(produced - start) - static_cast<std::int64_t>(distance);
        if (offset < minOffset)
            minOffset = offset;
        produced += static_cast<std::uint64_t>(length);
    }
    block.plainSize = produced - start;
    block.reachBack = minOffset == std::numeric_limits<std::int64_t>::max() ? -(0x7FFFFFFF)
                                                                            : static_cast<std::int32_t>(-minOffset);
    return true;
}

} // namespace dova
