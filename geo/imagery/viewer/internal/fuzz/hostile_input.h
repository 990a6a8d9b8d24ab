#pragma once

// One run of the photo-service inputs the engine parses (legacy depth and pano map blobs, and
// image-serving base URLs through the option tokenizer) over bytes chosen by a fuzzer or a
// stored case. The first byte picks the parser. Ends the process when an output breaks the
// bound it must keep relative to the input's size.

#include <cstddef>
#include <cstdint>

namespace geo_imagery_viewer::fuzz {

void CheckHostileInput(const uint8_t* data, size_t size);

}  // namespace geo_imagery_viewer::fuzz
