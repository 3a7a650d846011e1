#pragma once

namespace dova {

// The PNG worker child's main: argv[1] is "--png-worker", argv[2] and
// argv[3] the request and reply pipe handles in hexadecimal. Returns the
// process exit code.
int pngWorkerMain(int argc, wchar_t** argv);

} // namespace dova
