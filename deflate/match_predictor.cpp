/*
 * Predicts each deflate token by repeating a zlib-style match search over the plain data, so that
 * only the differences from the real tokens have to be stored. analyzeBlock compares predictions
 * with a block's tokens and keeps a record, which countBlock tallies and writeBlock codes;
 * rebuildBlock reads the corrections back against the same predictions. Both directions must
 * handle the blocks in the same order and move chain_, runs_, deferred_ and tokenIndex_ alike,
 * since one difference in state would change later predictions. A mismatch that cannot be coded,
 * or damaged input, sets failed_, after which neither analysis nor rebuilding goes on.
 */
#include "deflate/match_predictor.h"

#include <algorithm>

#include "deflate/bit_utils.h"

namespace dova {

namespace {

// The low two bits pair the prediction with what was found; the higher bits are flags added only
// when a match was found. kLengthCorrected stands for three values in the corrections list and
// kDistanceCorrected for one. The two are never set together, and readers of the list rely on that
// to stay in step.
enum KindBits : std::uint8_t {
    kLiteralLiteral = 0,
    kMatchMatch = 1,
    kMatchLiteral = 2, // match predicted, literal found
    kLiteralMatch = 3, // literal predicted, match found
    kLengthCorrected = 4,
    kDistanceCorrected = 8,
    kLength258 = 16,
    kIrregularFlag = 32,
};

// Differences of 1 to 5 get a symbol of their own; symbol 5 announces a plain field holding the
// difference less 6. With 10 predicted and 30 found, d is 20, so 14 follows in bitLength(242) = 8
// bits. The width depends on the predicted length alone, which the reader also knows.
void writeLengthCorrection(PayloadWriter& out, int predicted, int actual)
{
    if (actual == predicted) {
        out.symbol(kMatchLenKind, 0);
    } else if (actual > predicted) {
        int d = actual - predicted;
        out.symbol(kMatchLenKind, 1);
        if (d < 6) {
            out.symbol(kMatchLenUp, d - 1);
        } else {
            out.symbol(kMatchLenUp, 5);
            out.uniform(static_cast<std::uint32_t>(d - 6), bitLength(static_cast<std::uint64_t>(252 - predicted)));
        }
    } else {
        int d = predicted - actual;
        out.symbol(kMatchLenKind, 2);
        if (d < 6) {
            out.symbol(kMatchLenDown, d - 1);
        } else {
            out.symbol(kMatchLenDown, 5);
            // The shortest match is 3, so d is at most predicted - 3 and the field at most
            // predicted - 9.
            out.uniform(static_cast<std::uint32_t>(d - 6), bitLength(static_cast<std::uint64_t>(predicted - 9)));
        }
    }
}

// Rank 0 takes one symbol, and ranks 1 and 2 take two. A larger rank adds rank - 3 in 15 bits:
// rank 7 is written as 1, 2 and then 4. analyzeBlock rejects ranks too large for that field.
void writeRankCorrection(PayloadWriter& out, std::int32_t rank, int kindModel, int moreModel)
{
    if (rank == 0) {
        out.symbol(kindModel, 0);
        return;
    }
    out.symbol(kindModel, 1);
    if (rank <= 2) {
        out.symbol(moreModel, rank - 1);
    } else {
        out.symbol(moreModel, 2);
        out.uniform(static_cast<std::uint32_t>(rank - 3), 15);
    }
}

// Inverse of writeRankCorrection; 0 means that the first candidate stands.
std::uint32_t readRank(PayloadReader& in, int kindModel, int moreModel)
{
    if (in.symbol(kindModel) != 1)
        return 0;
    int m = in.symbol(moreModel);
    if (m < 2)
        return static_cast<std::uint32_t>(m + 1);
    return in.uniform(15) + 3;
}

} // namespace

// Levels 1 to 3 run without seqs and long chains, because advance() may leave positions of a long
// match out of the chain there. The depths are 0 when the level table applies; otherwise the lazy
// search gets twice the depth of the first one.
MatchPredictor::MatchPredictor(const DeflateParams& params, const std::vector<std::uint8_t>& plain,
                               std::uint64_t prefixLength)
    : params_(params), data_(plain.data()), size_(static_cast<std::uint32_t>(plain.size())),
      chain_(plain.data(), static_cast<std::uint32_t>(plain.size()), params.memLevel,
             !(params.compLevel >= 1 && params.compLevel <= 3), !(params.compLevel >= 1 && params.compLevel <= 3)),
      runs_(plain.data(), static_cast<std::uint32_t>(plain.size()), !(params.compLevel >= 1 && params.compLevel <= 3)),
      search_(chain_, runs_, params.windowBits, levelRow(params.compLevel), params.memLevel),
      row_(levelRow(params.compLevel)), fast_(params.compLevel >= 1 && params.compLevel <= 3),
      full_(params.fullWindowMatches != 0), fromStart_(params.matchesFromStart != 0),
      depth_(params.usesLevelTable ? 0 : (1 << params.chainDepthLog2)),
      lazyDepth_(params.usesLevelTable ? 0 : (2 << params.chainDepthLog2))
{
    // runs_ starts two steps ahead and then moves by the same lengths as chain_, so the lead
    // stays. The prefix is history only: it can be a match source, but no token is predicted for
    // it.
    if (size_ >= 2)
        runs_.advance(2);
    chain_.insert(static_cast<std::uint32_t>(prefixLength));
    runs_.advance(static_cast<std::uint32_t>(prefixLength));
}

// Moves the shared state past one token, after its prediction and corrections are done, since the
// searches need the current position not yet inserted. On fast levels a match longer than
// row_.lazy enters only its first position: at level 1 that starts with length 5.
void MatchPredictor::advance(std::uint32_t length)
{
    if (fast_ && static_cast<int>(length) > row_.lazy)
        chain_.insertFirst(length);
    else
        chain_.insert(length);
    runs_.advance(length);
    ++tokenIndex_;
}

// Returns the token expected at the current position, with make(1, 0) standing for a literal. It
// inserts nothing into the chain; only deferred_ changes, so a caller must follow with advance()
// to move on.
std::uint32_t MatchPredictor::predictToken()
{
    const std::uint32_t pos = chain_.pos();
    const std::uint32_t n = size_;
    const bool full = full_;
    const bool fromStart = fromStart_;
    // Position 0 has no earlier data to match, and with fewer than three bytes left hashAt would
    // read past the end.
    if (pos == 0 || n - pos < 3)
        return token::make(1, 0);
    const std::uint32_t hash0 = chain_.hashAt(0);
    std::uint32_t m;
    // A deferred match was found one position earlier by the lazy search, so it is taken over
    // instead of searching again. It is cleared below because it holds for this position only.
    if (token::length(deferred_) < 2) {
        std::uint32_t head = chain_.head(hash0);
        const int depth = depth_;
        if (!fast_ && runs_.hasEntry(pos))
            m = search_.findRunMatch(pos, head, 0, full, fromStart, depth);
        else
            m = search_.findMatch(head, 0, 0, full, fromStart, depth);
    } else {
        m = deferred_;
    }
    deferred_ = 0;
    const std::uint32_t len = token::length(m);
    if (len < 3)
        return token::make(1, 0);
    if (fast_)
        return m;
    // A match of only 3 bytes this far back is given up for a literal, as zlib does.
    if (len == 3 && token::distance(m) > 4096)
        return token::make(1, 0);
    // Lazy evaluation looks for a longer match at the next position. It needs len + 1 bytes from
    // there, otherwise no longer match could fit; this also keeps hashAt(1) inside the data.
    if (static_cast<int>(len) < row_.lazy && n - pos >= len + 2) {
        const std::uint32_t hash1 = chain_.hashAt(1);
        std::uint32_t head2 = chain_.head(hash1);
        const int depth2 = lazyDepth_;
        std::uint32_t m2;
        if (!runs_.hasEntry(pos + 1)) {
            m2 = search_.findMatch(head2, static_cast<int>(len), 1, full, fromStart, depth2);
            // pos is not in the chain yet, so the search from pos + 1 cannot see it as a source.
            // Equal hashes mean it would have been the newest candidate, so the match at distance
            // 1 is measured by hand. It wins ties, as the nearest source comes first in a chain.
            if (hash0 == hash1) {
                std::uint32_t limit = std::min<std::uint32_t>(258, n - pos - 1);
                std::uint32_t r = 0;
                while (r < limit && data_[pos + 1 + r] == data_[pos])
                    ++r;
                if (r > len && r >= token::length(m2))
                    m2 = token::make(r, 1);
            }
        } else {
            m2 = search_.findRunMatch(pos + 1, head2, static_cast<int>(len), full, fromStart, depth2);
        }
        // A longer match at pos + 1 turns this position into a literal: length 4 here and 6 there
        // gives a literal first. With the level table the 6 is kept for the next call; without it
        // the next call searches afresh, with depth_ instead of lazyDepth_.
        if (token::length(m2) > len) {
            if (params_.usesLevelTable)
                deferred_ = m2;
            return token::make(1, 0);
        }
    }
    return m;
}

// Finds a match to correct against when a literal was predicted but the stream has a match. It
// searches from the chain head without the lazy and far-distance rules, which may be what led to
// the literal. False means that there is no base for corrections, and both callers then fail.
bool MatchPredictor::secondChance(std::uint32_t& match)
{
    const std::uint32_t pos = chain_.pos();
    if (pos == 0 || size_ - pos <= 2)
        return false;
    match = search_.findMatch(headSlot(), 0, 0, params_.fullWindowMatches != 0, params_.matchesFromStart != 0,
                              2 << params_.chainDepthLog2);
    // The deferred match assumed a literal here; a match moves past its position, so it must not
    // be used.
    deferred_ = 0;
    return token::length(match) > 2;
}

// Compares one block with the predictions and records the differences. Blocks must arrive in index
// order, because each continues from the chain state the previous one left; a call out of order is
// ignored. The record is added before the checks, so a failed block leaves a partial one behind.
void MatchPredictor::analyzeBlock(std::size_t index, const DeflateTokenBlock& block)
{
    if (failed_ || index != records_.size())
        return;
    records_.emplace_back();
    BlockCorrections& rec = records_.back();
    rec.type = block.type;
    tokenIndex_ = 0;
    // Nothing is deferred across a block boundary; rebuildBlock resets the same state.
    deferred_ = 0;
    if (block.type == 0) {
        rec.count = static_cast<std::uint32_t>(block.plainSize);
        if (block.plainSize > size_ - chain_.pos()) {
            failed_ = true;
            return;
        }
        chain_.insert(rec.count);
        runs_.advance(rec.count);
        rec.endsData = chain_.pos() == size_;
        rec.paddingValue = block.storedPadBits;
        rec.paddingCount = block.storedPadCount;
        return;
    }
    const std::uint32_t limit = search_.blockTokenLimit();
    rec.count = static_cast<std::uint32_t>(block.tokens.size());
    if (block.tokens.size() > 0x1FFFFFFF) { // the count could not be coded
        failed_ = true;
        return;
    }
    rec.kinds.reserve(block.tokens.size());
    for (std::uint32_t a : block.tokens) {
        const std::uint32_t pos = chain_.pos();
        // A block is expected to end when the data is used up or the token limit is reached. A
        // token found at that point means that it ran on longer, and the check after the loop
        // catches a block that stopped sooner.
        if (pos == size_ || tokenIndex_ == limit)
            rec.endsAsPredicted = false;
        const std::uint32_t alen = token::length(a);
        if (pos >= size_ || alen > size_ - pos) {
            failed_ = true;
            return;
        }
        std::uint32_t p = predictToken();
        std::uint8_t kind;
        if (alen == 1) {
            kind = token::length(p) >= 3 ? kMatchLiteral : kLiteralLiteral;
        } else {
            if (token::length(p) < 3) {
                kind = kLiteralMatch;
                // On success p becomes the found match, and the corrections below refer to it
                // rather than to the literal.
                if (!secondChance(p)) {
                    failed_ = true;
                    return;
                }
            } else {
                kind = kMatchMatch;
            }
            const std::uint32_t plen = token::length(p);
            const std::uint32_t adist = token::distance(a);
            if (plen == alen) {
                if (token::distance(p) != adist) {
                    // Ranks count the qualifying candidates that the rebuild's
                    // walk from the predicted source passes, the actual one
                    // included; it recovers the distance from exactly that.
                    std::int64_t rank = search_.rankAfter(p, adist);
                    // rank - 3 must fit the 15-bit field. The lookup that the rebuild will use is
                    // then run here, so a distance that it would not return fails now instead of
                    // giving wrong output later.
                    if (rank <= 0 || rank - 3 >= (1 << 15) ||
                        search_.distanceAfterRank(p, static_cast<std::uint32_t>(rank)) != adist) {
                        failed_ = true;
                        return;
                    }
                    kind |= kDistanceCorrected;
                    rec.corrections.push_back(static_cast<std::int32_t>(rank));
                }
            } else {
                // After a length correction the rank counts the qualifying
                // candidates before the actual source, from the chain head.
                std::uint32_t first = search_.firstMatchOfLength(static_cast<int>(alen));
                std::int64_t rank = 0;
                if (first == 0) {
                    failed_ = true;
                    return;
                }
                if (first != adist) {
                    rank = search_.rankAfter(token::make(alen, first), adist);
                    if (rank <= 0 || rank - 3 >= (1 << 15) ||
                        search_.distanceAfterRank(token::make(alen, first), static_cast<std::uint32_t>(rank)) !=
                            adist) {
                        failed_ = true;
                        return;
                    }
                }
                kind |= kLengthCorrected;
                // A predicted length of 5 and an actual one of 8 are kept as 5, 3 and the rank.
                // The predicted length is stored because writeBlock needs it for the field width
                // and does not repeat the prediction.
                rec.corrections.push_back(static_cast<std::int32_t>(plen));
                rec.corrections.push_back(static_cast<std::int32_t>(alen) - static_cast<std::int32_t>(plen));
                rec.corrections.push_back(static_cast<std::int32_t>(rank));
            }
            if (alen == 258) {
                kind |= kLength258;
                if (token::irregular(a))
                    kind |= kIrregularFlag;
            }
        }
        rec.kinds.push_back(kind);
        // The state follows the actual token, not the predicted one, so a wrong prediction does
        // not displace the next.
        advance(alen);
    }
    if (chain_.pos() < size_ && tokenIndex_ != limit)
        rec.endsAsPredicted = false;
    rec.endsData = chain_.pos() == size_;
}

// Tallies the symbols that writeBlock would emit for this record, so that models can be built
// before anything is written. It must walk the corrections list in the same steps as writeBlock,
// or later values would be taken for the wrong kind.
void MatchPredictor::countBlock(CorrectionCounters& c, std::size_t index) const
{
    if (index >= records_.size())
        return;
    const BlockCorrections& rec = records_[index];
    c[rec.type] += 1;
    if (rec.type == 0) {
        c[rec.paddingValue == 0 ? 5 : 6] += 1;
        return;
    }
    c[rec.endsAsPredicted ? 3 : 4] += 1;
    std::size_t ci = 0;
    for (std::uint8_t kind : rec.kinds) {
        switch (kind & 3) {
        case kLiteralLiteral:
            c[44] += 1;
            break;
        case kLiteralMatch:
            c[45] += 1;
            break;
        case kMatchMatch:
            c[46] += 1;
            break;
        default:
            c[47] += 1;
            break;
        }
        if ((kind & 3) == kLiteralLiteral || (kind & 3) == kMatchLiteral)
            continue;
        if (kind & kLengthCorrected) {
            std::int32_t delta = rec.corrections[ci + 1];
            std::int32_t rank = rec.corrections[ci + 2];
            ci += 3;
            // Length differences use counters 48 to 60 around 54, with the ends shared by all
            // larger ones: -9 counts at 48, like -6. Ranks from 3 up share the last of their four
            // counters, so rank 7 counts at 66.
            c[static_cast<std::size_t>(54 + std::clamp(delta, -6, 6))] += 1;
            c[static_cast<std::size_t>(63 + std::min(rank, 3))] += 1;
        } else {
            std::int32_t rank = 0;
            if (kind & kDistanceCorrected)
                rank = rec.corrections[ci++];
            // An unchanged length counts as difference 0, because writeBlock emits a length symbol
            // for it too.
            c[54] += 1;
            c[static_cast<std::size_t>(67 + std::min(rank, 3))] += 1;
        }
        if (kind & kLength258)
            c[(kind & kIrregularFlag) ? 62 : 61] += 1;
    }
}

// Codes one record; the order of the symbols is the format that rebuildBlock reads. An index
// without a record writes nothing.
void MatchPredictor::writeBlock(PayloadWriter& out, std::size_t index) const
{
    if (index >= records_.size())
        return;
    const BlockCorrections& rec = records_[index];
    out.symbol(kBlockType, static_cast<int>(rec.type));
    if (rec.type == 0) {
        out.uniform(rec.count, 16);
        out.symbol(kPaddingNonZero, rec.paddingValue != 0 ? 1 : 0);
        if (rec.paddingValue != 0) {
            // The width goes first and the top bit is left out, since it is known to be 1. Padding
            // 5 is binary 101, so 3 is written and then 01 in two bits.
            int e = bitLength(rec.paddingValue);
            out.uniform(static_cast<std::uint32_t>(e), 3);
            if (e > 1)
                out.uniform(rec.paddingValue & ((1u << (e - 1)) - 1), e - 1);
        }
        return;
    }
    out.symbol(kBlockEndMiss, rec.endsAsPredicted ? 0 : 1);
    if (!rec.endsAsPredicted) {
        // The token count is written as its width and then its bits: 300 gives 9 and then 300 in 9
        // bits. For widths 0 and 1 the width is already the count.
        int b = bitLength(rec.count);
        out.uniform(static_cast<std::uint32_t>(b), 5);
        if (b > 1)
            out.uniform(rec.count, b);
    }
    std::size_t ci = 0;
    for (std::uint8_t kind : rec.kinds) {
        // The reader knows its own prediction but not the real token, so the prediction picks the
        // model: kLiteralMiss after a predicted literal, kMatchMiss after a predicted match. The
        // literal cases continue with the next token, as they have no corrections.
        switch (kind & 3) {
        case kLiteralLiteral:
            out.symbol(kLiteralMiss, 0);
            continue;
        case kLiteralMatch:
            out.symbol(kLiteralMiss, 1);
            break;
        case kMatchMatch:
            out.symbol(kMatchMiss, 0);
            break;
        default:
            out.symbol(kMatchMiss, 1);
            continue;
        }
        if (kind & kLengthCorrected) {
            int predicted = rec.corrections[ci];
            int delta = rec.corrections[ci + 1];
            writeLengthCorrection(out, predicted, predicted + delta);
            writeRankCorrection(out, rec.corrections[ci + 2], kDistAfterLenKind, kDistAfterLenMore);
            ci += 3;
        } else {
            out.symbol(kMatchLenKind, 0);
            std::int32_t rank = (kind & kDistanceCorrected) ? rec.corrections[ci++] : 0;
            writeRankCorrection(out, rank, kDistKind, kDistMore);
        }
        if (kind & kLength258)
            out.symbol(kIrregular258, (kind & kIrregularFlag) ? 1 : 0);
    }
}

// Tells the reader whether blocks follow once the data is used up, as empty blocks still can.
// While data remains, another block is implied and no bit is written; a last block that leaves
// data over cannot be expressed and fails.
void MatchPredictor::writeMoreBlocks(PayloadWriter& out, std::size_t index, bool isLastBlock)
{
    if (index >= records_.size())
        return;
    if (records_[index].endsData) {
        out.uniform(isLastBlock ? 0u : 1u, 1);
    } else if (isLastBlock) {
        failed_ = true;
    }
}

// Turns a predicted match into the actual one by reading the symbols in writeBlock's order:
// length, rank, then the 258 flag. The chain must still stand before this token, because the
// distance lookups start from there. On false the output is not set.
bool MatchPredictor::readMatchCorrections(PayloadReader& in, std::uint32_t predicted, std::uint32_t& out)
{
    int length = static_cast<int>(token::length(predicted));
    int kind = in.symbol(kMatchLenKind);
    std::uint32_t distance;
    if (kind == 1) {
        int t = in.symbol(kMatchLenUp);
        if (t < 5) {
            length += t + 1;
        } else {
            // From above 252 no rise of 6 or more is possible, and the width below would come from
            // a negative number.
            if (length > 252)
                return false;
            // The width uses the length before the change: from 10, eight bits are read, and 14
            // gives 10 + 14 + 6 = 30.
            length += static_cast<int>(in.uniform(bitLength(static_cast<std::uint64_t>(252 - length)))) + 6;
        }
    } else if (kind == 2) {
        int t = in.symbol(kMatchLenDown);
        if (t < 5) {
            length -= t + 1;
        } else {
            if (length < 9)
                return false;
            length -= static_cast<int>(in.uniform(bitLength(static_cast<std::uint64_t>(length - 9)))) + 6;
        }
    }
    if (kind == 1 || kind == 2) {
        std::uint32_t rank = readRank(in, kDistAfterLenKind, kDistAfterLenMore);
        // The plain fields can hold more than a valid length needs: from 10, eight bits allow up
        // to 271.
        if (length < 3 || length > 258)
            return false;
        distance = search_.firstMatchOfLength(length);
        if (distance == 0)
            return false;
        if (rank > 0)
            distance = search_.distanceAfterRank(token::make(static_cast<std::uint32_t>(length), distance), rank);
    } else {
        std::uint32_t rank = readRank(in, kDistKind, kDistMore);
        distance = rank > 0 ? search_.distanceAfterRank(predicted, rank) : token::distance(predicted);
    }
    // Distance 0 is the lookups' sign that no candidate fits, so the corrections do not belong to
    // this data.
    if (distance == 0)
        return false;
    out = token::make(static_cast<std::uint32_t>(length), distance);
    if (length == 258 && in.symbol(kIrregular258) == 1)
        out |= token::kIrregular258;
    return true;
}

// Restores one block from its corrections, making the same predictions as analyzeBlock and leaving
// the chain after the block. Once it has failed, each later call returns false too, because the
// state no longer matches the stream.
bool MatchPredictor::rebuildBlock(PayloadReader& in, DeflateTokenBlock& block)
{
    if (failed_)
        return false;
    block = DeflateTokenBlock();
    tokenIndex_ = 0;
    deferred_ = 0;
    int type = in.symbol(kBlockType);
    if (type < 0 || type > 2) {
        failed_ = true;
        return false;
    }
    block.type = static_cast<std::uint32_t>(type);
    if (type == 0) {
        std::uint32_t count = in.uniform(16);
        std::uint32_t padding = 0;
        int e = 0;
        if (in.symbol(kPaddingNonZero) == 1) {
            e = static_cast<int>(in.uniform(3));
            // Puts back the top bit that writeBlock left out: width 3 and bits 01 give 4 + 1 = 5.
            padding = e == 0 ? 0 : (1u << (e - 1)) + (e > 1 ? in.uniform(e - 1) : 0);
        }
        if (count > size_ - chain_.pos() || in.corrupt()) {
            failed_ = true;
            return false;
        }
        block.plainSize = count;
        block.storedPadBits = static_cast<std::uint8_t>(padding);
        block.storedPadCount = static_cast<std::uint8_t>(e);
        chain_.insert(count);
        runs_.advance(count);
        return true;
    }
    const std::uint32_t limit = search_.blockTokenLimit();
    bool explicitCount = in.symbol(kBlockEndMiss) == 1;
    std::uint64_t count = 0;
    if (explicitCount) {
        int b = static_cast<int>(in.uniform(5));
        count = b <= 1 ? static_cast<std::uint64_t>(b) : in.uniform(b);
    }
    // A token covers at least one byte, so the remaining size caps the reservation when a damaged
    // count is huge.
    block.tokens.reserve(explicitCount ? static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - chain_.pos()))
                                       : limit + 1);
    for (;;) {
        // The end is tested before anything is read, so a block that ends as predicted costs no
        // further symbol. An explicit count overrides both the token limit and the end of data as
        // stopping rules.
        if (explicitCount) {
            if (block.tokens.size() >= count)
                break;
        } else if (chain_.pos() >= size_ || tokenIndex_ >= limit) {
            break;
        }
        // Every token takes at least one plain byte: none left means damage.
        if (chain_.pos() >= size_ || in.corrupt()) {
            failed_ = true;
            return false;
        }
        std::uint32_t p = predictToken();
        std::uint32_t t;
        if (token::length(p) < 3) {
            if (in.symbol(kLiteralMiss) == 0) {
                t = token::make(1, 0);
            } else {
                if (!secondChance(p) || !readMatchCorrections(in, p, t)) {
                    failed_ = true;
                    return false;
                }
            }
        } else if (in.symbol(kMatchMiss) == 1) {
            t = token::make(1, 0);
        } else if (!readMatchCorrections(in, p, t)) {
            failed_ = true;
            return false;
        }
        // The match must end within the data, or advance() would carry pos_ past size_ and the
        // unsigned remainders would wrap.
        if (token::length(t) > size_ - chain_.pos()) {
            failed_ = true;
            return false;
        }
        block.tokens.push_back(t);
        advance(token::length(t));
    }
    // Damage may show only with the last symbols read, after the check at the top of the loop.
    if (in.corrupt()) {
        failed_ = true;
        return false;
    }
    return true;
}

// Returns true when the block just rebuilt was the last one. With data left it returns false
// without reading, matching writeMoreBlocks, which writes no bit in that case.
bool MatchPredictor::readMoreBlocks(PayloadReader& in)
{
    if (chain_.pos() < size_)
        return false;
    return in.uniform(1) == 0;
}

} // namespace dova
