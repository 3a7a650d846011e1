#pragma once

// What the processor reports it can do, asked at run time: the build itself
// targets the x86-64 baseline, so faster paths are taken only where these say so.
namespace dova {

// The SHA extensions (SHA-256 rounds and message schedule), with the SSSE3
// and SSE4.1 instructions that code using them needs too.
bool processorHasShaInstructions();

// AVX2 with the operating system saving the 256-bit registers (without that
// the instructions fault even when the processor has them).
bool processorHasAvx2();

} // namespace dova
