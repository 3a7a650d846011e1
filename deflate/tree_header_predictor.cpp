/*
 * Predicts the header of a dynamic Huffman block from its tokens, so that just the differences
 * need coding, and rebuilds the header from them. analyzeBlock() derives the likely code lengths,
 * walks the real header beside them and keeps both in a record, which countBlock() tallies and
 * writeBlock() codes. rebuildBlock() makes the same predictions in the same order and applies the
 * corrections. A prediction may therefore use just what the rebuilding side already knows at that
 * point.
 */
#include "deflate/tree_header_predictor.h"

#include <algorithm>

#include "deflate/bit_utils.h"
#include "deflate/code_lengths.h"
#include "deflate/deflate_tables.h"

namespace dova {

namespace {

// Indexed by item type: 0 is a plain length, 1 repeats the previous length, 2 and 3 are short and
// long runs of zeros.
constexpr int kRepeatMin[4] = {0, 3, 3, 11};
constexpr int kRepeatMax[4] = {0, 6, 10, 138};
// Room for the largest header: 286 literal/length codes plus 30 distance codes.
constexpr int kLengthBuffer = 316;

// Walks the lengths of the literal/length part, then the distance part.
struct ItemCursor {
    int index = 0;
    int remaining;
    int nextPart;
    // True at the start and after a step that uses up a part; predictType() then predicts no
    // repeat of the previous length.
    bool partStart = true;

