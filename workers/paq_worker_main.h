#pragma once

namespace dova {

// The PAQ worker child's main: argv[1] is "--paq-worker", argv[2] and
// argv[3] the request and reply pipe handles in hexadecimal. Returns the
// process exit code.
int paqWorkerMain(int argc, wchar_t** argv);

} // namespace dova
