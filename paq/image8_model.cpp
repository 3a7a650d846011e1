/*
 * Drives the model for one-byte pixels, grey or palette, bit by bit. At a pixel's first bit mix
 * calls startPixel, which moves the position or starts a new image, loads the neighbourhood and
 * leaves contexts in members; the remaining bits only combine these with the bits known so far.
 * setup must have given the width before the first pixel, since startImage sizes the rings and
 * column bands from it. The start and width of the last image are kept so that its pixels can help
 * predict this one.
 */
#include "paq/image8_model.h"

#include "paq/core/coder_tables.h"
#include "paq/float_to_int.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace dova {

void ByteRing::reset(std::uint64_t bytes, MemoryTracker* tracker)
{
    // A power of two lets a mask do the wrapping: 3,000 bytes become 4,096 with mask 4,095. A
    // request for 0 bytes still gets one.
    const std::uint64_t size = std::bit_ceil(std::max<std::uint64_t>(bytes, 1));
    if (size > 0x80000000u) fatalError("Out of memory.");
    // Storage that is already large enough is reused, so a smaller image allocates nothing.
    if (bytes_.capacity() < size)
        bytes_.create(size, tracker);
    else
        bytes_.setCount(size);
    // 255 is also the level used for neighbours outside the image.
    bytes_.fill(255);
    mask_ = static_cast<std::uint32_t>(size - 1);
    count_ = 0;
}

namespace {

int floorLog2(std::uint32_t v) { return v == 0 ? 0 : std::bit_width(v) - 1; }

}  // namespace

Image8Model::Image8Model(CoderState& state, std::uint64_t sizeBytes)
    : state_(state),
      map_(state, sizeBytes, kPaletteContexts, 64),
      countA_(state, 0, 8, 64),
      countB_(state, 15, 1, 64),
      rm1_(state, kImage8ArithmeticPredictions, 32, 74),
      rm2_(state, kImage8ArithmeticPredictions, 8, 74),
      rm3_(state, kImage8ArithmeticPredictions, 32, 74),
      rm4_(state, 5, 32, 74),
      rm5_(state, 5, 8, 74),
      dhPrev_(state, 8, 8, 64),
      dhOls_(state, 8, 8, 64),
      dhPos_(state, 22, 1, 64),
      dhPrevDiff_(state, 11, 1, 64),
      dhOlsDiff_(state, 11, 1, 64),
      mirrors_(&state.tracker)
{
    for (auto& map : lastValueMaps_) map = std::make_unique<DirectProbabilityMap>(state, 11, 1, 7, 64);
    lastValues_.create(4 * 65536, &state.tracker);
    mirrorRow_.create(MirrorTable::kColumns, &state.tracker);
    struct Shape {
        std::size_t inputs;
        float lambda;
    };
    // The input counts must match the lists that greyPixel adds, in the same order.
    static constexpr Shape kShapes[5] = {{32, 0.996f}, {12, 0.87f}, {15, 0.93f}, {10, 0.8f}, {14, 0.9f}};
    for (int k = 0; k < 5; ++k) ols_[k] = createOlsPredictor(state, kShapes[k].inputs, 1, kShapes[k].lambda, 0.001f);
    // 13 inputs: four neighbours of this pixel and a 3 by 3 square of the previous image.
    olsPrevious_ = createOlsPredictor(state, 13, 1, 0.994f, 0.001f);
}

Image8Model::~Image8Model() = default;

void Image8Model::setup(std::uint32_t width, bool grey)
{
    // Only stored here; the rings and column bands follow in startImage, at the next pixel that
    // does not directly follow the last one.
    width_ = width;
    grey_ = grey;
}

