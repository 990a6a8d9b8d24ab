// libFuzzer entry point of the lossless WebP decoder: layout, crop and scale come from the first
// bytes, the rest is the bitstream (see input_check.h).

#include "codecs/webp/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_webp_fuzz::CheckLosslessInput(data, size);
  return 0;
}
