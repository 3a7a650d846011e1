/*
 * Queries CPUID for instruction set support. Each check reads leaf 1 and then leaf 7, and an
 * unavailable leaf counts as no support.
 */
#include "util/cpu_features.h"

#include <cpuid.h>

namespace dova {

bool processorHasShaInstructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    // Leaf 7, subleaf 0 reports the SHA extensions in EBX bit 29.
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

bool processorHasAvx2()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    const bool osSavesYmm = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0;
    if (!osSavesYmm) {
        return false;
    }
    // XCR0 bits 1 and 2: the SSE and AVX register state are enabled.
    unsigned xcr0Low = 0, xcr0High = 0;
    // xgetbv faults unless the system has enabled OSXSAVE, so the test above must come first.
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) {
        return false;
    }
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        return false;
    }
    return (ebx & bit_AVX2) != 0;
}

} // namespace dova