void Image8Model::startImage(std::uint32_t pos)
{
    x_ = 0;
    y_ = 0;
    // Width 1,000 has logarithm 9, so q1_ = 1000 / 18 = 55; its logarithm is 5, so q2_ = 55 / 5 =
    // 11. The lower limits of 1 prevent a division by zero for very small widths.
    q1_ = std::max<std::uint32_t>(1, width_ / static_cast<std::uint32_t>(std::max(1, 2 * floorLog2(width_))));
    q2_ = std::max<std::uint32_t>(1, q1_ / static_cast<std::uint32_t>(std::max(1, floorLog2(q1_))));
    // Palette indices of an image of another width follow other pairs.
    if (!grey_ && width_ != imageWidth_) {
        lastValues_.fill(0);
        for (auto& map : lastValueMaps_) map->reset();
    }
    // The old start and width must be moved on before the new ones replace them.
    previousStart_ = imageStart_;
    previousWidth_ = imageWidth_;
    imageStart_ = pos;
    imageWidth_ = width_;
    // Three rows of levels, and of errors of every prediction.
    codingErrors_.reset(3 * std::uint64_t{width_}, &state_.tracker);
    // The furthest look back is two rows, so three are enough; the 64-bit product cannot wrap
    // before reset checks the size.
    pixelErrors_.reset(3 * std::uint64_t{kPredictions} * width_, &state_.tracker);
    started_ = true;
}

void Image8Model::scanMirrors(std::uint32_t pos)
{
    // Runs before the early return, so a first or narrow row finds distance 0 everywhere and not
    // the pairs of an older row.
    mirrors_.clear();
    if (y_ == 0 || width_ <= 8) return;
    const std::uint32_t e = std::min(MirrorTable::kColumns, width_);
    // Grey pixels mirror up to their lowest bit.
    const std::uint8_t mask = grey_ ? 0xFE : 0xFF;
    std::uint8_t* row = mirrorRow_.data();
    // Called at column 0, where the bytes just before pos are the end of the row above.
    for (std::uint32_t i = 0; i < e; ++i) row[i] = history(pos - e + i) & mask;
    mirrors_.scan(row, e);
}

void Image8Model::previousImage()
{
    const PixelWindow& P = window_;
    const int W = P(0, -1);
    // W stands in when there is no usable previous image; for palette pixels olsPixel_ keeps it in
    // any case.
    prevPixel_ = olsPixel_ = static_cast<std::uint32_t>(W);
    if (hasPreviousImage()) {
        const std::uint32_t at = previousStart_ + width_ * y_ + x_;
        prevPixel_ = history(at);
        if (grey_) {
            OlsPredictor& ols = *olsPrevious_;
            ols.update(static_cast<float>(W));
            for (int v : {W, P(1, -1), P(1, 0), P(1, 1)}) ols.add(static_cast<float>(v));
            for (std::uint32_t row : {at - width_, at, at + width_})
                for (std::uint32_t c : {row - 1, row, row + 1}) ols.add(static_cast<float>(history(c)));
            // NaN gives 0; the value is clamped to a byte and rounded half away from zero.
            olsPixel_ = static_cast<std::uint32_t>(floatToInt(ols.predict(), 0, 255));
        }
    }
    dhPrev_.setContext(prevPixel_);
    dhOls_.setContext(olsPixel_);
}

void Image8Model::startPixel()
{
    const std::uint32_t pos = state_.history.pos;
    // The first pixel the model sees always starts an image, wherever it is
    // (its rings are sized there).
    if (started_ && pos == last_ + 1) {
        // ">=" keeps the column inside the row even if a block changed the
        // width without a gap.
        if (++x_ >= width_) {
            x_ = 0;
            ++y_;
        }
    } else {
        startImage(pos);
    }
    // Set after the comparison above, which needs the position of the previous pixel.
    last_ = pos;
    if (x_ == 0) scanMirrors(pos);
    xq1_ = x_ / q1_;
    xq2_ = x_ / q2_;
    window_.load(state_.history, pos, width_);
    previousImage();

    const PixelWindow& P = window_;
    const int W = P(0, -1), WW = P(0, -2), N = P(1, 0), NW = P(1, -1), NE = P(1, 1), NN = P(2, 0);
    // The mirror partner: right of a pair, the pixel already coded on the
    // left (positive); left of a pair, the partner in the row above
    // (negative).
    const int d = mirrors_.at(x_);
    std::int64_t mirrored = N;
    if (d != 0) {
        // Take a row of 20 with columns 3 and 12 paired. Column 12 holds 9 and reads column 3 of
        // this row; column 3 holds -11 and reads column 12 of the row above. Adding 256 and the
        // sign keep both cases apart from plain N, which stays below 256.
        mirrored = history(pos - static_cast<std::uint32_t>(std::abs(d))) + 256;
        if (d < 0) mirrored = -mirrored;
    }
    map_.set(1, hashValues(1 + 1024 * grey_, mirrored, y_ & 3));

    // Ten yes-or-no answers, one per bit: three differences above 4, then seven comparisons. The
    // result is below 1,024, as its mixer selection requires.
    edges_ = (std::abs(N - W) > 4) << 9 | (std::abs(NE - N) > 4) << 8 | (std::abs(NW - W) > 4) << 7 | (N < W) << 6 |
             (NE < N) << 5 | (NW < W) << 4 | (WW < W) << 3 | (NN < N) << 2 | (P(2, -2) < NW) << 1 | (P(2, 2) < NE);

    if (grey_)
        greyPixel();
    else
        palettePixel();

    state_.imageByteA = static_cast<std::uint8_t>(WW);
    state_.imageByteB = static_cast<std::uint8_t>(W);
    state_.imageByteC = static_cast<std::uint8_t>(NN);
    state_.imageByteD = static_cast<std::uint8_t>(N);
    // A grey selection goes up to 511, so it is halved to fit the byte.
    state_.imageClass = static_cast<std::uint8_t>(selection_ >> (grey_ ? 1 : 0));
    if (grey_) state_.imageNeighbourSum = noiseSum_;
}

