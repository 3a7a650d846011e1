#pragma once

#include "paq/paq_request.h"
#include "workers/child_process.h"

#include <cstdint>

namespace dova {

// What the child sends instead of a sound reply when RKFL_PAQ_TEST_OUTPUT
// asks (the launcher's tests): half the reply, one byte too many, or the
// whole reply with exit code 5.
enum class PaqTestOutput : std::uint8_t { None, Short, Long, WrongCode };
// Only "short", "long" and "rc" count, compared exactly.
PaqTestOutput paqTestOutputOf(const char* value);

// Reads one request and writes its reply: the exit code (0, 5, 10-16, 20 for
// the coder's fatal errors and other exceptions, 21 when the allocator
// fails). Nothing is written unless the request was coded.
std::uint32_t servePaqRequestWith(PipeRead read, PipeWrite write, void* context, PaqTestOutput testOutput,
                                  const PaqRequestOptions& options = {});
std::uint32_t servePaqRequest(PipeHandle request, PipeHandle reply, PaqTestOutput testOutput,
                              const PaqRequestOptions& options = {});

// The PAQ worker child's main: argv[1] is "--paq-worker", argv[2] and
// argv[3] the request and reply pipe handles in hexadecimal. Returns 2 with
// too few arguments and 10 for a handle that is not hexadecimal or below 3
// (the standard streams), both before any read; otherwise ends the process
// with the exit code.
int paqWorkerMain(int argc, wchar_t** argv);
// The same with the coder's test hooks (test programs only).
int paqWorkerMainWith(int argc, wchar_t** argv, const PaqRequestOptions& options);

// For programs with a narrow main that can pack or unpack with Best (tests,
// benchmarks, tools): runs the PNG or PAQ worker main when argv[1] is
// "--png-worker" or "--paq-worker", and returns -1 otherwise.
int workerMainIfAsked(int argc, char** argv);

} // namespace dova
