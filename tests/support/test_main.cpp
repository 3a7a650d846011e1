// The main of every test program. A test program is also its own worker
// child: started with "--png-worker" it serves one PNG request (or
// misbehaves as DOVA_TEST_PNG_WORKER asks), with "--paq-worker" one PAQ
// request (or misbehaves as DOVA_TEST_PAQ_WORKER asks), and with
// "--test-child" it behaves as the launcher tests ask.
#include "support/paq_misbehaviour.h"
#include "support/process_watch.h"
#include "support/test_child.h"
#include "util/byte_order.h"
#include "util/bytes.h"
#include "workers/child_process.h"
#include "workers/paq_worker_main.h"
#include "workers/paq_launcher.h"
#include "workers/paq_worker_protocol.h"
#include "workers/png_worker_main.h"
#include "workers/png_worker_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dova;

// The request and reply ends a test program's child finds on its command
// line after its switch.
bool childPipes(int argc, char** argv, PipeHandle& request, PipeHandle& reply)
{
    WideArguments arguments(argc, argv);
    return argc >= 4 && parsePipeHandle(arguments.argv()[2], request) && parsePipeHandle(arguments.argv()[3], reply);
}

// Hands the id of a kHang child on to its own parent as soon as the child
// reports it, with the own id in front.
class ReportingSink : public ChildSink {
public:
    explicit ReportingSink(PipeHandle reply) : reply_(reply) {}
    bool write(const std::uint8_t* data, std::size_t length) override
    {
        const std::size_t before = childId_.size();
        childId_.insert(childId_.end(), data, data + length);
        if (before >= 4 || childId_.size() < 4)
            return true;
        Bytes ids;
        appendU32(ids, testsupport::currentProcessId());
        ids.insert(ids.end(), childId_.begin(), childId_.begin() + 4);
        return writePipeFully(reply_, ids.data(), ids.size());
    }

private:
    PipeHandle reply_;
    Bytes childId_;
};

std::uint32_t serveTestChild(PipeHandle request, PipeHandle reply)
{
    std::uint8_t command[8];
    if (!readPipeFully(request, command, sizeof command))
        return 2;
    const std::uint32_t argument = loadLittleEndian32(command + 4);
    switch (loadLittleEndian32(command)) {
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
    case testchild::kConsole:
        return testchild::hasConsoleOrTerminal() ? 1 : 0;
    case testchild::kEcho: {
        std::vector<std::uint8_t> bytes(argument);
        if (!readPipeFully(request, bytes.data(), bytes.size()) || !writePipeFully(reply, bytes.data(), bytes.size()))
            return 6;
        return 0;
    }
    case testchild::kHang: {
        Bytes id;
        appendU32(id, testsupport::currentProcessId());
        if (!writePipeFully(reply, id.data(), id.size()))
            return 6;
        std::this_thread::sleep_for(std::chrono::milliseconds(argument));
        return 0;
    }
    case testchild::kParentOfHang: {
        const Bytes request = testchild::command(testchild::kHang, argument);
        ChildLaunch launch;
        launch.workerSwitch = testchild::kSwitch;
        launch.request = {{request.data(), request.size()}};
        launch.estimatedSeconds = argument / 1000.0;
        launch.memoryLimit = 1ull << 30;
        ReportingSink sink(reply);
        return runWorkerChild(launch, sink) == ChildResult::Ok ? 0 : 6;
    }
    default:
        return 2;
    }
}

// A PNG worker that misbehaves as DOVA_TEST_PNG_WORKER says, after reading
// the whole request: "status0" answers every file with status 0 and the
// right length, "flood" writes more than the replies may hold, "sleep"
// never answers.
std::uint32_t misbehave(const std::string& how, PipeHandle request, PipeHandle reply)
{
    std::uint8_t header[kPngWorkerHeaderSize];
    std::uint32_t count = 0;
    if (!readPipeFully(request, header, sizeof header) || !readPngWorkerHeader(header, count))
        return 2;
    std::vector<std::uint8_t> records(count * kPngWorkerRecordSize);
    if (!readPipeFully(request, records.data(), records.size()))
        return 3;
    std::uint64_t parts = 0;
    std::uint64_t replies = 0;
    std::vector<std::uint64_t> sizes;
    for (std::uint32_t k = 0; k < count; ++k) {
        const PngWorkerRecord r = readPngWorkerRecord(records.data() + k * kPngWorkerRecordSize);
        parts += r.skeletonSize + r.filtersSize + r.pixelsSize + r.recipeSize;
        replies += kPngReplyHeaderSize + r.fileSize;
        sizes.push_back(r.fileSize);
    }
    std::vector<std::uint8_t> data(parts);
    if (!readPipeFully(request, data.data(), data.size()))
        return 5;
    if (how == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(120));
        return 0;
    }
    if (how == "flood") {
        std::vector<std::uint8_t> bytes(replies + (1 << 20), 1);
        return writePipeFully(reply, bytes.data(), bytes.size()) ? 0 : 6;
    }
    for (std::uint64_t size : sizes) {
        std::vector<std::uint8_t> answer(kPngReplyHeaderSize + size, 0);
        for (int k = 0; k < 8; ++k)
            answer[1 + k] = static_cast<std::uint8_t>(size >> (8 * k));
        if (!writePipeFully(reply, answer.data(), answer.size()))
            return 6;
    }
    return 0;
}

