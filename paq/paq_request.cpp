/*
 * Checks a request, runs it through a fresh coder and turns every outcome, exceptions included,
 * into a result. codeRequest() refuses a bad request before anything is built; otherwise code()
 * feeds the segments in order through one predictor and one encoder, so later segments are coded
 * with what earlier ones taught. The coder state is owned outside code(), which lets its memory
 * figures be read after the predictor is gone.
 */
#include "paq/paq_request.h"

#include "paq/byte_encoder.h"

#include <memory>
#include <new>

namespace dova {

bool isValidPaqSegment(const PaqSegment& s)
{
    if (s.kind >= 6 || s.length == 0) return false;
    if (s.kind <= 1) return s.width == 0;
    std::uint32_t pixel = s.kind == 4 ? 3 : s.kind == 5 ? 4 : 1;
    // A row must hold whole pixels and the segment at least one row, but a partial last row is
    // accepted: a 24-bit image of width 300 and length 1000 has three rows and 100 bytes over.
    return s.width >= pixel && s.width <= kPaqMaxImageWidth && s.width % pixel == 0 && s.length >= s.width;
}

int paqBlockType(std::uint8_t kind)
{
    static constexpr int kTypes[6] = {0, 20, 5, 6, 7, 8};
    return kind < 6 ? kTypes[kind] : 0;
}

// Plain and text segments have no row size and pass -1 instead.
int paqBlockInfo(const PaqSegment& s) { return s.kind >= 2 ? static_cast<int>(s.width) : -1; }

namespace {

std::string checkRequest(bool encode, int level, std::span<const PaqSegment> segments, std::span<const std::uint8_t> data)
{
    if (level < 1 || level > 4) return "The level must be 1 to 4.";
    if (segments.empty() || segments.size() > kPaqMaxSegments) return "The segment count must be 1 to 4,194,304.";
    std::uint64_t sum = 0;
    for (const PaqSegment& s : segments) {
        if (!isValidPaqSegment(s)) return "A segment is not valid.";
        sum += s.length;
        if (sum > kPaqMaxRequestBytes) return "The segments cover more than 16 MiB.";
    }
    // Only encoding can compare the sizes; when decoding, data is the coded stream, whose length
    // does not follow from the segments.
    if (encode && data.size() != sum) return "The data length differs from the segment lengths.";
    if (!encode && data.size() >= 0x80000000u) return "Large archives not yet supported.";
    return {};
}

void code(bool encode, int level, std::span<const PaqSegment> segments, std::span<const std::uint8_t> data,
          const PaqRequestOptions& options, PaqRequestResult& result, CoderState& state)
{
    // Set before init and the Predictor so that the hook is already in force for what they
    // allocate.
    state.tracker.failAfter = options.failAfterAllocations;
    state.simdLevel = 1;
    state.init(level, 0);
    auto predictor = std::make_unique<Predictor>(state);
    if (options.probe) predictor->selector().setProbe(options.probe);
    VectorFile file(encode ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(data.begin(), data.end()));
    ByteEncoder encoder(state, *predictor, encode ? ByteEncoder::Mode::Compress : ByteEncoder::Mode::Decompress, file);
    std::vector<std::uint8_t> out;
    if (!encode) {
        std::uint64_t total = 0;
        for (const PaqSegment& s : segments) total += s.length;
        out.reserve(total);
    }
    std::uint64_t at = 0;
    for (const PaqSegment& s : segments) {
        // Both directions insert the separator at the same place; if only one did, their
        // histories, and then their predictions, would part.
        if (s.kind >= 2 && at > 0) {
            // The separator stands in the history between an image and what
            // came before; it is neither coded nor predicted.
            state.history.bytes[state.history.pos & state.history.mask] = 0;
            ++state.history.pos;
        }
        encoder.setBlockType(paqBlockType(s.kind), paqBlockInfo(s));
        // The segment length alone ends the loop, so decoding needs the same segment list as
        // encoding.
        for (std::uint64_t i = 0; i < s.length; ++i) {
            if (encode)
                encoder.compressByte(data[at + i]);
            else
                out.push_back(static_cast<std::uint8_t>(encoder.decompressByte()));
        }
        at += s.length;
    }
    // Has to come before the bytes are taken from the file, or the end of the coded stream could
    // be missing.
    encoder.flush();
    result.bytes = encode ? std::move(file.bytes()) : std::move(out);
}

}  // namespace

PaqRequestResult codeRequest(bool encode, int level, std::span<const PaqSegment> segments, std::span<const std::uint8_t> data,
                             const PaqRequestOptions& options)
{
    PaqRequestResult result;
    result.reason = checkRequest(encode, level, segments, data);
    if (!result.reason.empty()) {
        result.end = PaqRunEnd::Refused;
        return result;
    }
    // Declared outside the try block so that it outlives an exception and the tracker can still be
    // read.
    std::unique_ptr<CoderState> state;
    try {
        state = std::make_unique<CoderState>();
        code(encode, level, segments, data, options, result, *state);
    } catch (const IntentionalException& e) {
        result.end = PaqRunEnd::FatalError;
        result.reason = e.what();
    } catch (const std::bad_alloc&) {
        result.end = PaqRunEnd::OutOfMemory;
        result.reason = "Out of memory.";
    } catch (const std::exception& e) {
        result.end = PaqRunEnd::OtherException;
        result.reason = e.what();
    } catch (...) {
        result.end = PaqRunEnd::OtherException;
        result.reason = "Unexpected error.";
    }
    // A failed run hands back no partial output.
    if (result.end != PaqRunEnd::Done) result.bytes.clear();
    // Null when constructing the state itself threw; both tracked figures then stay 0.
    if (state) {
        // The history is part of the state and still alive here, so it is released first;
        // otherwise its bytes would count as left over.
        state->history.bytes.destroy();
        result.trackedPeak = state->tracker.peak;
        result.trackedLeft = state->tracker.inUse;
    }
    return result;
}

}  // namespace dova