    ItemCursor(int hlit, int hdist) : remaining(hlit), nextPart(hdist) {}
    bool done() const { return remaining + nextPart == 0; }
    // Steps over n lengths; a run may cross into the second part. With 1 length left and 2
    // distances to come, advance(2) leaves remaining = 1. After a failure the parts are already
    // merged, so the cursor must not be used again.
    bool advance(int n)
    {
        if (n >= remaining) {
            remaining += nextPart;
            nextPart = 0;
            if (remaining < n)
                return false;
            partStart = true;
        } else {
            partStart = false;
        }
        remaining -= n;
        index += n;
        return true;
    }
};

// Guesses the item type from the predicted lengths, looking no further than the current part. Five
// zeros give 2, twelve give 3, two give 0; a non-zero length equal to the one before gives 1 if it
// holds for three entries.
int predictType(const std::uint8_t* p, const ItemCursor& c)
{
    const std::uint8_t* at = p + c.index;
    if (at[0] == 0) {
        int bound = std::min(c.remaining, 11);
        if (bound < 2)
            return 0;
        int z = 0;
        while (z < bound && at[z] == 0)
            ++z;
        return z >= 11 ? 3 : (z >= 3 ? 2 : 0);
    }
    if (!c.partStart && c.index > 0 && at[0] == at[-1]) {
        int bound = std::min(c.remaining, 3);
        int r = 0;
        while (r < bound && at[r] == at[0])
            ++r;
        return r >= 3 ? 1 : 0;
    }
    return 0;
}

// Guesses the value once the real type is known: the length itself for type 0, else a run length.
// The type implies its minimum, so counting starts there unchecked. Five equal lengths left in the
// part give 5 for type 1.
int predictRepeat(const std::uint8_t* p, const ItemCursor& c, int type)
{
    const std::uint8_t* at = p + c.index;
    if (type == 0)
        return at[0];
    int bound;
    int v;
    std::uint8_t want;
    if (type == 1) {
        bound = std::min(c.remaining, 6);
        if (bound < 4)
            return 3;
        v = 3;
        want = at[0];
    } else if (type == 2) {
        bound = std::min(10, c.remaining);
        if (bound <= 3)
            return 3;
        v = 3;
        want = 0;
    } else {
        bound = std::min(138, c.remaining);
        if (bound <= 11)
            return 11;
        v = 11;
        want = 0;
    }
    while (v < bound && at[v] == want)
        ++v;
    return v;
}

int typeOfSymbol(int sym)
{
    return sym >= 16 ? sym - 15 : 0;
}

// Every value of a token's length field has a slot.
constexpr int kLengthSlots = 512;

} // namespace

// Keeps a pointer into plain, so the vector must outlive this object and must not reallocate.
TreeHeaderPredictor::TreeHeaderPredictor(const std::vector<std::uint8_t>& plain, std::uint64_t prefixLength)
    : data_(plain.data()), size_(plain.size()), position_(prefixLength)
{
}

void TreeHeaderPredictor::frequencies(const DeflateTokenBlock& block, std::uint32_t* lit, std::uint32_t* dist)
{
    // Matches are counted by raw length and by distance slot first, then
    // folded into codes once per block.
    std::uint32_t byLength[kLengthSlots] = {};
    std::uint32_t byDistance[deflate_tables::kDistanceSlots] = {};
    const std::uint8_t* data = data_;
    std::uint64_t position = position_;
    for (std::uint32_t t : block.tokens) {
        std::uint32_t len = token::length(t);
        if (len == 1) {
            lit[data[position]] += 1;
            position += 1;
        } else {
            byLength[len] += 1;
            byDistance[deflate_tables::distanceSlot(token::distance(t))] += 1;
            position += len;
        }
    }
    // Leaves position_ past this block's bytes. Analysis and rebuilding must make the same calls
    // in the same order, or the literals counted would differ.
    position_ = position;
    for (int len = 0; len <= 258; ++len)
        if (len != 1 && byLength[len] != 0)
            lit[257 + deflate_tables::lengthCode(len)] += byLength[len];
    for (std::uint32_t slot = 1; slot < deflate_tables::kDistanceSlots; ++slot)
        if (byDistance[slot] != 0)
            dist[deflate_tables::distanceCodeOfSlot(slot)] += byDistance[slot];
    // The end-of-block symbol occurs once in a block and has no token.
    lit[256] = 1;
}

void TreeHeaderPredictor::analyzeBlock(std::size_t index, const DeflateTokenBlock& block)
{
    if (failed_ || index != records_.size())
        return;
    // Records are found by block index, so a block that is not dynamic gets one too.
    records_.emplace_back();
    TreeCorrections& rec = records_.back();
    rec.type = block.type;
    if (block.type != 1)
        return;
    std::uint32_t lit[286] = {};
    std::uint32_t dist[30] = {};
    frequencies(block, lit, dist);
    std::uint8_t p[kLengthBuffer] = {};
    rec.hlit = block.litLenCount;
    rec.hdist = block.distCount;
    rec.hclen = block.codeLenCount;
    rec.predictedHlit = buildCodeLengths(lit, 286, 15, 257, p);
    // Checked before the distance lengths go in at p + hlit: 286 + 30 just fits the buffer.
    if (rec.hlit < 257 || rec.hlit > 286 || rec.hdist < 1 || rec.hdist > 30) {
        failed_ = true;
        return;
    }
    // The real hlit, not the predicted one, places the distance part, so that p lines up with the
    // header being walked. rebuildBlock() has corrected hlit by then too.
    rec.predictedHdist = buildCodeLengths(dist, 30, 15, 0, p + rec.hlit);

    ItemCursor cursor(rec.hlit, rec.hdist);
    std::uint32_t symbolCounts[19] = {};
    const std::vector<std::uint8_t>& code = block.treeCode;
    // treeCode holds the hclen lengths of the code-length code first, then the symbols, with a
    // repeat count right after each symbol from 16 up.
    for (std::size_t i = static_cast<std::size_t>(rec.hclen); i < code.size(); ++i) {
        if (cursor.done()) {
            failed_ = true;
            return;
        }
        int sym = code[i];
        int g = typeOfSymbol(sym);
        int actual = sym;
        if (g != 0) {
            if (i + 1 >= code.size()) {
                failed_ = true;
                return;
            }
            actual = code[++i];
        }
        Item item;
        item.predictedType = static_cast<std::uint8_t>(predictType(p, cursor));
        item.actualType = static_cast<std::uint8_t>(g);
        // Predicted under the real type, because rebuildBlock() reads the type before the value.
        item.predicted = predictRepeat(p, cursor, g);
        item.actual = actual;
        rec.items.push_back(item);
        symbolCounts[sym] += 1;
        if (!cursor.advance(g == 0 ? 1 : actual)) {
            failed_ = true;
            return;
        }
    }
    // The items must cover exactly hlit + hdist lengths; too few fail here, too many in advance()
    // or at the top of the loop.
    if (!cursor.done()) {
        failed_ = true;
        return;
    }
    std::uint8_t clcl[19];
    buildCodeLengths(symbolCounts, 19, 7, 0, clcl);
    rec.predictedHclen = predictClclCount(clcl);
    // Entries follow deflate's transmission order. A treeCode shorter than hclen cannot get here:
    // the loop would have read no items, leaving the cursor short of its end.
    for (int i = 0; i < 19; ++i) {
        rec.clclPredicted[i] = clcl[deflate_tables::kCodeLengthOrder[i]];
        rec.clclActual[i] = i < rec.hclen ? code[static_cast<std::size_t>(i)] : 0;
    }
}

void TreeHeaderPredictor::countBlock(CorrectionCounters& c, std::size_t index) const
{
    if (index >= records_.size())
        return;
    const TreeCorrections& rec = records_[index];
    if (rec.type != 1)
        return;
    c[rec.hlit == rec.predictedHlit ? 16 : 17] += 1;
    c[rec.hdist == rec.predictedHdist ? 18 : 19] += 1;
    for (const Item& item : rec.items) {
        bool wrong = item.actualType != item.predictedType;
        c[static_cast<std::size_t>(20 + 2 * item.predictedType + (wrong ? 1 : 0))] += 1;
        if (wrong)
            c[static_cast<std::size_t>(28 + item.actualType)] += 1;
        // Differences are counted around a middle slot: 39 plus or minus 4 covers 35 to 43. The
        // end slots gather the larger ones, which writeBlock() sends with extra bits.
        if (item.actualType == 0)
            c[static_cast<std::size_t>(39 + std::clamp(item.actual - item.predicted, -4, 4))] += 1;
        else
            c[static_cast<std::size_t>(33 + std::clamp(item.actual - item.predicted, -1, 1))] += 1;
    }
    c[rec.hclen == rec.predictedHclen ? 7 : 8] += 1;
    for (int i = 0; i < rec.hclen; ++i)
        c[static_cast<std::size_t>(12 + std::clamp(rec.clclActual[i] - rec.clclPredicted[i], -3, 3))] += 1;
}

// The order of symbols here is the format: rebuildBlock() reads them in the same order and must
// compute the same bit widths.
void TreeHeaderPredictor::writeBlock(PayloadWriter& out, std::size_t index) const
{
    if (index >= records_.size())
        return;
    const TreeCorrections& rec = records_[index];
    if (rec.type != 1)
        return;
    out.symbol(kHlitMiss, rec.hlit != rec.predictedHlit ? 1 : 0);
    if (rec.hlit != rec.predictedHlit)
        out.uniform(static_cast<std::uint32_t>(rec.hlit - 257), 5);
    out.symbol(kHdistMiss, rec.hdist != rec.predictedHdist ? 1 : 0);
    if (rec.hdist != rec.predictedHdist)
        out.uniform(static_cast<std::uint32_t>(rec.hdist), 5);
    for (const Item& item : rec.items) {
        int g = item.actualType;
        out.symbol(kTypeGiven0 + item.predictedType, g);
        int delta = item.actual - item.predicted;
        if (g == 0) {
            if (delta == 0) {
                out.symbol(kCodeLenKind, 0);
            } else if (delta > 0) {
                out.symbol(kCodeLenKind, 1);
                if (delta < 4) {
                    out.symbol(kCodeLenUp, delta - 1);
                } else {
                    // A length is at most 15, so delta - 4 is at most 11 - predicted, which sets
                    // the width. Predicted 5, actual 12 sends 3, then 3 in bitLength(6) = 3 bits.
                    out.symbol(kCodeLenUp, 3);
                    out.uniform(static_cast<std::uint32_t>(delta - 4),
                                bitLength(static_cast<std::uint64_t>(11 - item.predicted)));
                }
            } else {
                out.symbol(kCodeLenKind, 2);
                if (-delta < 4) {
                    out.symbol(kCodeLenDown, -delta - 1);
                } else {
                    out.symbol(kCodeLenDown, 3);
                    out.uniform(static_cast<std::uint32_t>(-delta - 4),
                                bitLength(static_cast<std::uint64_t>(item.predicted - 4)));
                }
            }
        } else if (delta > 0) {
            // The width comes from the room left up to the type's maximum: for type 3, predicted
            // 11 and actual 20 send 8 in bitLength(126) = 7 bits.
            out.symbol(kRepeatKind, 1);
            out.symbol(kRepeatUp, 0);
            out.uniform(static_cast<std::uint32_t>(delta - 1),
                        bitLength(static_cast<std::uint64_t>(kRepeatMax[g] - item.predicted - 1)));
        } else if (delta < 0) {
            out.symbol(kRepeatKind, 2);
            out.symbol(kRepeatDown, 0);
            out.uniform(static_cast<std::uint32_t>(-delta - 1),
                        bitLength(static_cast<std::uint64_t>(item.predicted - kRepeatMin[g] - 1)));
        } else {
            out.symbol(kRepeatKind, 0);
        }
    }
    // Sent after the items, because its prediction needs their symbol counts. Values 4 to 19, less
    // 4, fit four bits.
    out.symbol(kHclenMiss, rec.hclen != rec.predictedHclen ? 1 : 0);
    if (rec.hclen != rec.predictedHclen)
        out.uniform(static_cast<std::uint32_t>(rec.hclen - 4), 4);
    for (int i = 0; i < rec.hclen; ++i) {
        int predicted = rec.clclPredicted[i];
        int delta = rec.clclActual[i] - predicted;
        if (delta == 0) {
            out.symbol(kClclKind, 0);
        } else if (delta > 0) {
            out.symbol(kClclKind, 1);
            if (delta < 3) {
                out.symbol(kClclUp, delta - 1);
            } else {
                // The limit is 7 here: predicted 2, actual 7 sends 2, then 2 in bitLength(2) = 2
                // bits.
                out.symbol(kClclUp, 2);
                out.uniform(static_cast<std::uint32_t>(delta - 3),
                            bitLength(static_cast<std::uint64_t>(4 - predicted)));
            }
        } else {
            out.symbol(kClclKind, 2);
            if (-delta < 3) {
                out.symbol(kClclDown, -delta - 1);
            } else {
                out.symbol(kClclDown, 2);
                out.uniform(static_cast<std::uint32_t>(-delta - 3),
                            bitLength(static_cast<std::uint64_t>(predicted - 3)));
            }
        }
    }
}

// Needs the block's type and tokens filled in already. A false result leaves the predictor failed
// for good, so later calls refuse too; treeCode may then be partly filled, while the three counts
// stay untouched.
bool TreeHeaderPredictor::rebuildBlock(DeflateTokenBlock& block, PayloadReader& in)
{
    if (failed_)
        return false;
    if (block.type != 1)
        return true;
    failed_ = true; // cleared again at the end once the header is complete
    // The tokens came from the token predictor, which kept them inside the
    // plain data; frequencies() relies on that.
    std::uint32_t lit[286] = {};
    std::uint32_t dist[30] = {};
    frequencies(block, lit, dist);
    std::uint8_t p[kLengthBuffer] = {};
    int hlit = buildCodeLengths(lit, 286, 15, 257, p);
    if (in.symbol(kHlitMiss) == 1)
        hlit = 257 + static_cast<int>(in.uniform(5));
    if (hlit > 286)
        return false;
    int hdist = buildCodeLengths(dist, 30, 15, 0, p + hlit);
    if (in.symbol(kHdistMiss) == 1)
        hdist = static_cast<int>(in.uniform(5));
    if (hdist < 1 || hdist > 30)
        return false;

    std::uint8_t items[kLengthBuffer];
    std::size_t itemCount = 0;
    std::uint32_t symbolCounts[19] = {};
    ItemCursor cursor(hlit, hdist);
    while (!cursor.done()) {
        int t = predictType(p, cursor);
        int g = in.symbol(kTypeGiven0 + t);
        if (g < 0 || g > 3)
            return false;
        int v = predictRepeat(p, cursor, g);
        if (g != 0) {
            int kind = in.symbol(kRepeatKind);
            if (kind == 1) {
                in.symbol(kRepeatUp);
                // When v is already the maximum, max() keeps the width at 0 and the added 1 takes
                // v out of range, so the check below rejects it.
                int bits = bitLength(static_cast<std::uint64_t>(std::max(0, kRepeatMax[g] - v - 1)));
                v += static_cast<int>(in.uniform(bits)) + 1;
            } else if (kind == 2) {
                in.symbol(kRepeatDown);
                int bits = bitLength(static_cast<std::uint64_t>(std::max(0, v - kRepeatMin[g] - 1)));
                v -= static_cast<int>(in.uniform(bits)) + 1;
            }
            if (v < kRepeatMin[g] || v > kRepeatMax[g] || itemCount + 2 > kLengthBuffer)
                return false;
            items[itemCount++] = static_cast<std::uint8_t>(15 + g);
            items[itemCount++] = static_cast<std::uint8_t>(v);
            symbolCounts[15 + g] += 1;
            if (!cursor.advance(v))
                return false;
        } else {
            int kind = in.symbol(kCodeLenKind);
            if (kind == 1) {
                int u = in.symbol(kCodeLenUp);
                if (u < 3) {
                    v += u + 1;
                } else {
                    // The escape means a step of at least 4, which cannot fit above 11; the test
                    // also keeps 11 - v from turning into a huge unsigned value.
                    if (v > 11)
                        return false;
                    v += 4 + static_cast<int>(in.uniform(bitLength(static_cast<std::uint64_t>(11 - v))));
                }
            } else if (kind == 2) {
                int u = in.symbol(kCodeLenDown);
                if (u < 3) {
                    v -= u + 1;
                } else {
                    if (v < 4)
                        return false;
                    v -= 4 + static_cast<int>(in.uniform(bitLength(static_cast<std::uint64_t>(v - 4))));
                }
            }
            if (v < 0 || v > 15 || itemCount + 1 > kLengthBuffer)
                return false;
            items[itemCount++] = static_cast<std::uint8_t>(v);
            symbolCounts[v] += 1;
            if (!cursor.advance(1))
                return false;
        }
        if (in.corrupt())
            return false;
    }
    std::uint8_t clcl[19];
    // Same counts and limit as in analyzeBlock(), so the same prediction comes out. It has to wait
    // until the last item is known.
    buildCodeLengths(symbolCounts, 19, 7, 0, clcl);
    int hclen = predictClclCount(clcl);
    if (in.symbol(kHclenMiss) == 1)
        hclen = 4 + static_cast<int>(in.uniform(4));
    block.treeCode.clear();
    for (int i = 0; i < hclen; ++i) {
        int length = clcl[deflate_tables::kCodeLengthOrder[i]];
        int kind = in.symbol(kClclKind);
        if (kind == 1) {
            int u = in.symbol(kClclUp);
            if (u < 2) {
                length += u + 1;
            } else {
                // A step of 3 or more from a length above 4 would pass the limit of 7.
                if (length > 4)
                    return false;
                length += 3 + static_cast<int>(in.uniform(bitLength(static_cast<std::uint64_t>(4 - length))));
            }
        } else if (kind == 2) {
            int u = in.symbol(kClclDown);
            if (u < 2) {
                length -= u + 1;
            } else {
                if (length < 3)
                    return false;
                length -= 3 + static_cast<int>(in.uniform(bitLength(static_cast<std::uint64_t>(length - 3))));
            }
        }
        if (length < 0 || length > 7)
            return false;
        block.treeCode.push_back(static_cast<std::uint8_t>(length));
    }
    if (in.corrupt())
        return false;
    // The items go after the code-length code, the layout analyzeBlock() walks.
    block.treeCode.insert(block.treeCode.end(), items, items + itemCount);
    block.litLenCount = static_cast<std::uint16_t>(hlit);
    block.distCount = static_cast<std::uint16_t>(hdist);
    block.codeLenCount = static_cast<std::uint16_t>(hclen);
    failed_ = false;
    return true;
}

} // namespace dova
