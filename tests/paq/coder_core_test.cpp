/*
 * Checks the building blocks of the paq coder from the bottom up: the arithmetic coder and byte
 * encoder, the shared coder state, the mixer and its vector kernels, and the maps and lists that
 * hold statistics. Most tests follow the coder's cycle for one bit: give inputs and contexts, ask
 * for a probability, then pass the real bit on so that the parts on the state's update list learn.
 * That list empties with each broadcast, so a part has to be queried or subscribed again before it
 * learns again. Random data comes from fixed seeds, so a failing round can be repeated.
 */
#include "paq/byte_encoder.h"
#include "paq/core/arithmetic_coder.h"
#include "paq/core/bucket_slots.h"
#include "paq/core/context_maps.h"
#include "paq/core/direct_maps.h"
#include "paq/core/mixer.h"
#include "paq/core/mtf_list.h"
#include "paq/core/probability_maps.h"
#include "paq/sse_stage.h"
#include "util/cpu_features.h"
#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace dova {
namespace {

// Coded output together with the entropy of its input, so that a test can hold the size against
// the theoretical cost.
struct CodedBits {
    std::vector<std::uint8_t> bytes;
    double idealBits = 0;
};

// Each pair is the probability of a one, in units of 2^-31, and the bit itself. The ideal cost
// adds -log2 of the probability given to the bit that came.
CodedBits encodeBits(const std::vector<std::pair<std::uint32_t, int>>& bits)
{
    VectorFile file;
    ArithmeticCoder coder(&file);
    CodedBits out;
    for (auto [p, bit] : bits) {
        coder.encodeBit(p, bit);
        // A probability of 0 is counted as 1, which keeps the logarithm finite: a one coded at p =
        // 0 costs 31 bits.
        double q = std::max<double>(p, 1) / 2147483648.0;
        out.idealBits += -std::log2(bit ? q : 1 - q);
    }
    // The last bytes appear with the flush, so the buffer must not be taken earlier.
    coder.flush();
    out.bytes = std::move(file.bytes());
    return out;
}

// Uses just the probabilities from the pairs; the bits in them are left for the caller to compare.
// The decoder must see the same probabilities in the same order as the encoder.
std::vector<int> decodeBits(std::vector<std::uint8_t> bytes, const std::vector<std::pair<std::uint32_t, int>>& bits)
{
    VectorFile file(std::move(bytes));
    ArithmeticCoder coder(&file);
    // Loads the first code bytes, which decodeBit compares with its range, so it has to come
    // before the first bit.
    coder.prefetch();
    std::vector<int> out;
    for (auto [p, bit] : bits) out.push_back(coder.decodeBit(p));
    return out;
}

TEST(PaqArithmeticCoder, ExtremeProbabilitiesAndPendingRuns)
{
    std::mt19937 rng(7);
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, int>> bits;
    };
    std::vector<Case> cases;
    Case zero{"p=0", {}}, top{"p=max", {}}, pending{"pending", {}}, mixed{"mixed", {}};
    // Every seventh bit is a one that was declared all but impossible: 286 ones at 31 bits each
    // make about 8,866 bits, while the zeros cost almost nothing.
    for (int i = 0; i < 2000; ++i) zero.bits.push_back({0, i % 7 == 0});
    for (int i = 0; i < 20000; ++i) top.bits.push_back({0x7FFFFFFF, 1});
    // Probabilities near one half with alternating bits keep the range
    // straddling the middle: long runs of pending bits.
    for (int i = 0; i < 5000; ++i) pending.bits.push_back({0x40000000u + (i % 3 == 0 ? 1u : 0u), i & 1});
    for (int i = 0; i < 20000; ++i) {
        // The shift gives a 31-bit probability. The second draw falls below p in p of 2^31 cases,
        // so the bits really follow the probabilities stated for them.
        std::uint32_t p = rng() >> 1;
        mixed.bits.push_back({p, static_cast<int>(rng() % 2147483648u < p)});
    }
    for (Case* c : {&zero, &top, &pending, &mixed}) {
        CodedBits coded = encodeBits(c->bits);
        // Four bytes over the ideal leave room for the flush and for rounding in the coder.
        EXPECT_LE(coded.bytes.size(), coded.idealBits / 8 + 4) << c->name;
        std::vector<int> decoded = decodeBits(coded.bytes, c->bits);
        for (std::size_t i = 0; i < c->bits.size(); ++i) ASSERT_EQ(decoded[i], c->bits[i].second) << c->name << " bit " << i;
    }
    // 20,000 certain ones cost well under one output bit each.
    EXPECT_LT(encodeBits(top.bits).bytes.size(), 8u);
}

