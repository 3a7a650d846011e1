/*
 * Codes the pixels of a slice's images into bits and back through one loop, so encoder and decoder
 * ask the model the same questions in the same order. A single model, fresh for each slice, runs
 * across the jobs. Each pixel is either one copy flag or its channel bytes coded one by one. The
 * two outer functions add what the loop leaves out: priming or flushing the arithmetic coder, and
 * turning exceptions into false.
 */
#include "coders/img_pixel_coder.h"

#include "coders/img_model.h"

#include <cstring>
#include <memory>

namespace dova {

namespace {

// Runs the slice loop shared by both directions; Coder supplies how a bit
// and a whole pixel are coded.
template <typename Coder>
bool runSlice(ImageModel& model, const std::vector<ImageJob>& jobs, const SliceCallback& callback, Coder& coder)
{
    for (const ImageJob& job : jobs) {
        model.startImage(job);
        const std::size_t rowBytes = static_cast<std::size_t>(job.width) * job.channels;
        const int ch = job.channels;
        for (std::uint32_t row = 0; row < job.height; ++row) {
            // Calling an empty std::function throws, hence the test before the call.
            if (callback && callback()) {
                return false;
            }
            const std::size_t rowStart = row * rowBytes;
            for (std::size_t p = rowStart; p < rowStart + rowBytes; p += ch) {
                if (model.prepareCopyFlag()) {
                    const int flag = coder.copyFlag(job, p, model.pCopy);
                    // Both flag values are fed back before the branch, keeping the two directions'
                    // probabilities in step.
                    model.updateCopyFlag(flag);
                    if (flag) {
                        // The encoder has no output buffer, so p is added only to a non-null
                        // pointer.
                        model.copyPixel(job.output ? job.output + p : nullptr);
                        continue;
                    }
                }
                for (int c = 0; c < ch; ++c) {
                    coder.byte(model, job, p + c);
                }
            }
        }
    }
    return true;
}

struct EncodeSide {
    SliceEncoder& encoder;

    int copyFlag(const ImageJob& job, std::size_t p, int probability)
    {
        // The flag is 1 only if all channel bytes match; one differing byte sends the whole pixel
        // through byte().
        const int flag = std::memcmp(job.input + p, job.reference + p, job.channels) == 0 ? 1 : 0;
        encoder.code(flag, probability);
        return flag;
    }
    void byte(ImageModel& model, const ImageJob& job, std::size_t at) { model.encodeByte(encoder, job.input[at]); }
};

struct DecodeSide {
    SliceDecoder& decoder;

    int copyFlag(const ImageJob&, std::size_t, int probability) { return decoder.code(probability); }
    void byte(ImageModel& model, const ImageJob& job, std::size_t at)
    {
        job.output[at] = static_cast<std::uint8_t>(model.decodeByte(decoder));
    }
};

} // namespace

bool encodeSlicePixels(SliceEncoder& encoder, const std::vector<ImageJob>& jobs, const SliceCallback& callback)
{
    auto model = std::make_unique<ImageModel>();
    model->init();
    EncodeSide side{encoder};
    return runSlice(*model, jobs, callback, side);
}

bool decodeSlicePixels(SliceDecoder& decoder, const std::vector<ImageJob>& jobs, const SliceCallback& callback)
{
    auto model = std::make_unique<ImageModel>();
    model->init();
    DecodeSide side{decoder};
    return runSlice(*model, jobs, callback, side);
}

bool encodeImageSlice(const std::vector<ImageJob>& jobs, Bytes& out, const SliceCallback& callback)
{
    try {
        SliceEncoder encoder;
        encoder.out = &out;
        if (!encodeSlicePixels(encoder, jobs, callback)) {
            return false;
        }
        // After coding, the top bytes of x1 and x2 differ, so x1's top byte followed by three 255s
        // still lies within the final interval.
        encoder.flush();
        return true;
    } catch (...) {
        return false;
    }
}

bool decodeImageSlice(const std::uint8_t* payload, std::size_t length, const std::vector<ImageJob>& jobs,
                      const SliceCallback& callback)
{
    try {
        SliceDecoder decoder;
        decoder.payload = payload;
        decoder.length = length;
        // Must precede the first code(), which compares x with the interval's midpoint.
        decoder.prime();
        return decodeSlicePixels(decoder, jobs, callback);
    } catch (...) {
        return false;
    }
}

} // namespace dova
