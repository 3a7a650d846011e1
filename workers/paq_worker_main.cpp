/*
 * Serves one PAQ request in the child: it reads the header, the segment records and the data in
 * that order, codes them and writes the bare reply. serve works through read and write callbacks
 * and returns an exit code at the first check that fails, before anything is written.
 * servePaqRequestWith turns exceptions into exit codes, and servePaqRequest binds the callbacks to
 * a pair of pipes. paqWorkerMainWith parses the handles, serves the request and ends the process
 * with the code.
 */
#include "workers/paq_worker_main.h"

#include "workers/paq_worker_protocol.h"
#include "workers/png_worker_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace dova {

namespace {

// Handles 0 to 2 are the standard streams (on POSIX the terminal), never a
// pipe end the launcher passes: reading one could wait forever.
bool parseChildPipe(const wchar_t* text, PipeHandle& out)
{
    return parsePipeHandle(text, out) && out >= 3;
}

std::uint32_t exitCodeOf(PaqRunEnd end)
{
    switch (end) {
    case PaqRunEnd::Done:
        return kPaqExitOk;
    case PaqRunEnd::OutOfMemory:
        return kPaqExitOutOfMemory;
    default:
        return kPaqExitCoderError;
    }
}

std::uint32_t serve(PipeRead read, PipeWrite write, void* context, PaqTestOutput testOutput,
                    const PaqRequestOptions& options)
{
    std::uint8_t head[kPaqRequestHeaderSize];
    if (!read(context, head, sizeof head))
        return kPaqExitHeader;
    const PaqRequestHeader header = readPaqRequestHeader(head);
    if (header.magic != kPaqWorkerMagic || (header.mode != kPaqModeEncode && header.mode != kPaqModeDecode))
        return kPaqExitHeader;
    // These bounds are checked before the allocations sized by count and total, so a damaged
    // header cannot ask for more than the limits.
    if (header.level < 1 || header.level > 4 || header.count < 1 || header.count > kPaqMaxSegments
        || header.total > kPaqMaxRequestBytes)
        return kPaqExitHeaderRange;

    std::vector<std::uint8_t> records(std::size_t{header.count} * kPaqSegmentRecordSize);
    if (!read(context, records.data(), records.size()))
        return kPaqExitRecordsRead;
    std::vector<PaqSegment> segments(header.count);
    std::uint64_t sum = 0;
    for (std::uint32_t k = 0; k < header.count; ++k) {
        segments[k] = readPaqSegmentRecord(records.data() + std::size_t{k} * kPaqSegmentRecordSize);
        // Comparing with what is left of the limit, instead of adding first, keeps sum from
        // overflowing. With 10 MiB of 16 taken, a length of 7 MiB exceeds the remaining 6 and is
        // refused. As sum never passes the limit, the subtraction cannot wrap.
        if (!isValidPaqSegment(segments[k]) || segments[k].length > kPaqMaxRequestBytes - sum)
            return kPaqExitRecord;
        sum += segments[k].length;
    }
    // Swapping with an empty vector gives the memory back before the data is allocated; clear()
    // would keep the capacity.
    std::vector<std::uint8_t>().swap(records);
    const bool encode = header.mode == kPaqModeEncode;
    // When encoding, the data is the raw bytes the segments describe, so the sizes must be equal.
    // When decoding, total is the size of the coded bytes, which the segment lengths do not
    // determine.
    if (encode && header.total != sum)
        return kPaqExitEncodeTotal;

    std::vector<std::uint8_t> data(static_cast<std::size_t>(header.total));
    if (!read(context, data.data(), data.size()))
        return kPaqExitDataRead;

    PaqRequestResult result = codeRequest(encode, header.level, segments, data, options);
    if (result.end != PaqRunEnd::Done)
        return exitCodeOf(result.end);
    // The input has been coded and its memory is given back before the reply is written.
    std::vector<std::uint8_t>().swap(data);
    const std::vector<std::uint8_t>& reply = result.bytes;
    switch (testOutput) {
    case PaqTestOutput::Short:
        // The exit code stays 0 although the reply is cut, so the receiver can tell only by its
        // length: a reply of 9 bytes is sent as 4.
        write(context, reply.data(), reply.size() / 2);
        return kPaqExitOk;
    case PaqTestOutput::Long: {
        const std::uint8_t extra = 0;
        if (write(context, reply.data(), reply.size()))
            write(context, &extra, 1);
        return kPaqExitOk;
    }
    case PaqTestOutput::WrongCode:
        write(context, reply.data(), reply.size());
        return kPaqExitTestCode;
    case PaqTestOutput::None:
        break;
    }
    // A reply that could not be written in full must not end with 0, because the reply has no
    // framing and the exit code vouches for it.
    return write(context, reply.data(), reply.size()) ? kPaqExitOk : kPaqExitReplyWrite;
}

} // namespace

PaqTestOutput paqTestOutputOf(const char* value)
{
    if (!value)
        return PaqTestOutput::None;
    const std::string text(value);
    if (text == "short")
        return PaqTestOutput::Short;
    if (text == "long")
        return PaqTestOutput::Long;
    if (text == "rc")
        return PaqTestOutput::WrongCode;
    return PaqTestOutput::None;
}

std::uint32_t servePaqRequestWith(PipeRead read, PipeWrite write, void* context, PaqTestOutput testOutput,
                                  const PaqRequestOptions& options)
{
    // Running out of memory keeps a code of its own; any other exception counts as a coder error,
    // so none leaves this function.
    try {
        return serve(read, write, context, testOutput, options);
    } catch (const std::bad_alloc&) {
        return kPaqExitOutOfMemory;
    } catch (...) {
        return kPaqExitCoderError;
    }
}

std::uint32_t servePaqRequest(PipeHandle request, PipeHandle reply, PaqTestOutput testOutput,
                              const PaqRequestOptions& options)
{
    WorkerPipes pipes{request, reply};
    return servePaqRequestWith(readWorkerRequest, writeWorkerReply, &pipes, testOutput, options);
}

int paqWorkerMainWith(int argc, wchar_t** argv, const PaqRequestOptions& options)
{
    silenceWorkerChild();
    if (argc < 4)
        return kPaqExitArguments;
    PipeHandle request = 0;
    PipeHandle reply = 0;
    if (!parseChildPipe(argv[2], request) || !parseChildPipe(argv[3], reply))
        return kPaqExitHeader;
    const std::uint32_t code =
        servePaqRequest(request, reply, paqTestOutputOf(std::getenv("RKFL_PAQ_TEST_OUTPUT")), options);
    closePipe(request);
    closePipe(reply);
    std::fflush(stdout);
    // The process ends here with the code, so the int result carries just the early returns above.
    endWorkerChild(code);
}

int paqWorkerMain(int argc, wchar_t** argv)
{
    return paqWorkerMainWith(argc, argv, {});
}

int workerMainIfAsked(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--paq-worker") == 0) {
        WideArguments arguments(argc, argv);
        return paqWorkerMain(arguments.count(), arguments.argv());
    }
    // Any other switch, or none, goes on to the PNG test, whose -1 tells the caller to carry on
    // with its own main.
    return pngWorkerMainIfAsked(argc, argv);
}

} // namespace dova
