/*
 * Splits a stream into chunks, codes them in parallel through the caller's runner and joins the
 * results into one block, or does the reverse. Both directions go through runPaqChunks, whose
 * threads share a counter of the next chunk and a failure flag. Encoding plans first, gathers each
 * reply in a slot of its own and writes the block only once every chunk succeeded. Decoding parses
 * the block and allocates the whole output first, so that chunks can write straight into their
 * pieces.
 */
#include "coders/paq_stream.h"

#include "coders/paq_backend.h"
#include "coders/paq_block.h"
#include "coders/paq_rates.h"
#include "util/progress_work.h"
#include "util/run_threads.h"
#include "util/system_info.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace dova {
bool runPaqChunks(std::size_t count, const std::function<bool(std::size_t)>& chunk, bool* noThread)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (;;) {
            // The atomic increment gives each index to one thread only. A failure stops further
            // chunks from starting, but those already running go on to their end.
            const std::size_t k = next.fetch_add(1);
            if (k >= count || failed.load()) {
                return;
            }
            try {
                if (!chunk(k)) {
                    failed.store(true);
                }
            } catch (...) {
                failed.store(true);
                return;
            }
        }
    };
    // A processor count of 0 still gives one thread, and 8 processors with 3 chunks give 3. With
    // no chunks there are no threads either, which counts as success below.
    const std::size_t threads = std::min<std::size_t>(std::max(processorCount(), 1u), count);
    if (runThreads(threads, worker) == 0 && count > 0) {
        failed.store(true);
        if (noThread != nullptr) {
            *noThread = true;
        }
    }
    return !failed.load();
}

void encodePaqStream(Bytes& out, const Bytes& input, const std::vector<StreamSegment>& segments,
                     const PaqChunkRunner& run)
{
    out.clear();
    if (input.empty() || kPaqLevel < 1 || kPaqLevel > 4) {
        return;
    }
    try {
        SegmentPlan plan;
        planSegments(plan, input.size(), segments);
        if (plan.pieces.size() > kPaqMaxSegments) {
            return;
        }
        const std::vector<std::uint64_t> starts = paqChunkStarts(plan);
        std::vector<Bytes> coded(plan.chunkCounts.size());
        const bool ok = runPaqChunks(
            coded.size(),
            [&](std::size_t k) {
                const PaqChunkRequest request =
                    paqChunkRequest(plan, starts[k], starts[k + 1], kPaqLevel, input.data(), {}, false);
                if (request.rawBytes > kPaqMaxRequestBytes) {
                    return false;
                }
                // The sink refuses a reply that outgrows this capacity, so a runaway child cannot
                // fill memory.
                VecSink reply(paqEncodeReplyCapacity(request.rawBytes));
                if (run(request, reply) != PaqChunkEnd::Ok || reply.bytes().empty()) {
                    return false;
                }
                // Needs no lock: each k has its own element, and the vector is not resized while
                // threads run.
                coded[k] = std::move(reply.bytes());
                return true;
            },
            nullptr);
        if (ok) {
            writePaqBlock(out, kPaqLevel, input.size(), plan, coded);
        }
    } catch (...) {
        // An exception may come halfway through writing the block; clearing turns it into a plain
        // decline.
        out.clear();
    }
}

bool decodePaqStream(const std::uint8_t* src, std::uint64_t srcLength, std::uint64_t rawLength, DecodeBuffer& out,
                     bool* outOfMemory, const PaqChunkRunner& run)
{
    *outOfMemory = false;
    try {
        ParsedPaqBlock parsed;
        if (!parsePaqBlock(src, srcLength, rawLength, parsed, outOfMemory)) {
            return false;
        }
        // Checked before the output is allocated or a child started, so a refused block costs only
        // its parsing.
        if (parsed.seconds > kPaqMaxDecodeSeconds) {
            return false;
        }
        out.data.reset(new (std::nothrow) std::uint8_t[std::max<std::uint64_t>(rawLength, 1)]);
        if (!out.data) {
            out.size = 0;
            *outOfMemory = true;
            return false;
        }
        out.size = rawLength;
        // Atomic because several chunk threads may set it; noThread is written only by the calling
        // thread, after runThreads returns.
        std::atomic<bool> chunkOutOfMemory{false};
        bool noThread = false;
        const bool ok = runPaqChunks(
            parsed.codedSizes.size(),
            [&](std::size_t k) {
                try {
                    const std::uint64_t first = parsed.chunkStarts[k];
                    const std::uint64_t end = parsed.chunkStarts[k + 1];
                    const std::span<const std::uint8_t> payload(src + parsed.payloadOffsets[k], parsed.codedSizes[k]);
                    const PaqChunkRequest request =
                        paqChunkRequest(parsed.plan, first, end, parsed.level, nullptr, payload, true);
                    ScatterSink reply(out.data.get(), parsed.plan, first, end);
                    switch (run(request, reply)) {
                    case PaqChunkEnd::Ok:
                        // A chunk with request.seconds of 3 adds (1 + 3) * 0.5 * 1.3 = 2.6 units
                        // of work.
                        addProgressWork(paqChunkProgressWork(request.seconds));
                        // An Ok end is not enough: a reply that stopped short would leave part of
                        // the output unwritten.
                        return reply.complete();
                    case PaqChunkEnd::NoMemory:
                        chunkOutOfMemory.store(true);
                        return false;
                    case PaqChunkEnd::TimedOut:
                        paqDecodeTimeouts.fetch_add(1);
                        return false;
                    default:
                        return false;
                    }
                } catch (const std::bad_alloc&) {
                    // Caught here because runPaqChunks turns an exception into a plain failure,
                    // which would lose the memory reason.
                    chunkOutOfMemory.store(true);
                    return false;
                }
            },
            &noThread);
        if (!ok && (chunkOutOfMemory.load() || noThread)) {
            *outOfMemory = true;
        }
        return ok;
    } catch (const std::bad_alloc&) {
        *outOfMemory = true;
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace dova
