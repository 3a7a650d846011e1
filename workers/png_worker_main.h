#pragma once

#include "workers/child_process.h"

#include <cstdint>

namespace dova {

// The PNG worker child's main: argv[1] is "--png-worker", argv[2] and
// argv[3] the request and reply pipe handles in hexadecimal. Ends the
// process with the exit code (returns it only with too few arguments).
int pngWorkerMain(int argc, wchar_t** argv);

// For programs with a narrow main that rebuild PNG files (tests,
// benchmarks): runs pngWorkerMain when argv[1] is "--png-worker" and
// returns -1 otherwise.
int pngWorkerMainIfAsked(int argc, char** argv);

// Reads one request from the request pipe and writes the replies: 0, or 2-6.
std::uint32_t servePngRequest(PipeHandle request, PipeHandle reply);

} // namespace dova
