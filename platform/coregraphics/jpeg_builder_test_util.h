#pragma once

// Builds baseline JPEG files for tests with the library's own encoder.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::coregraphics {

// A baseline JPEG of width x height pixels (rows tight, `components` bytes each: 1 for grey, 3
// for RGB) at `quality`, with the encoder's standard tables: quantisation tables scaled to the
// quality, the typical Huffman tables, colour sampled 2 x 2 for luma and 1 x 1 for chroma.
std::string EncodeJPEGForTest(const std::vector<uint8_t>& pixels, int width, int height,
                              int components, int quality);

}  // namespace platform::coregraphics
