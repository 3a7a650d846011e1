#pragma once

#include <cstdint>

namespace dova {

// The integer arithmetic a Mixer rests on. dot: the sum over input pairs of
// (x[2i] w[2i] + x[2i+1] w[2i+1]) >> 8, each pair sum a wrapping 32-bit value
// shifted before the wrapping 32-bit add. train: w[i] += rounded high half of
// saturated 2 x[i] times step, saturating. count is a multiple of 8.
class MixerKernels {
public:
    virtual ~MixerKernels() = default;
    virtual std::int32_t dot(const std::int16_t* x, const std::int16_t* w, std::uint64_t count) const = 0;
    virtual void dot2(const std::int16_t* x, const std::int16_t* w1, const std::int16_t* w2, std::uint64_t count,
                      std::int32_t& sum1, std::int32_t& sum2) const = 0;
    virtual void train(const std::int16_t* x, std::int16_t* w, std::uint64_t count, int step) const = 0;
};

// The SSE2 kernels, the baseline every x86-64 processor runs.
const MixerKernels& sse2MixerKernels();
// The same results from AVX2 instructions; only for processors that have
// them (processorHasAvx2).
const MixerKernels& avx2MixerKernels();
// What new mixers take: AVX2 where the processor has it, else SSE2. Both give
// the same bits, so coded data do not depend on the processor.
const MixerKernels& chosenMixerKernels();
// Test seam: true keeps new mixers on the SSE2 kernels. Returns the previous
// setting (for ScopedOverride).
bool setWideMixerKernelsDisabled(bool disabled);
// The same arithmetic written out one element at a time (explicit wrap and
// saturation): the reference the vector kernels are tested against.
const MixerKernels& scalarMixerKernels();

}  // namespace dova
