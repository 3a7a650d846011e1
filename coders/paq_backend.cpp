/*
 * Runs the stream coder with worker children as its chunk engine. Encoding and decoding hand the
 * whole stream to encodePaqStream or decodePaqStream and pass runChunkInChild as the callback that
 * codes one chunk. That callback reserves the chunk's memory need at the worker gate, runs the
 * child and translates its result. The time probe needs no child, because it only parses the block
 * and reads the estimate found on the way.
 */
#include "coders/paq_backend.h"

#include "coders/paq_block.h"
#include "coders/paq_chunk.h"
#include "coders/paq_stream.h"
#include "workers/paq_gate.h"
#include "workers/paq_launcher.h"
#include "workers/paq_worker_protocol.h"

#include <new>

namespace dova {

std::atomic<std::uint32_t> paqDecodeTimeouts{0};

namespace {

// One chunk in one worker child, admitted by the worker gate.
PaqChunkEnd runChunkInChild(const PaqChunkRequest& request, PaqReplySink& reply)
{
    // Built before the slot is taken, so an allocation failure here leaves no reservation behind.
    std::vector<ByteSpan> parts;
    parts.reserve(request.parts.size());
    for (std::span<const std::uint8_t> part : request.parts)
        parts.push_back({part.data(), part.size()});
    const WorkerSlot slot = acquireWorkerSlot(request.memoryNeed);
    PaqRunResult result = PaqRunResult::Failed;
    try {
        result = runPaqWorker(request.decode ? kPaqModeDecode : kPaqModeEncode, request.level, request.records,
                              parts, request.seconds, paqChildMemoryLimit(request.memoryNeed), reply);
    } catch (...) {
        // The slot must go back on this path too, or its reservation would stay held after the
        // exception leaves.
        releaseWorkerSlot(slot);
        throw;
    }
    releaseWorkerSlot(slot);
    switch (result) {
    case PaqRunResult::Ok:
        return PaqChunkEnd::Ok;
    case PaqRunResult::NoMemory:
        return PaqChunkEnd::NoMemory;
    case PaqRunResult::TimedOut:
        return PaqChunkEnd::TimedOut;
    default:
        return PaqChunkEnd::Failed;
    }
}

} // namespace

void PaqBackend::encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments, unsigned)
{
    out.clear();
    // Runs once per stream, before the first chunk asks the gate for a slot.
    refreshFreeMemory();
    encodePaqStream(out, input, segments, runChunkInChild);
}

bool PaqBackend::decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out)
{
    bool outOfMemory = false;
    return decodeOom(src, srcLen, rawLen, out, &outOfMemory);
}

bool PaqBackend::decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                           bool* outOfMemory)
{
    refreshFreeMemory();
    return decodePaqStream(src, srcLen, rawLen, out, outOfMemory, runChunkInChild);
}

PaqBackend& getPaqBackend()
{
    static PaqBackend instance;
    return instance;
}

bool probePaqUnpackTime(const std::uint8_t* payload, std::uint64_t payloadLen, std::uint64_t rawLen,
                        double* seconds, bool* outOfMemory)
{
    bool ok = false;
    bool noMemory = false;
    try {
        ParsedPaqBlock parsed;
        ok = parsePaqBlock(payload, payloadLen, rawLen, parsed, &noMemory);
        if (ok)
            *seconds = parsed.seconds;
    } catch (const std::bad_alloc&) {
        // parsePaqBlock reports its own allocation failures through noMemory; other exceptions
        // just leave ok false.
        noMemory = true;
    } catch (...) {
    }
    if (outOfMemory)
        *outOfMemory = !ok && noMemory;
    return ok;
}

} // namespace dova
