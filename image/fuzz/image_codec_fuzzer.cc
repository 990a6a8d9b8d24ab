// libFuzzer entry point of the image codecs' readers: compact JPEG containers and nine-patch
// chunks from the service.

#include "image/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckImageCodecInput(data, size);
  return 0;
}
