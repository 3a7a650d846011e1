/*
 * Drives the context maps, the order-N model and the long match model bit by bit and checks the
 * number, values and ranges of what they hand to the mixer. A Recorder set as the mixer's probe
 * collects the inputs and selections. Each bit runs as mix, then finish, which updates the shared
 * CoderState and empties the Recorder, so checks on a bit's inputs have to come between the two.
 */
#include "paq/core/context_maps.h"
#include "paq/long_match_model.h"
#include "paq/order_n_model.h"

#include <gtest/gtest.h>

#include <set>

namespace dova {
namespace {

// Collects a mixer's inputs and selections bit by bit.
struct Recorder : MixerProbe {
    std::vector<int> inputs;
    std::vector<std::pair<int, int>> selections;
    void onModel(const char*) override {}
    void onInput(int value) override { inputs.push_back(value); }
    void onSelection(int context, int range) override { selections.push_back({context, range}); }
    void clear()
    {
        inputs.clear();
        selections.clear();
    }
};

struct Bench {
    CoderState state;
    MixerFactory factory{state};
    std::unique_ptr<Mixer> mixer;
    Recorder recorder;
    explicit Bench(std::uint64_t inputs, std::uint32_t sets = 4096, std::uint32_t selections = 8)
    {
        state.simdLevel = 1;
        state.init(1, 0);
        state.reset();
        // The mixer reports to this object's recorder by address, so a Bench must stay where it
        // was built.
        mixer = factory.createMixer(inputs, sets, selections, 0);
        mixer->setProbe(&recorder);
    }
    // Ends the bit: a probability from the mixer, then the state update.
    void finish(int bit)
    {
        // When the code under test chose no mixer context, one of range 1 is set here; a model
        // that made its own selections keeps them.
        if (recorder.selections.empty()) mixer->setContext(0, 1);
        mixer->p();
        state.update(bit, 1u << 30, false);
        recorder.clear();
    }
};

TEST(PaqContextMaps, SkippedAndFreshContextsAddZeros)
{
    Bench b(64);
    RunHistoryContextMap map(b.state, 1 << 16, 3, 64);
    map.skip(3);
    map.skip(0);
    map.set(3, 0x1234567890ABCDEFull);
    map.mix(*b.mixer);
    // 7 inputs for a skipped context with flags 3, 4 with flags 0, and a
    // context seen for the first time gives zeros for its histories.
    ASSERT_EQ(b.recorder.inputs.size(), 7u + 4u + 7u);
    for (int v : b.recorder.inputs) EXPECT_EQ(v, 0);
    EXPECT_EQ(map.activeCount(), 0u);
    b.finish(1);
    // The map was built for 3 contexts and the loop alone asks for four, so it throws however many
    // were counted before it.
    EXPECT_THROW(
        {
            for (int i = 0; i < 4; ++i) map.skip(0);
        },
        IntentionalException);
}

TEST(PaqContextMaps, AContextLearnsItsByte)
{
    Bench b(64);
    RunHistoryContextMap map(b.state, 1 << 16, 1, 64);
    const int byte = 0x6B;
    int lastFirstInput = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 7; i >= 0; --i) {
            // The context is chosen once per byte and serves all eight bits. It is 42 in each
            // round, so by the last one 19 earlier bytes have taught it.
            if (b.state.bitPosition == 0) map.set(3, 42);
            map.mix(*b.mixer);
            if (i == 7) lastFirstInput = b.recorder.inputs[1]; // first bit-history input
            b.finish((byte >> i) & 1);
        }
    }
    // Bit 7 of 0x6B is 0: the map predicts it with a clear negative input.
    EXPECT_LT(lastFirstInput, -100);
    EXPECT_EQ(map.activeCount(), 1u);
}

TEST(PaqContextMaps, ContextMapGivesFiveInputsPerContext)
{
    Bench b(64);
    ContextMap map(b.state, 1 << 16, 2);
    for (int i = 0; i < 64; ++i) {
        if (b.state.bitPosition == 0) {
            map.set(1);
            map.set(2);
        }
        map.mix(*b.mixer);
        ASSERT_EQ(b.recorder.inputs.size(), 10u);
        b.finish(i & 1);
    }
}