TEST(PaqArithmeticCoder, AnEmptyRequestIsOneZeroByte)
{
    CoderState state;
    state.simdLevel = 1;
    state.init(1, 0);
    Predictor predictor(state);
    VectorFile file;
    ByteEncoder encoder(state, predictor, ByteEncoder::Mode::Compress, file);
    // Two block types are set and no byte is compressed between them, so neither call may add
    // output of its own.
    encoder.setBlockType(0, -1);
    encoder.setBlockType(20, -1);
    encoder.flush();
    EXPECT_EQ(file.bytes(), std::vector<std::uint8_t>{0x00});
}

// A file that claims a size without holding it.
class SizedFile : public ByteFile {
public:
    explicit SizedFile(std::uint64_t size) : size_(size) {}
    int getByte() override { return -1; }
    void putByte(std::uint8_t) override {}
    void setPos(std::uint64_t p) override { pos_ = p; }
    // Moves to the claimed end and returns it, which is how a reader can learn the size without
    // data behind it.
    std::uint64_t setEnd() override { return pos_ = size_; }
    std::uint64_t curPos() override { return pos_; }

private:
    std::uint64_t size_, pos_ = 0;
};

// The limit lies between 2^31 - 1, accepted, and 2^31, refused. Both are tested at the
// constructor, before a byte is decoded.
TEST(PaqArithmeticCoder, CodedDataOfTwoGiBIsRefused)
{
    CoderState state;
    state.simdLevel = 1;
    state.init(1, 0);
    Predictor predictor(state);
    SizedFile accepted(0x7FFFFFFF);
    EXPECT_NO_THROW(ByteEncoder(state, predictor, ByteEncoder::Mode::Decompress, accepted));
    // getByte does not move the position here, so 0 means that the constructor went back to the
    // start after measuring the size.
    EXPECT_EQ(accepted.curPos(), 0u);
    SizedFile refused(0x80000000u);
    // Caught by hand because the message is checked as well as the type.
    try {
        ByteEncoder encoder(state, predictor, ByteEncoder::Mode::Decompress, refused);
        FAIL() << "accepted";
    } catch (const IntentionalException& e) {
        EXPECT_STREQ(e.what(), "Large archives not yet supported.");
    }
}

TEST(PaqCoderState, ByteUpdateAndTerms)
{
    CoderState state;
    state.init(1, 0);
    state.reset();
    // Feeds 0xA7, 10100111 in binary, from the highest bit down. Each zero is passed as a miss, so
    // misses must shift in a 1 for it and a 0 for each one.
    for (int i = 7; i >= 0; --i) {
        int bit = (0xA7 >> i) & 1;
        std::uint32_t misses = state.misses;
        state.update(bit, 0x12345678u, bit == 0);
        EXPECT_EQ(state.misses, (misses << 1) | (bit == 0));
        EXPECT_LT(state.error, 64u);
    }
    // After the eighth bit c0 is back to its lone leading 1, and the finished byte has moved to
    // c1, to the low end of c4 and into the history.
    EXPECT_EQ(state.c0, 1);
    EXPECT_EQ(state.bitPosition, 0);
    EXPECT_EQ(state.c1, 0xA7);
    EXPECT_EQ(state.history.back(1), 0xA7);
    EXPECT_EQ(state.c4 & 0xFF, 0xA7u);
    EXPECT_EQ(state.history.mask, 0xFFFFFu);
}

TEST(PaqCoderState, PredictingBeforeABlockTypeStops)
{
    CoderState state;
    state.simdLevel = 1;
    state.init(1, 0);
    Predictor predictor(state);
    // init alone does not choose a block type; setBlockType has to come before the first
    // prediction.
    EXPECT_THROW(predictor.p(), IntentionalException);
}

