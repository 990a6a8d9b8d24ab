// libFuzzer entry point of the WebP decoding interface: layout, crop, scale, flip, threads and
// dithering come from the first bytes, the rest is the file (see decode_check.h).

#include "codecs/webp/fuzz/decode_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_webp_fuzz::CheckDecodeInput(data, size);
  return 0;
}