TEST(PaqOrderN, HashesConfidenceAndSelections)
{
    Bench b(80, 64 + 4096, 8);
    OrderNModel model(b.state, 1 << 20);
    b.state.blockType = 0;
    std::uint64_t firstHashes[15] = {};
    for (int byteIndex = 0; byteIndex < 300; ++byteIndex) {
        // The text has 14 characters, so the index never reaches the terminator. After 150 equal
        // bytes it brings in changing contexts.
        int byte = byteIndex < 150 ? 0x41 : "context mixing"[byteIndex % 14];
        for (int i = 7; i >= 0; --i) {
            model.mix(*b.mixer);
            model.setMixerContexts(*b.mixer);
            ASSERT_EQ(b.recorder.inputs.size(), 71u);
            ASSERT_EQ(b.recorder.selections.size(), 7u);
            // The seven ranges add up to 3904, within the 64 + 4096 sets this Bench gives its
            // mixer.
            const int ranges[7] = {64, 1024, 256, 512, 256, 256, 1536};
            for (int s = 0; s < 7; ++s) {
                EXPECT_EQ(b.recorder.selections[s].second, ranges[s]);
                EXPECT_LT(b.recorder.selections[s].first, ranges[s]);
            }
            EXPECT_LE(b.state.orderConfidence, 7);
            // At the first bit of the second byte the model has read exactly one byte.
            if (byteIndex == 1 && i == 7) std::copy(b.state.orderHashes, b.state.orderHashes + 15, firstHashes);
            b.finish((byte >> i) & 1);
        }
    }
    // After one byte of equal bytes the fourteen hashes differ pairwise.
    std::set<std::uint64_t> distinct(firstHashes + 1, firstHashes + 15);
    EXPECT_EQ(distinct.size(), 14u);
    EXPECT_EQ(firstHashes[0], 0u);
}

TEST(PaqOrderN, SaltOfTheBlockType)
{
    std::uint64_t order1[3];
    const int types[3] = {0, 20, 6};
    for (int t = 0; t < 3; ++t) {
        Bench b(80, 4096, 8);
        OrderNModel model(b.state, 1 << 20);
        b.state.blockType = types[t];
        b.state.c1 = 0x33;
        model.updateHashes();
        order1[t] = b.state.orderHashes[1];
    }
    EXPECT_EQ(order1[0], order1[1]); // text and generic hash alike
    EXPECT_NE(order1[0], order1[2]);
    // 0x33 is 51, so the factor is 30 * 51 + 0 + 1 = 1531; the product wraps modulo 2^64.
    EXPECT_EQ(order1[0], (30u * 0x33 + 0 + 1) * 0x9E3779B97F4A7C15ull);
}

TEST(PaqLongMatch, NoCandidateThenARepeat)
{
    Bench b(96, 4096, 8);
    OrderNModel orderN(b.state, 1 << 20);
    LongMatchModel match(b.state, 1 << 10, 1 << 16);
    b.state.blockType = 0;
    const std::string text = "a long match model repeats what came before; ";
    int states[4] = {};
    for (int round = 0; round < 3; ++round) {
        for (char ch : text) {
            for (int i = 7; i >= 0; --i) {
                orderN.mix(*b.mixer);
                // Drops the inputs of the order-N model, so that the 24 counted below are those of
                // the match model alone.
                b.recorder.clear();
                match.mix(*b.mixer);
                ASSERT_EQ(b.recorder.inputs.size(), 24u);
                ASSERT_EQ(b.recorder.selections.size(), 1u);
                EXPECT_EQ(b.recorder.selections[0].second, 20);
                if (round == 0 && b.state.history.pos < 8) {
                    // Nothing to follow yet: zero length and map inputs.
                    for (int k = 0; k < 8; ++k) EXPECT_EQ(b.recorder.inputs[k], 0);
                    // 256 lies outside the byte range and means that no byte is expected.
                    EXPECT_EQ(b.state.expectedByte, 256);
                    EXPECT_EQ(b.state.matchState, 0);
                }
                states[b.state.matchState]++;
                // The text has 45 bytes and has gone by twice, so this round starts at position 90
                // with a match already being followed, and each bit must see the right byte
                // expected.
                if (round == 2) {
                    EXPECT_EQ(b.state.matchState, 3);
                    EXPECT_EQ(b.state.expectedByte, static_cast<std::uint8_t>(ch));
                }
                b.finish((ch >> i) & 1);
            }
        }
    }
    EXPECT_GT(states[3], 0);
}

}  // namespace
}  // namespace dova
