/*
 * Packs and unpacks raw bytes with the LZMA SDK's LZMA2 coder. A payload is one dictionary
 * property byte followed by the LZMA2 stream: the encoder writes that byte first, and the decoder
 * reads it to set itself up and starts the stream at position 1. Encoding reports failure or a
 * stop as an empty result, while decoding returns false and tells memory failure apart through a
 * flag. Decoding writes straight into the output array in steps, with progress, observer and stop
 * checks between them.
 */
#include "coders/lzma2_backend.h"

#include "coders/decode_observer.h"
#include "coders/large_pages.h"
#include "util/progress_work.h"
#include "util/stop.h"

// The SDK's settings header comes first: without it g_BigAlloc falls back
// to the plain allocator and the match finder loses its huge pages.
#include <Precomp.h>

#include <Alloc.h>
#include <Lzma2Dec.h>
#include <Lzma2Enc.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace dova {

namespace {

constexpr std::uint64_t kDecodeStep = 8388608;          // 8 MiB of output between stop checks
constexpr double kDecodeBytesPerWorkUnit = 25000000.0;  // progress units of unpack work
constexpr std::uint8_t kMaxDictionaryProperty = 40;
constexpr std::uint64_t kMaxEncoderDictionary = 1536u << 20; // the SDK's 64-bit limit
constexpr std::uint64_t kEncodeMemoryBase = 67108864;   // 64 MiB beside the dictionary
constexpr unsigned kMaxEncoderThreads = 512;            // the SDK caps block threads at 256

// The SDK calls the progress callback on its own block threads, which carry
// no cancel flag; the flag of the thread that asked for the encode is carried
// to them so that a per-thread stop reaches every block.
std::atomic<bool>* callerCancelFlag()
{
    // Swapping in null yields the current flag, and the next call puts it back at once. This must
    // run on the thread that asked for the encode, before the SDK starts its own.
    std::atomic<bool>* flag = setThreadCancelFlag(nullptr);
    restoreThreadCancelFlag(flag);
    return flag;
}

bool stopRequested(std::atomic<bool>* callerFlag)
{
    return callerFlag ? callerFlag->load() : isStopRequested();
}

// The SDK hands back only a pointer to vt, which the callback casts to the whole struct, so vt
// must stay the first member. StopProgress relies on the same layout.
struct PayloadWriter {
    ISeqOutStream vt;
    Bytes* out;
    std::atomic<bool> failed{false};
};

size_t lzma2WriteCallback(ISeqOutStreamPtr stream, const void* data, size_t size)
{
    auto* writer = reinterpret_cast<PayloadWriter*>(const_cast<ISeqOutStream*>(stream));
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        writer->out->insert(writer->out->end(), bytes, bytes + size);
        return size;
    } catch (...) {
        // An exception must not travel through the SDK's C code. Returning 0 for a non-empty write
        // tells the encoder that writing failed.
        writer->failed = true;
        return 0;
    }
}

struct StopProgress {
    ICompressProgress vt;
    std::atomic<bool>* callerFlag;
};

SRes lzma2ProgressCallback(ICompressProgressPtr progress, UInt64, UInt64)
{
    const auto* self = reinterpret_cast<const StopProgress*>(progress);
    // The error code makes the SDK abandon the encode, and lzma2Encode then clears the partial
    // payload.
    return stopRequested(self->callerFlag) ? SZ_ERROR_PROGRESS : SZ_OK;
}

struct EncoderHandle {
    CLzma2EncHandle handle;
    ~EncoderHandle()
    {
        if (handle) {
            Lzma2Enc_Destroy(handle);
        }
    }
};

// Frees only the probability tables. The dictionary is the caller's output array, which the
// decoder must not free.
struct DecoderProbs {
    CLzma2Dec* decoder;
    ~DecoderProbs() { Lzma2Dec_FreeProbs(decoder, &g_Alloc); }
};

} // namespace

Bytes lzma2Encode(const Bytes& input, unsigned threads, std::uint64_t dictionary, std::uint64_t blockSize)
{
    Bytes result;
    try {
        std::atomic<bool>* callerFlag = callerCancelFlag();
        if (stopRequested(callerFlag)) {
            return result;
        }
        EncoderHandle encoder{Lzma2Enc_Create(&g_AlignedAlloc, &g_BigAlloc)};
        if (!encoder.handle) {
            return result;
        }
        // Two threads per block: the block's coder and its match finder.
        int total = static_cast<int>(std::clamp(threads, 1u, kMaxEncoderThreads));
        CLzma2EncProps props;
        Lzma2EncProps_Init(&props);
        props.lzmaProps.level = kLzma2Level;
        props.lzmaProps.dictSize = static_cast<UInt32>(std::min(dictionary, kMaxEncoderDictionary));
        props.lzmaProps.reduceSize = input.size();
        // With 8 threads this gives 4 blocks at a time with 2 threads each; with 1 thread, one
        // block with one thread.
        props.lzmaProps.numThreads = total >= 2 ? 2 : 1;
        props.numBlockThreads_Max = std::max(1, total / 2);
        props.numTotalThreads = total;
        props.blockSize = blockSize;
        if (Lzma2Enc_SetProps(encoder.handle, &props) != SZ_OK) {
            return result;
        }
        Lzma2Enc_SetDataSize(encoder.handle, input.size());
        // The property byte has to be in place before encoding starts, because the write callback
        // appends behind it.
        result.push_back(Lzma2Enc_WriteProperties(encoder.handle));

        preferLargePages(input.data(), input.size());
        // data() of an empty vector may be null, so the encoder gets the address of a real byte
        // with length 0.
        static const std::uint8_t emptyInput = 0;
        PayloadWriter writer{{&lzma2WriteCallback}, &result};
        StopProgress progress{{&lzma2ProgressCallback}, callerFlag};
        SRes res = Lzma2Enc_Encode2(encoder.handle, &writer.vt, nullptr, nullptr, nullptr,
                                    input.empty() ? &emptyInput : input.data(), input.size(), &progress.vt);
        if (res != SZ_OK || writer.failed) {
            result.clear();
        }
    } catch (...) {
        result.clear();
    }
    return result;
}

