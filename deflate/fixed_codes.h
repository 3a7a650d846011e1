#pragma once

#include "deflate/huffman.h"

namespace dova {

// The fixed-Huffman codes of BTYPE 1, built once per process.
const HuffmanReader& fixedLitLenReader();
const HuffmanReader& fixedDistReader();
const HuffmanWriter& fixedLitLenWriter();
const HuffmanWriter& fixedDistWriter();

} // namespace dova
