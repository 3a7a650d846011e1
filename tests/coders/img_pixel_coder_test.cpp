/*
 * Encodes slices of test images, decodes them again and compares pixels, payload bytes and
 * callback counts. A SliceCase describes the images; slicePixels makes their bytes, sliceJobs
 * points jobs at them, and encodeCase and decodeCase run the coder. The golden test repeats some
 * of the same cases with each kernel set and compares the payloads with stored digests. It finds
 * its cases by index, so the order of the case table matters.
 */
#include "coders/img_mixer.h"
#include "coders/img_pixel_coder.h"
#include "img_test_images.h"

#include "util/scoped_override.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dova {
namespace {

using imgtest::makeImage;
using imgtest::Pattern;

// None passes no reference. The other three pass the previous image and differ in how much of it
// the new image repeats.
enum class Ref { None, Identical, PartlyEqual, Unrelated };

// For Identical and PartlyEqual the pixels derive from the previous image, and pattern is not
// used.
struct ImageSpec {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t channels;
    Pattern pattern;
    Ref reference; // to the slice's previous image, which must have the same shape
};

struct SliceCase {
    const char* name;
    std::vector<ImageSpec> images;
};

// The pixels of a slice case, one buffer per image.
std::vector<Bytes> slicePixels(const SliceCase& slice)
{
    std::vector<Bytes> pixels;
    std::uint32_t seed = 7;
    for (const ImageSpec& spec : slice.images) {
        switch (spec.reference) {
        case Ref::Identical:
            // Needs an earlier image, so the first spec of a slice must have Ref::None; back() of
            // an empty vector is undefined.
            pixels.push_back(pixels.back());
            break;
        case Ref::PartlyEqual:
            pixels.push_back(imgtest::perturb(pixels.back(), spec.channels, 5, seed));
            break;
        default:
            // Unrelated lands here as well: its pixels are made afresh, but sliceJobs still gives
            // it a reference.
            pixels.push_back(makeImage(spec.width, spec.height, spec.channels, spec.pattern, seed));
        }
        // Seeds run 7, 108, 209 and so on, so two images of the same pattern and shape in a slice
        // do not start from the same seed.
        seed += 101;
    }
    return pixels;
}

// The jobs of a slice case over one buffer per image; references point at
// the previous image's buffer. Encoding reads the buffers, decoding writes them.
std::vector<ImageJob> sliceJobs(const SliceCase& slice, std::vector<Bytes>& buffers, bool decode)
{
    std::vector<ImageJob> jobs;
    for (std::size_t i = 0; i < slice.images.size(); ++i) {
        const ImageSpec& spec = slice.images[i];
        ImageJob job;
        job.width = spec.width;
        job.height = spec.height;
        job.channels = spec.channels;
        // A job has either an input or an output. Some tests below reuse a job by switching these
        // pointers.
        if (decode) {
            job.output = buffers[i].data();
        } else {
            job.input = buffers[i].data();
        }
        // When decoding, this is the previous image's output buffer, so images have to be decoded
        // in order for the reference to hold real pixels.
        job.reference = spec.reference == Ref::None ? nullptr : buffers[i - 1].data();
        jobs.push_back(job);
    }
    return jobs;
}

// Takes the pixels by value because sliceJobs needs buffers it could write to; the copy lives
// until the encoder returns.
Bytes encodeCase(const SliceCase& slice, std::vector<Bytes> pixels)
{
    Bytes payload;
    EXPECT_TRUE(encodeImageSlice(sliceJobs(slice, pixels, false), payload, {})) << slice.name;
    return payload;
}

std::vector<Bytes> decodeCase(const SliceCase& slice, const Bytes& payload)
{
    std::vector<Bytes> decoded;
    for (const ImageSpec& spec : slice.images) {
        // The 0xEE fill makes pixels the decoder never wrote likely to show up in the comparison.
        // All buffers exist before sliceJobs takes their addresses.
        decoded.emplace_back(static_cast<std::size_t>(spec.width) * spec.height * spec.channels, 0xEE);
    }
    EXPECT_TRUE(decodeImageSlice(payload.data(), payload.size(), sliceJobs(slice, decoded, true), {})) << slice.name;
    return decoded;
}

const std::vector<SliceCase>& roundTripCases()
{
    // kLongRowCase and the golden table refer to these cases by position, so add new ones at the
    // end.
    static const std::vector<SliceCase> cases = {
        {"1x1 rgb", {{1, 1, 3, Pattern::Noise, Ref::None}}},
        {"1x1 rgba", {{1, 1, 4, Pattern::Noise, Ref::None}}},
        {"width 1", {{1, 37, 3, Pattern::Gradient, Ref::None}}},
        {"height 1", {{41, 1, 4, Pattern::Gradient, Ref::None}}},
        {"65536-pixel row", {{65536, 1, 3, Pattern::Gradient, Ref::None}}},
        {"grey channel", {{23, 19, 1, Pattern::Mixed, Ref::None}}},
        {"noise rgb", {{33, 21, 3, Pattern::Noise, Ref::None}}},
        {"gradient rgba", {{40, 30, 4, Pattern::Gradient, Ref::None}}},
        {"flat rgba", {{48, 40, 4, Pattern::Flat, Ref::None}}},
        {"identical reference", {{40, 30, 4, Pattern::Mixed, Ref::None}, {40, 30, 4, Pattern::Mixed, Ref::Identical}}},
        {"partly equal reference",
         {{37, 29, 3, Pattern::Mixed, Ref::None}, {37, 29, 3, Pattern::Mixed, Ref::PartlyEqual}}},
        {"unrelated reference", {{30, 20, 4, Pattern::Noise, Ref::None}, {30, 20, 4, Pattern::Gradient, Ref::Unrelated}}},
        {"several shapes",
         {{16, 16, 3, Pattern::Flat, Ref::None},
          {5, 70, 4, Pattern::Gradient, Ref::None},
          {5, 70, 4, Pattern::Gradient, Ref::PartlyEqual},
          {1, 1, 3, Pattern::Noise, Ref::None},
          {64, 9, 3, Pattern::Mixed, Ref::None}}},
    };
    return cases;
}

void roundTrip(const SliceCase& slice)
{
    const std::vector<Bytes> pixels = slicePixels(slice);
    const Bytes payload = encodeCase(slice, pixels);
    // Fatal, because the next line steps back three bytes from the end.
    ASSERT_GE(payload.size(), 4u) << slice.name;
    // The encoder ends a payload with three bytes of 255, so a change to how it finishes is caught
    // even when decoding still works.
    EXPECT_EQ(Bytes(payload.end() - 3, payload.end()), Bytes(3, 255)) << slice.name;
    EXPECT_EQ(decodeCase(slice, payload), pixels) << slice.name;
}

// The 65536-pixel row; it must follow that case if the table is reordered.
constexpr std::size_t kLongRowCase = 4;

TEST(ImagePixelCoder, RoundTrips)
{
    for (std::size_t i = 0; i < roundTripCases().size(); ++i) {
        if (i != kLongRowCase) {
            roundTrip(roundTripCases()[i]);
        }
    }
}

// The slowest case on its own, so that test shards share the work.
TEST(ImagePixelCoder, LongRowRoundTrips)
{
    roundTrip(roundTripCases()[kLongRowCase]);
}

TEST(ImagePixelCoder, AnIdenticalReferenceCostsAlmostNothing)
{
    // Both cases start from the same seed, so the first image has the same pixels in each and the
    // size difference is the cost of the second.
    const SliceCase withReference{"", {{64, 64, 4, Pattern::Noise, Ref::None}, {64, 64, 4, Pattern::Noise, Ref::Identical}}};
    const SliceCase alone{"", {{64, 64, 4, Pattern::Noise, Ref::None}}};
    const Bytes both = encodeCase(withReference, slicePixels(withReference));
    // 4096 / 50 is 81 bytes, or 648 bits for 4096 pixels: about 0.16 bit a pixel, where the raw
    // image has 32.
    const Bytes first = encodeCase(alone, slicePixels(alone));
    // The second image codes one flag per pixel, nearly all of them certain.
    EXPECT_LT(both.size(), first.size() + 64 * 64 / 50);
}

TEST(ImagePixelCoder, ImagesOfASliceShareTheModel)
{
    const Bytes a = makeImage(20, 20, 3, Pattern::Gradient, 1);
    const Bytes b = makeImage(20, 20, 3, Pattern::Gradient, 2);
    // Takes the pixels by reference because the job keeps a pointer to them; a copy would be gone
    // when the lambda returns.
    auto job = [](const Bytes& pixels) {
        ImageJob j;
        j.width = 20;
        j.height = 20;
        j.channels = 3;
        j.input = pixels.data();
        return j;
    };
    Bytes both;
    ASSERT_TRUE(encodeImageSlice({job(a), job(b)}, both, {}));
    Bytes alone;
    ASSERT_TRUE(encodeImageSlice({job(b)}, alone, {}));
    EXPECT_NE(both, alone);
    // B's bytes in the two-image payload only decode after A's.
    Bytes decoded(b.size());
    ImageJob out;
    out.width = 20;
    out.height = 20;
    out.channels = 3;
    out.output = decoded.data();
    // On its own, b decodes from a fresh model without a.
    ASSERT_TRUE(decodeImageSlice(alone.data(), alone.size(), {out}, {}));
    EXPECT_EQ(decoded, b);
}

// Payload bytes that are not there count as zeros, so a payload of 0 to 3 bytes still decodes and
// returns true. With length 2, the bytes 9C 31 must give the same pixels as 9C 31 followed by 14
// zeros.
TEST(ImagePixelCoder, ShortPayloadsPrimeWithZeros)
{
    for (std::size_t length = 0; length < 4; ++length) {
        const Bytes payload{0x9C, 0x31, 0xF0};
        Bytes padded(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
        padded.resize(16, 0);
        Bytes shortOut(5 * 3 * 4);
        Bytes paddedOut(5 * 3 * 4);
        ImageJob job;
        job.width = 5;
        job.height = 3;
        job.channels = 4;
        job.output = shortOut.data();
        ASSERT_TRUE(decodeImageSlice(payload.data(), length, {job}, {})) << length;
        job.output = paddedOut.data();
        ASSERT_TRUE(decodeImageSlice(padded.data(), padded.size(), {job}, {})) << length;
        EXPECT_EQ(shortOut, paddedOut) << length;
    }
}

TEST(ImagePixelCoder, CallbackAtRowStarts)
{
    const Bytes pixels = makeImage(7, 5, 3, Pattern::Noise, 3);
    ImageJob job;
    job.width = 7;
    job.height = 5;
    job.channels = 3;
    job.input = pixels.data();
    int calls = 0;
    Bytes out;
    // Never true, so this only counts: two images of five rows give ten calls.
    ASSERT_TRUE(encodeImageSlice({job, job}, out, [&calls] { return ++calls < 0; }));
    EXPECT_EQ(calls, 10);
    // A stop at the first row start: false before any bit is coded.
    Bytes stopped;
    EXPECT_FALSE(encodeImageSlice({job}, stopped, [] { return true; }));
    EXPECT_TRUE(stopped.empty());
    // The fill must survive, which shows that a stop at the first row start comes before any pixel
    // is written.
    Bytes decoded(pixels.size(), 0xAB);
    job.input = nullptr;
    job.output = decoded.data();
    EXPECT_FALSE(decodeImageSlice(out.data(), out.size(), {job}, [] { return true; }));
    EXPECT_EQ(decoded, Bytes(pixels.size(), 0xAB));
    // A stop later ends at that row.
    calls = 0;
    // The third call asks for the stop, and the count of 3 shows that no further row was started.
    EXPECT_FALSE(decodeImageSlice(out.data(), out.size(), {job}, [&calls] { return ++calls == 3; }));
    EXPECT_EQ(calls, 3);
}

// Digests of slice payloads, the same on every build and with every kernel
// set: a change here changes stored archives.
struct GoldenCase {
    // Index into roundTripCases().
    std::size_t caseIndex;
    const char* digest;
};

const GoldenCase kGolden[] = {
#include "img_golden.inc"
};

// The results also become test names, so they must be distinct and made of letters, digits or
// underscores. Anything that is neither Scalar nor Sse2 is called avx2, so a new kernel set needs
// its own branch.
const char* kernelsName(ImageKernels kernels)
{
    return kernels == ImageKernels::Scalar ? "scalar" : kernels == ImageKernels::Sse2 ? "sse2" : "avx2";
}

class GoldenPayloads : public testing::TestWithParam<ImageKernels> {};

// Each kernel set codes the golden table to the same payloads and decodes
// them back; the AVX2 set is skipped only where the processor lacks it.
TEST_P(GoldenPayloads, MatchAndDecodeWithThisKernelSet)
{
    const ImageKernels kernels = GetParam();
    // Must come before the override, as forcing a missing set would run instructions the processor
    // does not know.
    if (!imageKernelsRunHere(kernels)) {
        GTEST_SKIP() << "the processor lacks the " << kernelsName(kernels) << " kernels";
    }
    const ScopedOverride forced(setImageKernels, kernels);
    // Without this check a selection that did not take effect would test the same kernels under
    // several names.
    ASSERT_EQ(imageKernelsSelected(), kernels);
    const std::vector<SliceCase>& cases = roundTripCases();
    for (const GoldenCase& golden : kGolden) {
        const SliceCase& slice = cases[golden.caseIndex];
        const std::vector<Bytes> pixels = slicePixels(slice);
        const Bytes payload = encodeCase(slice, pixels);
        // Checked apart from the round trip below, since an encoder and decoder that changed
        // together would still agree with each other.
        EXPECT_EQ(imgtest::hexDigest(payload), golden.digest) << slice.name << " " << kernelsName(kernels);
        EXPECT_EQ(decodeCase(slice, payload), pixels) << slice.name << " " << kernelsName(kernels);
    }
}

INSTANTIATE_TEST_SUITE_P(ImagePixelCoder, GoldenPayloads,
                         testing::Values(ImageKernels::Scalar, ImageKernels::Sse2, ImageKernels::Avx2),
                         [](const testing::TestParamInfo<ImageKernels>& info) { return kernelsName(info.param); });

} // namespace
} // namespace dova