TEST(PaqCoderState, TheUpdateListHoldsAtMost1024)
{
    struct Nothing : Updatable {
        void update() override {}
    } nothing;
    CoderState state;
    // The same object is added 1,024 times: duplicates are not merged, and each takes a place in
    // the list.
    for (int i = 0; i < 1024; ++i) state.updateList.subscribe(&nothing);
    EXPECT_THROW(state.updateList.subscribe(&nothing), IntentionalException);
    state.updateList.broadcast();
    EXPECT_EQ(state.updateList.count(), 0u);
}

// Vector kernels against the scalar reference, with saturating and wrapping
// values, over counts with and without a last group of 8: the coded format
// rests on this arithmetic.
void expectMatchesScalar(const MixerKernels& vector)
{
    // Both kernel sets get identical inputs, and their results must match exactly; a near match
    // would not do, since the decoder has to repeat the encoder's arithmetic.
    const MixerKernels& scalar = scalarMixerKernels();
    std::mt19937 rng(3);
    alignas(64) std::int16_t x[64], w1[64], w2[64], v1[64], v2[64];
    const std::int16_t extremes[] = {-32768, 32767, -32767, 0, 1, -1, 16384, -16385};
    for (int round = 0; round < 3000; ++round) {
        // Every fourth round draws a count from 8 to 64 in steps of 8. A kernel that takes 16
        // values at a time then meets counts such as 24, with 8 left over.
        const std::uint64_t count = (round % 4 == 3) ? 8 * (1 + rng() % 8) : 64;
        for (int i = 0; i < 64; ++i) {
            bool edge = round % 3 == 0;
            x[i] = edge ? extremes[rng() % 8] : static_cast<std::int16_t>(rng() % 4096 - 2048);
            w1[i] = edge ? extremes[rng() % 8] : static_cast<std::int16_t>(rng());
            w2[i] = static_cast<std::int16_t>(rng());
        }
        if (round == 1) {
            // The pair whose sum wraps: (-32768)(-32768) twice is 2^31.
            for (int i = 0; i < 64; ++i) x[i] = w1[i] = -32768;
        }
        std::int32_t a1, a2, b1, b2;
        vector.dot2(x, w1, w2, count, a1, a2);
        scalar.dot2(x, w1, w2, count, b1, b2);
        ASSERT_EQ(a1, b1) << round;
        ASSERT_EQ(a2, b2) << round;
        ASSERT_EQ(vector.dot(x, w1, count), b1) << round;
        int step = static_cast<int>(rng() % 65536) - 32768;
        // train changes the weights in place, so each kernel gets its own copy of the same start.
        std::copy(w1, w1 + 64, v1);
        std::copy(w1, w1 + 64, v2);
        vector.train(x, v1, count, step);
        scalar.train(x, v2, count, step);
        // Compares all 64 weights even when count is smaller, so a kernel that writes past count
        // is caught.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(v1[i], v2[i]) << round << " " << i;
    }
    // Saturation: a weight at the top stays there.
    alignas(64) std::int16_t big[8] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    alignas(64) std::int16_t ones[8] = {4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000};
    vector.train(ones, big, 8, 30000);
    EXPECT_EQ(big[0], 32767);
    alignas(64) std::int16_t pair[8] = {-32768, -32768, 0, 0, 0, 0, 0, 0};
    // Each product is 2^30 and the pair adds up to 2^31, which wraps to -2^31. Shifted right by 8
    // that is -8,388,608; a kernel that saturated the sum instead would give a positive number.
    EXPECT_EQ(vector.dot(pair, pair, 8), static_cast<std::int32_t>(0x80000000u) >> 8);
}

TEST(PaqMixerKernels, Sse2MatchesTheScalarReference)
{
    expectMatchesScalar(sse2MixerKernels());
}