void Image8Model::mix(Mixer& m)
{
    // Added before startPixel, so that the error of the last pixel's final bit still counts
    // towards that pixel.
    errorTotal_ += state_.error;
    if (state_.bitPosition == 0) startPixel();

    const int bp = state_.bitPosition;
    const std::uint32_t c0 = state_.c0;
    // The known bits moved to the top of the byte, without the leading 1 of c0. After bits 101, c0
    // is 13 and f is 160; an expected 170 then leaves a difference of 10, and a negative one wraps
    // modulo 256.
    const std::uint32_t f = (c0 << (8 - bp)) & 0xFF;
    if (grey_) {
        countA_.set(0);
        countB_.set(countContextHigh_ + ((countExpected_ - f) & 0xFF) * 8 + static_cast<std::uint32_t>(bp));
    }
    // The shift keeps 19 bits of the 64-bit hash; with three for the bit position they fill the 22
    // bits of dhPos_.
    dhPos_.setContext(static_cast<std::uint32_t>(hashValues(x_, y_) >> 45) * 8 + static_cast<std::uint32_t>(bp));
    dhPrevDiff_.setContext(((prevPixel_ - f) & 0xFF) * 8 + static_cast<std::uint32_t>(bp));
    dhOlsDiff_.setContext(((olsPixel_ - f) & 0xFF) * 8 + static_cast<std::uint32_t>(bp));

    map_.mix(m);
    if (grey_) {
        countA_.mix(m);
        countB_.mix(m);
        for (ResidualMap* map : {&rm1_, &rm2_, &rm3_, &rm4_, &rm5_}) map->mix(m);
    } else {
        for (int j = 0; j < 4; ++j) {
            lastValueMaps_[j]->setContext(lastValuePredictions_[j] + static_cast<std::uint32_t>(bp) * 256);
            lastValueMaps_[j]->mix(m);
        }
    }
    // Without a previous image of this width the maps still learn, but add 0.
    const int scale = hasPreviousImage() ? 64 : 0;
    for (DirectHistoryMap* map : {&dhPrev_, &dhOls_, &dhPos_, &dhPrevDiff_, &dhOlsDiff_}) {
        map->setScale(scale);
        map->mix(m);
    }
    counter_ = (counter_ + 1) & 7;

    const int W = window_(0, -1), N = window_(1, 0);
    m.setContext(static_cast<int>(selection_), 512);
    // Tests whether the bits so far agree with the expected byte: for 170 after three bits, 426 >>
    // 5 is 13, the c0 of 101. At the first bit it is always true.
    m.setContext((c0 == ((expected_ + 256) >> (8 - bp)) ? 1 : 0) + 2 * static_cast<int>(counter_), 16);
    m.setContext((N + W) >> 4, 32);
    m.setContext(static_cast<int>(c0) - 1, 255);
    m.setContext(static_cast<int>(edges_), 1024);
    m.setContext(static_cast<int>(std::min<std::uint32_t>(xq1_, 63)), 64);
    m.setContext(static_cast<int>(std::min<std::uint32_t>(xq2_, 127)), 128);
    m.setContext(static_cast<int>(std::min<std::uint32_t>((x_ + y_) / 32, 255)), 256);
}

}  // namespace dova
