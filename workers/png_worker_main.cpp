/*
 * Serves one PNG request over two pipes in the child. pngWorkerMain parses the handles, serves the
 * request and ends the process with the resulting code; pngWorkerMainIfAsked lets a narrow main
 * enter it.
 */
#include "workers/png_worker_main.h"

#include "workers/png_worker_protocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <new>

namespace dova {

std::uint32_t servePngRequest(PipeHandle request, PipeHandle reply)
{
    WorkerPipes pipes{request, reply};
    return servePngRequestWith(readWorkerRequest, writeWorkerReply, &pipes);
}

int pngWorkerMain(int argc, wchar_t** argv)
{
    silenceWorkerChild();
    if (argc < 4)
        return 2;
    PipeHandle request = 0;
    PipeHandle reply = 0;
    if (!parsePipeHandle(argv[2], request) || !parsePipeHandle(argv[3], reply))
        return 2;
    std::uint32_t code = 0;
    try {
        code = servePngRequest(request, reply);
    } catch (const std::bad_alloc&) {
        code = kChildExitOutOfMemory;
    } catch (...) {
        // servePngRequestWith returns 0 or 2 to 6, so 7 marks an exception other than a failed
        // allocation.
        code = 7;
    }
    closePipe(reply);
    std::fflush(stdout);
    endWorkerChild(code);
}

int pngWorkerMainIfAsked(int argc, char** argv)
{
    // -1 means that no PNG worker was asked for.
    if (argc < 2 || std::strcmp(argv[1], "--png-worker") != 0)
        return -1;
    WideArguments arguments(argc, argv);
    return pngWorkerMain(arguments.count(), arguments.argv());
}

} // namespace dova
