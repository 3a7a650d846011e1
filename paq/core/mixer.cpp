/*
 * Predicts one bit at a time with three stacked layers of weighted sums, then corrects the weights
 * once the bit is known. Inputs and selections are gathered first; p() then runs the layers in
 * turn and leaves in each its inputs, chosen weight sets and outputs. update() trains from exactly
 * those leftovers and clears the counters, so it has to run between one p() and the next bit's
 * first input. Layers 1 and 2 share the selection list, so one setContext() call picks a set in
 * both.
 */
#include "paq/core/mixer.h"

#include "paq/core/coder_tables.h"
#include "paq/core/huge_pages.h"
#include "paq/core/prefetch.h"

#include <cstring>

namespace dova {
namespace {

// Rounds up to a multiple of 8, the kernels' group size: 9 gives 16, 16 stays 16.
std::uint64_t pad8(std::uint64_t x) { return (x + 7) & ~std::uint64_t{7}; }

}  // namespace

Mixer::Mixer(CoderState& state, std::uint64_t inputs, std::uint32_t weightSets, std::uint32_t selections,
             std::uint32_t extraInputs, const MixerKernels& kernels)
    : state_(state), kernels_(kernels), n_(inputs), extra_(extraInputs)
{
    contexts_.totalSets = weightSets;
    contexts_.selectionsPerBit = selections;
    contexts_.selected.create(selections, &state.tracker);
    finalContexts_.totalSets = 1;
    finalContexts_.selectionsPerBit = 1;
    finalContexts_.selected.create(1, &state.tracker);
    setupLayer(layer1_, &contexts_, pad8(inputs), 56, 0x17FFFF, 128, selections);
    setupLayer(layer2_, &contexts_, pad8(selections + extraInputs), 56, 0x7FFFF, 4096, selections);
    setupLayer(layer3_, &finalContexts_, pad8(2 * selections + extraInputs), 6, 0x3FFFF, 8192, 1);
    // Layer 3: 8192 for the layer-2 outputs and the extras, 0 for the differences.
    std::int16_t* w = weightSet(layer3_, 0);
    // Asking weightSet() for the pointer has already filled set 0 and marked it ready, so a later
    // first use does not overwrite these zeros.
    for (std::uint32_t i = selections; i < 2 * selections; ++i) w[i] = 0;
}

void Mixer::setupLayer(MixerLayer& layer, MixerContextSet* contexts, std::uint64_t inputs, int threshold, int rateFloor,
                       std::int16_t initialWeight, std::uint32_t outputs)
{
    layer.contexts = contexts;
    layer.paddedInputs = inputs;
    layer.activeInputs = inputs;
    layer.errorThreshold = threshold;
    layer.rateFloor = rateFloor;
    layer.initialWeight = initialWeight;
    layer.inputs.create(inputs, &state_.tracker);
    layer.weights.create(inputs * contexts->totalSets, &state_.tracker);
    adviseHugePages(layer.weights.data(), layer.weights.size() * sizeof(std::int16_t));
    layer.ready.create((std::uint64_t{contexts->totalSets} + 63) / 64, &state_.tracker);
    layer.selectedWeights.create(outputs, &state_.tracker);
    layer.squashed.create(outputs, &state_.tracker);
    layer.raw.create(outputs, &state_.tracker);
    for (std::uint32_t i = 0; i < outputs; ++i) layer.squashed[i] = 2048;
}

std::int16_t* Mixer::weightSet(MixerLayer& layer, std::uint32_t set)
{
    std::int16_t* w = layer.weights.data() + std::uint64_t{set} * layer.paddedInputs;
    // Set 70, say, has its flag in word 1 at bit 6.
    std::uint64_t& flags = layer.ready[set >> 6];
    const std::uint64_t flag = std::uint64_t{1} << (set & 63);
    if (!(flags & flag)) {
        for (std::uint64_t i = 0; i < layer.paddedInputs; ++i) w[i] = layer.initialWeight;
        flags |= flag;
    }
    return w;
}

void Mixer::setContext(int context, int range)
{
    if (probe_) probe_->onSelection(context, range);
    // The sum is taken in 64 bits so that a large range cannot wrap past the check.
    if (contexts_.made >= contexts_.selectionsPerBit || context < 0 || context >= range ||
        std::uint64_t{contexts_.offset} + static_cast<std::uint32_t>(range) > contexts_.totalSets)
        fatalError("Mixer selection out of range.");
    // Each selection owns the block of sets after the previous one's. With ranges 256 and 100,
    // contexts 5 and 3 give sets 5 and 259. The ranges must therefore come in the same order for
    // each bit, or a set would change its meaning.
    const std::uint32_t set = contexts_.offset + static_cast<std::uint32_t>(context);
    contexts_.selected[contexts_.made++] = set;
    contexts_.offset += static_cast<std::uint32_t>(range);
    // The weight sets are read when the last model has added its inputs; the
    // loads start now. The last bit's input count is a fair guess of the part
    // the kernels will read.
    prefetchRange(layer1_.weights.data() + std::uint64_t{set} * layer1_.paddedInputs, layer1_.activeInputs * 2);
    prefetchLine(layer2_.weights.data() + std::uint64_t{set} * layer2_.paddedInputs);
}

// Scales are 16-bit fractions, 65536 standing for 1. They start at 0, and until they are set each
// output is 0 as well.
void Mixer::setScales(int l1, int l2, int l3)
{
    layer1_.scale = l1;
    layer2_.scale = l2;
    layer3_.scale = l3;
}

void Mixer::setMinRates(int l1, int l2, int l3)
{
    // train() drops 18 bits in all from the rate, so a floor of n ends in a step of about n times
    // the error; 6 gives 0x17FFFF, the constructor's value for layer 1.
    layer1_.rateFloor = (l1 << 18) - 1;
    layer2_.rateFloor = (l2 << 18) - 1;
    layer3_.rateFloor = (l3 << 18) - 1;
}

void Mixer::forward(MixerLayer& layer, std::uint64_t selections)
{
    const std::int16_t* x = layer.inputs.data();
    const std::uint64_t count = layer.activeInputs;
    auto finish = [&](std::uint64_t j, std::int32_t dot) {
        std::int64_t v = (static_cast<std::int64_t>(dot) * layer.scale) >> 16;
        // The bounds leave room for p() to subtract two such outputs: the difference is at most
        // 8190 in size, well within 16 bits.
        if (v < -4095) v = -4095;
        if (v > 4095) v = 4095;
        layer.raw[j] = static_cast<std::int16_t>(v);
        layer.squashed[j] = static_cast<std::uint16_t>(squash(static_cast<int>(v)));
    };
    std::int16_t** w = layer.selectedWeights.data();
    for (std::uint64_t j = 0; j < selections; ++j) w[j] = weightSet(layer, layer.contexts->selected[j]);
    std::uint64_t j = 0;
    // Selections go in pairs, so one pass over the inputs serves two sets; of 5, the last is done
    // alone.
    for (; j + 1 < selections; j += 2) {
        std::int32_t s1, s2;
        kernels_.dot2(x, w[j], w[j + 1], count, s1, s2);
        finish(j, s1);
        finish(j + 1, s2);
    }
    if (j < selections) finish(j, kernels_.dot(x, w[j], count));
}

int Mixer::p()
{
    state_.updateList.subscribe(this);
    // Inputs not given this bit count as 0.
    layer1_.activeInputs = pad8(added_);
    // The buffer may still hold an earlier bit's values. With 13 inputs added, entries 13 to 15
    // are cleared and the kernels read 16.
    if (added_ < layer1_.activeInputs)
        std::memset(layer1_.inputs.data() + added_, 0, static_cast<std::size_t>((layer1_.activeInputs - added_) * 2));
    const std::uint64_t s = contexts_.selectionsPerBit;
    const std::uint64_t made = contexts_.made;
    forward(layer1_, made);

    // Layer 2 reads the outputs of the selections made, the rest of its
    // group of 8 zeroed; zeros beyond it would add nothing and train nothing.
    // Extra inputs sit past the s outputs, so with them the whole row counts.
    std::int16_t* in2 = layer2_.inputs.data();
    layer2_.activeInputs = extra_ == 0 ? pad8(made) : layer2_.paddedInputs;
    for (std::uint64_t j = 0; j < made; ++j) in2[j] = layer1_.raw[j];
    std::memset(in2 + made, 0, static_cast<std::size_t>((layer2_.activeInputs - made) * 2));
    forward(layer2_, made);

    // Layer 3: the layer-2 outputs at 0, the differences at s, 0 for the
    // selections not made.
    std::int16_t* in3 = layer3_.inputs.data();
    for (std::uint64_t j = 0; j < made; ++j) {
        in3[j] = layer2_.raw[j];
        in3[s + j] = static_cast<std::int16_t>(layer1_.raw[j] - layer2_.raw[j]);
    }
    if (made < s) {
        // Both blocks keep their full width s, so an output meets the same layer-3 weight however
        // many selections were made.
        std::memset(in3 + made, 0, static_cast<std::size_t>((s - made) * 2));
        std::memset(in3 + s + made, 0, static_cast<std::size_t>((s - made) * 2));
    }
    finalContexts_.selected[0] = 0;
    finalContexts_.made = 1;
    forward(layer3_, 1);
    return layer3_.squashed[0];
}

void Mixer::train(MixerLayer& layer, std::uint64_t selections)
{
    const int target = state_.y << 12;
    for (std::uint64_t j = 0; j < selections; ++j) {
        int err = target - layer.squashed[j];
        // Small errors leave the weights alone: with a threshold of 56, an error of 57 trains and
        // 56 does not.
        if (err < -layer.errorThreshold || err > layer.errorThreshold) {
            // At the starting rate 0x1FFFFF an error of 1000 gives 7999. Even an error of 4096
            // keeps the product below 2^31 and the step within the 16 bits the kernels use.
            int step = ((layer.rate >> 2) * err) >> 16;
            kernels_.train(layer.inputs.data(), layer.selectedWeights[j], layer.activeInputs, step);
        }
    }
    // Falls once per update whether or not a set was trained; from the start to the constructor's
    // floor for layer 1 takes 524288 bits.
    if (layer.rate > layer.rateFloor) --layer.rate;
}

void Mixer::update()
{
    const std::uint64_t made = contexts_.made;
    train(layer1_, made);
    train(layer2_, made);
    train(layer3_, 1);
    added_ = 0;
    extraAdded_ = 0;
    contexts_.made = 0;
    contexts_.offset = 0;
    finalContexts_.made = 0;
    finalContexts_.offset = 0;
}

std::unique_ptr<Mixer> MixerFactory::createMixer(std::uint64_t inputs, std::uint32_t weightSets, std::uint32_t selections,
                                                 std::uint32_t extraInputs) const
{
    // Levels 1 to 3 are the SSE2 arithmetic; the AVX2 kernels give the same
    // bits faster where the processor has them. The plain and AVX-512 classes
    // belong to levels this program never sets.
    if (state_.simdLevel < 1 || state_.simdLevel > 3) fatalError("Mixer kernels of this SIMD level are not built.");
    return std::make_unique<Mixer>(state_, inputs, weightSets, selections, extraInputs, chosenMixerKernels());
}

}  // namespace dova
