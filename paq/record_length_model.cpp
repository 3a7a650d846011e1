/*
 * Looks for a repeating record length in the byte stream and turns the bytes above, the column and
 * the padding runs into model inputs. On the first bit of a byte, mix() runs updateByte(), which
 * settles the length R_ through updateLength() and judge() and then derives the byte contexts from
 * it. The other bits reuse those and refresh just the contexts that depend on the bits known so
 * far. The position tables are written last in updateByte(), because the length search needs the
 * earlier occurrences.
 */
#include "paq/record_length_model.h"

#include "paq/core/coder_tables.h"

#include <algorithm>
#include <bit>

namespace dova {

namespace {

int clampByte(int v) { return std::clamp(v, 0, 255); }

std::uint32_t floorLog2(std::uint32_t v) { return v == 0 ? 0 : static_cast<std::uint32_t>(std::bit_width(v)) - 1; }

std::uint64_t log2Quarter(std::uint32_t v) { return static_cast<std::uint64_t>(Log2Table::log2Of(v) >> 2); }

}  // namespace

// The mask of bits ones keeps an index given to moveTo() inside the 2^bits entries, so bits has to
// stay below 32.
ShiftHistoryTable::ShiftHistoryTable(CoderState& state, int bits, int shift) : mask_((1u << bits) - 1), shift_(shift)
{
    entries_.create(std::uint64_t{1} << bits, &state.tracker);
}

// The context counts given to cm1_ to cm4_, 3, 3, 3 and kCm4Contexts, equal the numbers of set()
// calls per byte in updateByte().
RecordLengthModel::RecordLengthModel(CoderState& state, std::uint64_t sizeBytes)
    : state_(state), cm1_(state, 32 << 10, 3), cm2_(state, 16 << 10, 3), cm3_(state, 64 << 10, 3), cm4_(state, sizeBytes, kCm4Contexts),
      d1_(state, 10, 8, 64), d2_(state, 10, 8, 64), d3_(state, 8, 8, 64), d4_(state, 8, 8, 64), d5_(state, 8, 8, 64),
      d6_(state, 11, 1, 64), p1_(state, 11, 1, 6, 86), p2_(state, 3, 1, 6, 86), p3_(state, 19, 1, 5, 128), p4_(state, 8, 8, 5, 64),
      h1_(state, 8, 8, 86), h2_(state, 8, 8, 86), h3_(state, 8, 8, 86), s1_(state, 16, 8), s2_(state, 16, 8), s3_(state, 16, 8),
      s4_(state, 20, 8), s5_(state, 11, 1)
{
    lastPos_.create(4 * 256, &state.tracker);
    lastPosPair_.create(65536, &state.tracker);
}

void RecordLengthModel::judge(int i)
{
    Candidate& c = candidates_[i];
    Candidate& other = candidates_[1 - i];
    const std::uint32_t g = c.length, h = c.hits;
    const std::uint32_t floorLog = floorLog2(g);
    // The longer the length, the fewer hits it needs: 100 has floorLog 6 and must have more than 6
    // hits, while from 4096 on a single hit is enough.
    const std::uint32_t needed = floorLog < 12 ? 12 - floorLog : 0;
    if (h <= needed) return;
    // The other candidate is dropped when it is not far longer: it is most
    // likely a multiple of the accepted one.
    const bool otherIsNear = other.length < 16 * static_cast<std::uint64_t>(g);
    // Confirming the current length leaves a quarter of the hits, so 7 become 1 and new ones must
    // gather before the rival is cleared again.
    if (g == R_) {
        c.hits = h >> 2;
        if (otherIsNear) other.hits = 0;
    } else if ((thirds_ && g == 3) || (R_ > 32 && static_cast<std::uint64_t>(g) == 2 * static_cast<std::uint64_t>(R_))) {
        // A third of a length that is a multiple of 3, or twice a length
        // above 32: both tend to be echoes of the current one, so the counts
        // are halved instead. Twice a length up to 32 is taken.
        other.hits >>= 1;
        c.hits = h >> 1;
    } else {
        // The run count belongs to the old record layout and restarts. thirds_ selects the
        // three-byte extrapolation in updateByte(): 48 sets it, 24 is too short.
        R_ = g;
        c.hits = 0;
        runEnds_ = 0;
        thirds_ = g >= 31 && g % 3 == 0;
        if (otherIsNear) other.hits = 0;
    }
}

void RecordLengthModel::updateLength()
{
    // A forced length overrides detection. Clearing the candidates makes the search start afresh
    // after setRecordLength(0).
    if (forced_ != 0) {
        R_ = forced_;
        candidates_ = {};
        return;
    }
    const std::uint32_t d = state_.history.pos;
    const std::uint8_t B1 = state_.c1;
    const std::uint32_t p1 = lastPos_[B1], p2 = lastPos_[256 + B1], p3 = lastPos_[512 + B1], p4 = lastPos_[768 + B1];
    const std::uint32_t diff = d - p1;
    // Shorter spacings need more evidence: four evenly spaced occurrences of B1 above 32, five
    // from 11 to 32, seven from 2 to 10. A spacing of 1 is just a run of one byte and does not
    // count.
    if (diff > 1 && diff == p1 - p2 && diff == p2 - p3 && (diff > 32 || diff == p3 - p4) &&
        (diff > 10 || (byteBack(1 + 5 * diff) == B1 && byteBack(1 + 6 * diff) == B1))) {
        if (diff == candidates_[0].length) {
            ++candidates_[0].hits;
        } else if (diff == candidates_[1].length) {
            ++candidates_[1].hits;
        } else {
            // The candidate with fewer hits gives way, candidate 0 on a tie.
            Candidate& victim = candidates_[1].hits < candidates_[0].hits ? candidates_[1] : candidates_[0];
            victim = {diff, 1};
        }
    }
    // The order matters: candidate 1 is compared with the R_ that candidate 0 may just have set.
    judge(0);
    judge(1);
}

void RecordLengthModel::updateByte()
{
    CoderState& s = state_;
    const std::uint32_t d = s.history.pos;
    const std::uint32_t c4 = s.c4;
    const std::uint8_t B1 = s.c1, B2 = (c4 >> 8) & 0xFF, B3 = (c4 >> 16) & 0xFF, B4 = c4 >> 24;

    updateLength();
    // R is not 0 here, as the modulo and the divisions below require: R_ starts at 2, detection
    // takes spacings above 1, and a forced 0 means no forcing.
    const std::uint32_t R = R_;

    // Column and the bytes one to four records above.
    col_ = d % R;
    // At most 32 buckets: with R = 100 the divisor is 3, and column 99 gives 33, which is capped
    // to 31.
    colBucket_ = std::min(col_ / (R > 63 ? R >> 5 : 1), 31u);
    A1_ = byteBack(R);
    A2_ = byteBack(2 * R);
    A3_ = byteBack(3 * R);
    A4_ = byteBack(4 * R);
    const std::uint8_t above1 = byteBack(R + 1); // the byte before A1
    const std::uint8_t after1 = byteBack(R - 1); // the byte after A1
    X_ = B1 ^ above1;

    // The cursors still stand on the contexts of the previous call, so B1 is recorded there before
    // they move on.
    s1_.record(B1);
    s2_.record(B1);
    s3_.record(B1);
    s4_.record(B1);
    s1_.moveTo(static_cast<std::uint32_t>(B1) << 8 | A1_);
    s2_.moveTo(static_cast<std::uint32_t>(after1) << 8 | A1_);
    s3_.moveTo(static_cast<std::uint32_t>(B1) << 8 | after1);
    s4_.moveTo(static_cast<std::uint32_t>(hashValues(B1, A1_, above1) >> 44));
    const std::uint64_t v1 = s1_.current(), v2 = s2_.current(), v3 = s3_.current(), v4 = s4_.current();

    // Padding runs of spaces or zeros.
    if (col_ == 0) runEnds_ = 0;
    const bool spaceRunEnds = B4 == 0x20 && B3 == 0x20 && B2 == 0x20 && B1 != 0x20;
    // A zero run is ignored while the last run was of spaces and ended no more than R bytes ago,
    // so zeros do not displace space padding within a record.
    const bool zeroRunEnds = B4 == 0 && B3 == 0 && B2 == 0 && B1 != 0 && (runByte_ != 0x20 || R < d - lastRunEnd_);
    if (spaceRunEnds || zeroRunEnds) {
        lastRunEnd_ = d;
        runByte_ = B2;
        if (runEnds_ < 31) ++runEnds_;
    }

    const std::uint64_t e = B1;
    const std::uint32_t p1 = lastPos_[B1];
    const std::uint32_t sinceByte = d - p1;
    const std::uint32_t sincePair = d - lastPosPair_[c4 & 0xFFFF];
    const std::uint64_t low16 = c4 & 0xFFFF;
    const std::uint64_t col = col_, r64 = R, a1 = A1_, a2 = A2_, a3 = A3_, a4 = A4_;

    cm1_.set(hashValues(1, e * 256 + (sinceByte < 255 ? sinceByte >> 2 : 63)));
    cm1_.set(hashValues(2, (low16 << 9) + log2Quarter(sincePair)));
    cm1_.set(hashValues(3, ((a2 * 256 + a1) << 10) + r64));
    cm2_.set(hashValues(4, (r64 << 16) + low16));
    cm2_.set(hashValues(5, (r64 << 8) + B2));
    cm2_.set(hashValues(6, (r64 << 8) + B1));
    cm3_.set(hashValues(7, e * 256 + std::min<std::uint32_t>(sinceByte, 255)));
    cm3_.set(hashValues(8, (e * 256 + B2) * 512 + log2Quarter(sincePair)));
    cm3_.set(hashValues(9, e * 256 + a1));

    // Both branches below put two hashes, so the 16 slots are filled whatever R is. The short
    // branch leaves m at 13, the long one moves it past the ids 13 and 14.
    int k = 0;
    auto put = [&](std::uint64_t h) { cm4Hashes_[k++] = h; };
    put(hashValues(10, (col << 18) + r64 + a1 * 1024));
    put(hashValues(11, (((col << 8) + B1) << 10) + r64));
    put(hashValues(12, (r64 << 12) + col));
    std::uint64_t m = 13;
    if (R < 9) {
        // Too short for padding runs to mean anything.
        put(0);
        put(0);
    } else {
        const std::uint64_t sinceRun = d - lastRunEnd_;
        // runByte_ * 257 repeats the byte, 0x20 becoming 0x2020, to test whether both low bytes of
        // c4 are padding. The result fits into bit 0, which the mask 0xF0F0 leaves free.
        put(hashValues(13, std::min<std::uint64_t>(sinceRun, std::min<std::uint64_t>(r64, 255)), std::min<std::uint64_t>(col, 1023),
                       (low16 == runByte_ * 257u ? 1u : 0u) + (c4 & 0xF0F0), runEnds_));
        put(hashValues(14, low16, runByte_ == A1_ && runByte_ == above1 ? 1 : 0, col / (R > 63 ? R >> 5 : 1)));
        m = 15;
    }
    // Older rows keep fewer of their top bits, 3 for a4 and a3, 4 for a2 and 8 for a1, packed
    // without overlap below the coarse column.
    put(hashValues(m, ((col / (R > 31 ? R >> 4 : 1)) << 18) + ((a4 >> 5) << 15) + ((a3 >> 5) << 12) + ((a2 >> 4) << 8) + a1));
    put(hashValues(m + 1, (col << 16) + ((a2 >> 3) << 11) + (a1 & 0xF8)));
    put(hashValues(m + 2, a1, a2));
    put(hashValues(m + 3, col, v1));
    put(hashValues(m + 4, col, v2));
    put(hashValues(m + 5, col, v1 & 0xFF, v2 & 0xFF));
    put(hashValues(m + 6, v3));
    put(hashValues(m + 7, v4));
    put(hashValues(m + 8, v2 & 0xFF, v4 & 0xFF));
    put(hashValues(m + 9, a1, X_));
    put(hashValues(m + 10, s.expectedByte, v2 & 0xFF, a1, X_));
    for (std::uint64_t h : cm4Hashes_) cm4_.set(h);

    // Extrapolations of the byte above, for data that is not text.
    if (!isTextBlock(s.blockType)) {
        int v, L;
        if (thirds_) {
            // The byte three back plus the change from B4 to B1, which are also three apart. L
            // adds the phase within the triple, and 768 marks the plain linear case.
            v = B3 + B1 - B4;
            L = static_cast<int>(col_ % 3) << 8;
        } else {
            v = 2 * B1 - B2;
            L = 768;
        }
        const int A1 = A1_, A2 = A2_, A3 = A3_;
        // Clamping keeps the value in the low 8 bits, clear of L. With A3 = 10, A2 = 20 and A1 =
        // 40, d4_ gets 60 and d5_ gets 70.
        d1_.set(static_cast<std::uint32_t>(L | clampByte(v)));
        d2_.set(static_cast<std::uint32_t>(L | clampByte(A1 + B1 - above1)));
        d3_.set(static_cast<std::uint32_t>(clampByte(A2 + A1 - A3)));
        d4_.set(static_cast<std::uint32_t>(clampByte(2 * A1 - A2)));
        d5_.set(static_cast<std::uint32_t>(clampByte(3 * A1 + A3 - 3 * A2)));
        // These wrap instead of clamping, so an extrapolated 260 is context 4 here but 255 in the
        // d maps.
        h1_.setContext(static_cast<std::uint32_t>(A2 + A1 - A3) & 0xFF);
        h2_.setContext(static_cast<std::uint32_t>(2 * A1 - A2) & 0xFF);
        h3_.setContext(static_cast<std::uint32_t>(3 * A1 + A3 - 3 * A2) & 0xFF);
        p4_.setContext(static_cast<std::uint32_t>(s.blockPosition) & 0xFF);
    }

    // Shifted from the oldest row to the newest, so that no position is overwritten before it has
    // been copied.
    lastPos_[768 + B1] = lastPos_[512 + B1];
    lastPos_[512 + B1] = lastPos_[256 + B1];
    lastPos_[256 + B1] = p1;
    lastPos_[B1] = d;
    lastPosPair_[c4 & 0xFFFF] = d;

    // Stays within 7 bits for the weight set in mix(): with R = 300 the divisor is 2, and column
    // 299 gives 149, capped to 127.
    colSel_ = R > 128 ? std::min(col_ / (R > 255 ? R >> 7 : 1), 127u) : col_;
}

void RecordLengthModel::mix(Mixer& m)
{
    CoderState& s = state_;
    const int bp = s.bitPosition;
    if (bp == 0) updateByte();

    // Moves the known bits to their final places and masks off what lies above them: c0 of binary
    // 1010 at bit position 3 gives 01000000.
    const std::uint32_t known = (static_cast<std::uint32_t>(s.c0) << (8 - bp)) & 0xFF;
    // The coded bit belongs to the context s5_ still points at, so it is recorded before the move.
    s5_.record(s.y);
    // The top bp bits of the XOR are 0 where the byte agrees with the one above so far; the lower
    // bits are those A1_ predicts. With the bit position this makes 11 bits.
    const std::uint32_t e = (known ^ A1_) | static_cast<std::uint32_t>(bp) << 8;
    s5_.moveTo(e);
    d6_.set(e);
    d6_.mix(m);
    p1_.setContext(e);
    p2_.setContext(s5_.current() & 7);
    p3_.setContext(X_ | e << 8);
    p1_.mix(m);
    p2_.mix(m);
    p3_.mix(m);
    cm1_.mix(m);
    cm2_.mix(m);
    cm3_.mix(m);
    cm4_.mix(m);
    if (!isTextBlock(s.blockType)) {
        d1_.mix(m);
        d2_.mix(m);
        d3_.mix(m);
        d4_.mix(m);
        d5_.mix(m);
        h1_.mix(m);
        h2_.mix(m);
        h3_.mix(m);
        p4_.mix(m);
    }
    m.setContext(R_ < 3 ? 0 : static_cast<int>(static_cast<std::uint32_t>(bp) << 7 | colSel_), 1024);
    m.setContext(static_cast<int>((known ^ A1_) >> 4 | colBucket_ << 4), 512);
    m.setContext(static_cast<int>(s.charClass) * 32 + static_cast<int>(colBucket_), 352);
}

}  // namespace dova