std::uint64_t lzma2BlockCount(std::uint64_t size)
{
    if (size == 0) {
        return 1;
    }
    return (size + kLzma2BlockSize - 1) / kLzma2BlockSize;
}

std::uint64_t lzma2EncodeMemory(std::uint64_t size)
{
    std::uint64_t wanted = std::min(size, kLzma2BlockSize);
    // The encoder rounds its dictionary up to 2 x 2^n or 3 x 2^n, at least 4 KiB.
    std::uint64_t dictionary = 0;
    // Candidates are tried in rising order: 4,096, 6,144, 8,192, 12,288 and so on. For 5,000
    // wanted bytes, 4,096 is too small and 6,144 is taken.
    for (unsigned bit = 11; bit <= 30 && dictionary == 0; ++bit) {
        if ((std::uint64_t{2} << bit) >= wanted) {
            dictionary = std::uint64_t{2} << bit;
        } else if ((std::uint64_t{3} << bit) >= wanted) {
            dictionary = std::uint64_t{3} << bit;
        }
    }
    return std::min(dictionary, kLzma2DictionarySize) * 9 + kEncodeMemoryBase;
}

void Lzma2Backend::encode(Bytes& out, const Bytes& input, const std::vector<StreamSegment>&, unsigned threads)
{
    out = lzma2Encode(input, std::max(threads, 1u), kLzma2DictionarySize);
}

bool Lzma2Backend::decode(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out)
{
    bool outOfMemory = false;
    return decodeOom(src, srcLen, rawLen, out, &outOfMemory);
}

bool Lzma2Backend::decodeOom(const std::uint8_t* src, std::uint64_t srcLen, std::uint64_t rawLen, DecodeBuffer& out,
                             bool* outOfMemory)
{
    *outOfMemory = false;
    // A payload rejected here leaves out untouched; later failures have already replaced its
    // contents.
    if (srcLen == 0 || src[0] > kMaxDictionaryProperty) {
        return false;
    }
    out.data.reset();
    out.size = 0;
    // The output array is the decoder's dictionary, so a crafted property
    // byte cannot make it allocate more than the raw size.
    out.data.reset(new (std::nothrow) std::uint8_t[rawLen == 0 ? 1 : rawLen]);
    if (!out.data) {
        *outOfMemory = true;
        return false;
    }
    out.size = rawLen;

    CLzma2Dec decoder;
    Lzma2Dec_CONSTRUCT(&decoder);
    SRes res = Lzma2Dec_AllocateProbs(&decoder, src[0], &g_Alloc);
    if (res != SZ_OK) {
        *outOfMemory = res == SZ_ERROR_MEM;
        return false;
    }
    DecoderProbs probs{&decoder};
    // Only the probability tables were allocated above, so the dictionary pointer and size are set
    // by hand before decoding.
    decoder.decoder.dic = out.data.get();
    decoder.decoder.dicBufSize = rawLen;
    Lzma2Dec_Init(&decoder);

    std::uint64_t inPos = 1;
    if (isStopRequested()) {
        return false;
    }
    DecodeObserver* observer = decodeObserver();
    for (;;) {
        std::uint64_t outPos = decoder.decoder.dicPos;
        // For 20 MiB of output the limits are 8, 16 and 20 MiB. Only the step that reaches rawLen
        // demands the end of the stream.
        std::uint64_t limit = std::min(rawLen, outPos + kDecodeStep);
        SizeT consumed = srcLen - inPos;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        res = Lzma2Dec_DecodeToDic(&decoder, limit, src + inPos, &consumed,
                                   limit == rawLen ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        if (res != SZ_OK) {
            return false;
        }
        inPos += consumed;
        std::uint64_t produced = decoder.decoder.dicPos - outPos;
        addProgressWork(static_cast<double>(produced) / kDecodeBytesPerWorkUnit);
        if (observer && produced != 0) {
            // The observer gets the start of the buffer and the total decoded so far, not just the
            // new bytes.
            observer->decoded(out.data.get(), decoder.decoder.dicPos);
        }
        if (decoder.decoder.dicPos == rawLen) {
            // Full output is not enough: the end mark must have been read and no input may be left
            // over, so one trailing byte fails the decode.
            return inPos == srcLen && status == LZMA_STATUS_FINISHED_WITH_MARK;
        }
        bool allInputUsed = inPos == srcLen;
        // Input that ends too early, or a call that neither reads nor writes, can never reach
        // rawLen; without this exit the loop would not end.
        if ((status == LZMA_STATUS_NEEDS_MORE_INPUT && allInputUsed) || (produced == 0 && consumed == 0) ||
            isStopRequested()) {
            return false;
        }
    }
}

} // namespace dova