TEST(PaqMixerKernels, Avx2MatchesTheScalarReference)
{
    // The AVX2 kernels would stop the whole test program with an illegal instruction on a
    // processor without them.
    if (!processorHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    expectMatchesScalar(avx2MixerKernels());
}

// A mixer on the SSE2 kernels and one on the kernels chosen for this
// processor, fed the same inputs, selections and bits: the same outputs
// every bit and the same weights at the end.
TEST(PaqMixerKernels, MixersOnEveryKernelAgree)
{
    // Each mixer needs a state of its own, since it learns through that state's update.
    CoderState sseState, chosenState;
    for (CoderState* state : {&sseState, &chosenState}) {
        state->simdLevel = 1;
        state->init(1, 0);
    }
    std::unique_ptr<Mixer> sse, chosen;
    {
        // The override lasts just while the first mixer is created, as that is when the kernels
        // are chosen. The second is created after it ends; otherwise both would run on the same
        // kernels.
        const ScopedOverride narrow(setWideMixerKernelsDisabled, true);
        sse = MixerFactory(sseState).createMixer(301, 40, 5, 0);
    }
    chosen = MixerFactory(chosenState).createMixer(301, 40, 5, 0);
    // The sizes leave no slack: 5 selections of range 8 use all 40 weight sets. The 301 inputs are
    // not a multiple of 8, so the last group is partly filled.
    for (Mixer* m : {sse.get(), chosen.get()}) m->setScales(900, 140, 100);
    std::mt19937 rng(11);
    for (int bit = 0; bit < 3000; ++bit) {
        // Some bits give fewer inputs and selections, as variants do.
        const int inputs = bit % 7 == 0 ? 150 : 301;
        const int selections = bit % 5 == 0 ? 3 : 5;
        std::vector<int> values(inputs);
        for (int& v : values) v = static_cast<int>(rng() % 4095) - 2047;
        int contexts[5];
        for (int& c : contexts) c = static_cast<int>(rng() % 8);
        const int y = (rng() % 4) != 0;
        int p[2];
        int i = 0;
        for (Mixer* m : {sse.get(), chosen.get()}) {
            m->addInputs(values.data(), values.size());
            for (int j = 0; j < selections; ++j) m->setContext(contexts[j], 8);
            p[i++] = m->p();
        }
        ASSERT_EQ(p[0], p[1]) << bit;
        // Moves the 12-bit output to the 31-bit scale that update takes: 2048 << 19 is 2^30, one
        // half.
        sseState.update(y, static_cast<std::uint32_t>(p[0]) << 19, false);
        chosenState.update(y, static_cast<std::uint32_t>(p[1]) << 19, false);
    }
    // The outputs are rounded to 12 bits, so small differences in the weights could stay hidden in
    // them; comparing the weights of every layer brings those out.
    for (int layer = 1; layer <= 3; ++layer) {
        auto a = sse->weights(layer), b = chosen->weights(layer);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << layer;
    }
}

// The mixer has room for 10 inputs, 12 weight sets and 2 selections. Ranges 4 and 8 fill the 12
// sets exactly.
TEST(PaqMixer, FreshAndFaults)
{
    CoderState state;
    state.simdLevel = 1;
    MixerFactory factory(state);
    auto m = factory.createMixer(10, 12, 2, 0);
    for (int bit = 0; bit < 3; ++bit) {
        for (int i = 0; i < 10; ++i) m->add(500 * i);
        m->setContext(3, 4);
        m->setContext(7, 8);
        EXPECT_EQ(m->p(), 2048); // scales never set
        state.update(1, 1u << 30, false);
    }
    // Contexts run from 0 to range - 1, so 4 is out of range 4. A refused call takes up nothing:
    // the valid selections of 4 and 8 still fit after two failures.
    EXPECT_THROW(m->setContext(4, 4), IntentionalException);
    m->setContext(0, 4);
    EXPECT_THROW(m->setContext(0, 9), IntentionalException); // past w
    m->setContext(0, 8);
    EXPECT_THROW(m->setContext(0, 1), IntentionalException); // a third selection
    for (int i = 0; i < 10; ++i) m->add(1);
    EXPECT_THROW(m->add(1), IntentionalException);
    // The factory was built before this change, yet it refuses: the level is read when a mixer is
    // created.
    state.simdLevel = 4;
    EXPECT_THROW(factory.createMixer(10, 12, 2, 0), IntentionalException);
}

// The same three inputs and a bit that is always 1 push the output upwards. It must stay within 1
// to 4095, so that neither bit ever gets probability zero, and still rise clearly above one half,
// 2048.
TEST(PaqMixer, LearnsAndKeepsToItsRange)
{
    CoderState state;
    state.simdLevel = 1;
    state.init(1, 0);
    MixerFactory factory(state);
    auto m = factory.createMixer(3, 1, 1, 0);
    m->setScales(900, 130, 90);
    int p = 0;
    for (int bit = 0; bit < 3000; ++bit) {
        m->add(256);
        m->add(800);
        m->add(-300);
        m->setContext(0, 1);
        p = m->p();
        ASSERT_GE(p, 1);
        ASSERT_LE(p, 4095);
        state.update(1, static_cast<std::uint32_t>(p) << 19, false);
    }
    EXPECT_GT(p, 2600);
}

TEST(PaqMaps, ProbabilityMapsStartAndLearn)
{
    CoderState state;
    // The upper 22 bits hold the probability and the lower 10 a count of updates. This entry is
    // one half with count 0; its first update with a one goes half the way to 2^22, from 2,097,152
    // to 3,145,728, which is three quarters, and raises the count to 1.
    std::uint32_t entry = 0x80000000u;
    state.y = 1;
    ProbabilityMap::update(entry, 1, 1023);
    EXPECT_EQ(entry >> 10, (0x80000000u >> 10) + ((1u << 22) - (0x80000000u >> 10)) / 2);
    EXPECT_EQ(entry & 1023, 1u);

    Apm apm(state, 4, 24, 1023);
    // A fresh map hands its input back nearly unchanged. Context 2 is used here and context 1 for
    // the training below, so this broadcast does not disturb it.
    for (int pr : {100, 1000, 2048, 3000, 4000}) EXPECT_NEAR(apm.p(pr, 2), pr, 64);
    state.updateList.broadcast();
    for (int i = 0; i < 500; ++i) {
        apm.p(2048, 1);
        state.y = 1;
        state.updateList.broadcast();
    }
    EXPECT_GT(apm.p(2048, 1), 2800); // only the nearer bucket learns
    state.updateList.broadcast();

    // Works at the top edge, where learning towards a one must not carry the result past 4095.
    FixedRateApm fixed(state, 2, 5);
    for (int i = 0; i < 3000; ++i) {
        fixed.p(4095, 0);
        state.y = 1;
        state.updateList.broadcast();
        ASSERT_LE(fixed.p(4095, 0), 4095);
        state.y = 0;
        state.updateList.broadcast();
    }
    CountApm counts(state, 2);
    // The results are on the 31-bit scale, so a 12-bit input is multiplied by 2^19 = 524288; the
    // tolerance is one 12-bit step.
    for (int pr : {1, 1000, 2048, 4095}) EXPECT_NEAR(static_cast<double>(counts.p(pr, 1)), pr * 524288.0, 524288.0);
    state.updateList.broadcast();

    // Each p or skip moves on to the next of the three slots, and subscribe starts a new bit at
    // slot 0. Slots 0 and 2 are queried here and slot 1 is skipped, so the broadcast teaches the
    // outer two.
    StateMap map(state, 3, 256, 1023, 1);
    map.subscribe();
    int p0 = map.p(5);
    map.skip();
    int p2 = map.p(5);
    EXPECT_EQ(p0, p2);
    state.y = 1;
    state.updateList.broadcast();
    map.subscribe();
    EXPECT_GT(map.p(5), p0);
    int skipped = map.p(5);
    EXPECT_EQ(skipped, p0); // the skipped slot did not learn
    EXPECT_GT(map.p(5), p0);
    state.updateList.broadcast();

    // pAt(slot + state * contexts) reads and teaches the entry p(state) uses
    // at that slot: two like maps, one queried each way, stay alike.
    StateMap byQuery(state, 3, 256, 1023, 1), byIndex(state, 3, 256, 1023, 1);
    // For state 5 and slot 2 the index is 2 + 5 * 3 = 17. byQuery learns its three slots in one
    // broadcast, which also takes it off the list, so the inner broadcasts teach byIndex alone.
    state.y = 0;
    for (int round = 0; round < 3; ++round) {
        for (std::uint32_t st : {0u, 5u, 200u, 255u}) {
            byQuery.subscribe();
            int queried[3];
            for (int& q : queried) q = byQuery.p(st);
            state.updateList.broadcast();
            for (std::uint32_t slot = 0; slot < 3; ++slot) {
                EXPECT_EQ(byIndex.pAt(slot + st * 3), queried[slot]) << round << " " << st << " " << slot;
                state.updateList.broadcast();
            }
        }
    }
}

// The slot search of the hashed maps on one bucket of seven 4-byte slots
// {u16 check, rank, payload}: where the searched check ends up, which slot a
// miss in a full bucket replaces (drawn by the seeds below: seed 1 lets slots
// 2..6 be replaced, 0 slots 3..6, 6 slots 4..6, 4 slots 5..6, 58 slot 6
// alone), and that moved slots keep their bytes.
TEST(PaqMaps, BucketSlotSearch)
{
    // A bucket before and after one search. The seed matters when the bucket is full and the check
    // is missing, as that is when a slot has to be replaced.
    struct Case {
        const char* name;
        std::array<std::uint16_t, 7> checks; // 0: empty
        std::array<std::uint8_t, 7> ranks;
        std::uint16_t check;
        std::uint64_t seed;
        std::array<std::uint16_t, 7> after;
        bool claimed; // the front slot is new, its other bytes zero
    };
    // Slots 0 and 1 have the lowest rank, yet no case drops them: a miss in a full bucket spares
    // the two front slots. With seed 0 the choice is among ranks 4, 3, 5 and 6, so slot 4 with
    // check 15 goes.
    const std::array<std::uint8_t, 7> graded = {0, 0, 1, 4, 3, 5, 6};
    const std::array<std::uint8_t, 7> even = {0, 0, 7, 7, 7, 7, 7};
    const std::array<std::uint16_t, 7> full = {11, 12, 13, 14, 15, 16, 17};
    // A hit moves to the front and the slots before it shift back by one. An empty slot ends the
    // search, so in {11, 0, 13} the 13 is not found: a new 13 is claimed in front and the old one
    // stays behind.
    const Case cases[] = {
        {"hit at the front", {11, 12, 13, 0, 0, 0, 0}, graded, 11, 0, {11, 12, 13, 0, 0, 0, 0}, false},
        {"hit behind moves to the front", {11, 12, 13, 14, 15, 0, 0}, graded, 14, 0, {14, 11, 12, 13, 15, 0, 0}, false},
        {"hit in the last slot", full, graded, 17, 0, {17, 11, 12, 13, 14, 15, 16}, false},
        {"miss takes the first empty slot", {11, 12, 13, 0, 0, 0, 0}, graded, 20, 0, {20, 11, 12, 13, 0, 0, 0}, true},
        {"miss in an empty bucket", {0, 0, 0, 0, 0, 0, 0}, graded, 20, 0, {20, 0, 0, 0, 0, 0, 0}, true},
        {"check 0 is stored as 1", {0, 0, 0, 0, 0, 0, 0}, graded, 0, 0, {1, 0, 0, 0, 0, 0, 0}, true},
        {"check 0 finds check 1", {12, 1, 0, 0, 0, 0, 0}, graded, 0, 0, {1, 12, 0, 0, 0, 0, 0}, false},
        {"the search stops at an empty slot", {11, 0, 13, 0, 0, 0, 0}, graded, 13, 0, {13, 11, 13, 0, 0, 0, 0}, true},
        {"full: lowest rank of slots 2..6", full, graded, 20, 1, {20, 11, 12, 14, 15, 16, 17}, true},
        {"full: lowest rank of slots 3..6", full, graded, 20, 0, {20, 11, 12, 13, 14, 16, 17}, true},
        {"full: lowest rank of slots 4..6", full, graded, 20, 6, {20, 11, 12, 13, 14, 16, 17}, true},
        {"full: lowest rank of slots 5..6", full, graded, 20, 4, {20, 11, 12, 13, 14, 15, 17}, true},
        {"full: slot 6 alone", full, graded, 20, 58, {20, 11, 12, 13, 14, 15, 16}, true},
        {"full: a tie keeps the later slot", full, even, 20, 1, {20, 11, 12, 13, 14, 15, 16}, true},
    };
    for (const Case& c : cases) {
        std::uint8_t bucket[7 * 4];
        for (int i = 0; i < 7; ++i) {
            std::memcpy(bucket + 4 * i, &c.checks[i], 2);
            bucket[4 * i + 2] = c.ranks[i];
            // The payload is derived from the check, 114 for check 14, so a slot whose bytes were
            // not moved together shows up below.
            bucket[4 * i + 3] = static_cast<std::uint8_t>(100 + c.checks[i]); // follows its check
        }
        RandomGenerator random;
        random.seed = c.seed;
        std::uint8_t* slot = findBucketSlot<4>(bucket, c.check, random, [](const std::uint8_t* s) { return s[2]; });
        // Found or claimed, the slot ends up in front, so the result is the start of the bucket.
        EXPECT_EQ(slot, bucket) << c.name;
        for (int i = 0; i < 7; ++i) {
            std::uint16_t check;
            std::memcpy(&check, bucket + 4 * i, 2);
            EXPECT_EQ(check, c.after[i]) << c.name << " slot " << i;
            // A claimed slot must not inherit the rank or payload of the one it replaced.
            if (i == 0 && c.claimed) {
                EXPECT_EQ(bucket[2], 0) << c.name;
                EXPECT_EQ(bucket[3], 0) << c.name;
            } else if (check != 0) {
                EXPECT_EQ(bucket[4 * i + 3], 100 + check) << c.name << " slot " << i;
            }
        }
    }

    // In the context maps' table, hashes that differ only below the check
    // bits collide: they share a slot, and one that differs in the check
    // gets its own.
    MemoryTracker tracker;
    SlotTable table;
    table.create(64 * 1024, &tracker);
    RandomGenerator random;
    const std::uint64_t hash = 0x123456789ABCDEF0ull;
    const std::uint32_t bucketIndex = table.bucketOf(hash);
    std::uint8_t* first = table.findSlot(bucketIndex, SlotTable::checkOf(hash, table.bits()), random);
    first[0] = 42;
    EXPECT_EQ(table.bucketOf(hash ^ 0xFFFF), bucketIndex);
    std::uint8_t* same = table.findSlot(bucketIndex, SlotTable::checkOf(hash ^ 0xFFFF, table.bits()), random);
    EXPECT_EQ(same, first);
    EXPECT_EQ(same[0], 42);
    // Bit 40 belongs to the check but not to the bucket index, so this hash competes in the same
    // bucket under another check.
    const std::uint64_t other = hash ^ (std::uint64_t{1} << 40);
    EXPECT_EQ(table.bucketOf(other), bucketIndex);
    std::uint8_t* own = table.findSlot(bucketIndex, SlotTable::checkOf(other, table.bits()), random);
    EXPECT_EQ(own[0], 0);
    // Looked up again instead of read through first, because a search can move slots within the
    // bucket.
    EXPECT_EQ(table.findSlot(bucketIndex, SlotTable::checkOf(hash, table.bits()), random)[0], 42);
}

TEST(PaqMaps, DirectAndHashedMapsStartAtOneHalf)
{
    // Records each input as the mixer receives it, so the maps can be judged without the mixer's
    // weights.
    struct Inputs : MixerProbe {
        std::vector<int> values;
        void onModel(const char*) override {}
        void onInput(int value) override { values.push_back(value); }
        void onSelection(int, int) override {}
    } inputs;
    CoderState state;
    state.simdLevel = 1;
    MixerFactory factory(state);
    auto m = factory.createMixer(6, 1, 1, 0);
    m->setProbe(&inputs);
    HashedProbabilityMap hashed(state, 1, 10, 64);
    hashed.set(0x123456789ABCDEFull);
    EXPECT_THROW(hashed.set(1), IntentionalException); // more contexts than it holds
    hashed.mix(*m);
    DirectCountMap counts(state, 4, 1, 64);
    counts.set(3);
    counts.mix(*m);
    m->setContext(0, 1);
    m->p();
    state.update(1, 1u << 30, false);
    // The two maps together fill the mixer's six inputs. An input of 0 stands for one half, so
    // maps without statistics pull the mixer neither way.
    EXPECT_EQ(inputs.values, std::vector<int>(6, 0));
}

TEST(PaqMtfList, WalksInMoveToFrontOrder)
{
    MemoryTracker tracker;
    // The list starts as 0, 1, 2, 3. Moving 2 to the front keeps the others in order, first
    // restarts the walk, and next returns -1 at the end and again after it.
    MtfList list(4, &tracker);
    EXPECT_EQ(list.first(), 0);
    list.moveToFront(2);
    std::vector<int> walk{list.first()};
    for (int i = list.next(); i >= 0; i = list.next()) walk.push_back(i);
    EXPECT_EQ(walk, (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(list.next(), -1);
}

}  // namespace
}  // namespace dova
