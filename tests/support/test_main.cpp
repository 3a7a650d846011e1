// The main of every test program. A test program is also its own worker
// child: started with "--png-worker" it serves one PNG request, and with
// "--test-child" it behaves as the launcher tests ask.
#include "support/test_child.h"
#include "workers/child_process.h"
#include "workers/png_worker_main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dova;

std::vector<std::wstring> widen(int argc, char** argv)
{
    std::vector<std::wstring> out;
    for (int k = 0; k < argc; ++k) {
        std::string text = argv[k];
        out.emplace_back(text.begin(), text.end());  // switches and hexadecimal handles: ASCII
    }
    return out;
}

std::uint32_t u32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t serveTestChild(PipeHandle request, PipeHandle reply)
{
    std::uint8_t command[8];
    if (!readPipeFully(request, command, sizeof command))
        return 2;
    const std::uint32_t argument = u32(command + 4);
    switch (u32(command)) {
    case testchild::kSleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(argument));
        return 0;
    case testchild::kExit:
        return argument;
    case testchild::kFlood: {
        std::vector<std::uint8_t> piece(1 << 20, 0x5A);
        for (std::uint32_t k = 0; k < argument; ++k) {
            if (!writePipeFully(reply, piece.data(), piece.size()))
                return 6;
        }
        return 0;
    }
    case testchild::kExhaustMemory: {
        std::vector<std::vector<std::uint8_t>> held;
        for (;;) {
            held.emplace_back(std::size_t{16} << 20, 1);  // touched, so it counts
        }
    }
    case testchild::kEcho: {
        std::vector<std::uint8_t> bytes(argument);
        if (!readPipeFully(request, bytes.data(), bytes.size()) || !writePipeFully(reply, bytes.data(), bytes.size()))
            return 6;
        return 0;
    }
    default:
        return 2;
    }
}

int testChildMain(const std::vector<std::wstring>& args)
{
    silenceWorkerChild();
    PipeHandle request = 0;
    PipeHandle reply = 0;
    if (args.size() < 4 || !parsePipeHandle(args[2].c_str(), request) || !parsePipeHandle(args[3].c_str(), reply))
        return 2;
    std::uint32_t code = 0;
    try {
        code = serveTestChild(request, reply);
    } catch (const std::bad_alloc&) {
        code = kChildExitOutOfMemory;
    } catch (...) {
        code = 7;
    }
    closePipe(reply);
    endWorkerChild(code);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--png-worker") == 0 || std::strcmp(argv[1], "--test-child") == 0)) {
        std::vector<std::wstring> args = widen(argc, argv);
        if (args[1] == L"--test-child")
            return testChildMain(args);
        std::vector<wchar_t*> pointers;
        for (std::wstring& arg : args)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        return pngWorkerMain(argc, pointers.data());
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