int misbehavingWorkerMain(const std::string& how, int argc, char** argv)
{
    PipeHandle request = 0;
    PipeHandle reply = 0;
    if (!childPipes(argc, argv, request, reply))
        return 2;
    const std::uint32_t code = misbehave(how, request, reply);
    closePipe(reply);
    endWorkerChild(code);
}

// A PAQ worker that misbehaves as DOVA_TEST_PAQ_WORKER says, after reading
// the whole request ("quit" ends with 0 before reading anything): "hang"
// never answers, "close-hang" closes its reply pipe and never ends, "crash" aborts, "exit:N" ends
// with N and no reply, "garbage" answers a reply of the right length
// (decode) or 16 bytes (encode) of 0x5A with exit code 0
// ("hang-level-4" hangs on requests of level 4 and answers others so),
// and "failalloc:N" serves the request with the coder's N-th tracked
// allocation failing.
std::uint32_t misbehavePaq(const std::string& how, PipeHandle request, PipeHandle reply)
{
    if (how == "quit")
        return 0;
    std::uint8_t head[kPaqRequestHeaderSize];
    if (!readPipeFully(request, head, sizeof head))
        return 10;
    const PaqRequestHeader header = readPaqRequestHeader(head);
    if (header.count > kPaqMaxSegments || header.total > kPaqMaxRequestBytes)
        return 11;
    std::vector<std::uint8_t> records(std::size_t{header.count} * kPaqSegmentRecordSize);
    std::vector<std::uint8_t> data(header.total);
    if (!readPipeFully(request, records.data(), records.size()) || !readPipeFully(request, data.data(), data.size()))
        return 12;
    std::uint64_t raw = 0;
    for (std::uint32_t k = 0; k < header.count; ++k)
        raw += readPaqSegmentRecord(records.data() + std::size_t{k} * kPaqSegmentRecordSize).length;
    if (how == "close-hang")
        closePipe(reply); // the parent sees the reply end while the child lives on
    if (how == "hang" || how == "close-hang" || (how == "hang-level-4" && header.level == 4)) {
        std::this_thread::sleep_for(std::chrono::seconds(300));
        return 0;
    }
    if (how == "crash")
        std::abort();
    if (how.rfind("exit:", 0) == 0)
        return static_cast<std::uint32_t>(std::stoul(how.substr(5)));
    if (how == "garbage" || how == "hang-level-4") {
        const std::vector<std::uint8_t> answer(header.mode == kPaqModeDecode ? raw : 16, 0x5A);
        return writePipeFully(reply, answer.data(), answer.size()) ? 0 : 16;
    }
    return 2;
}

int misbehavingPaqWorkerMain(const std::string& how, int argc, char** argv)
{
    if (how.rfind("failalloc:", 0) == 0) {
        WideArguments arguments(argc, argv);
        PaqRequestOptions options;
        options.failAfterAllocations = std::stoll(how.substr(10));
        return paqWorkerMainWith(arguments.count(), arguments.argv(), options);
    }
    silenceWorkerChild();
    PipeHandle request = 0;
    PipeHandle reply = 0;
    if (!childPipes(argc, argv, request, reply))
        return 2;
    const std::uint32_t code = misbehavePaq(how, request, reply);
    closePipe(reply);
    endWorkerChild(code);
}

int testChildMain(int argc, char** argv)
{
    silenceWorkerChild();
    PipeHandle request = 0;
    PipeHandle reply = 0;
    if (!childPipes(argc, argv, request, reply))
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
    if (argc >= 2 && std::strcmp(argv[1], "--test-child") == 0)
        return testChildMain(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--png-worker") == 0) {
        if (const char* how = std::getenv("DOVA_TEST_PNG_WORKER"))
            return misbehavingWorkerMain(how, argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--paq-worker") == 0) {
        if (const char* how = std::getenv("DOVA_TEST_PAQ_WORKER"))
            return misbehavingPaqWorkerMain(how, argc, argv);
    }
    const int worker = workerMainIfAsked(argc, argv);
    if (worker >= 0)
        return worker;
    setPaqWatchdogFloorForTest(testsupport::codingWatchdogFloor());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
