// The pixel coder's bit loop built for AVX2 processors: the same templates
// as the baseline build in img_model.cpp, compiled here with AVX2 enabled and
// run only where the processor reports it. Every header is included before
// the switch, so nothing outside this loop is built for AVX2.
#include "coders/img_mixer.h"
#include "coders/img_model.h"
#include "coders/img_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#pragma GCC target("avx2")

#include "coders/img_model_bits.h"

namespace dova {

template void ImageModel::encodeByteWith<ImageKernels::Avx2>(SliceEncoder&, int);
template int ImageModel::decodeByteWith<ImageKernels::Avx2>(SliceDecoder&);

} // namespace dova
