// libFuzzer entry point of the image readers: PNG bytes from files and the service.

#include "platform/coregraphics/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckImageInput(data, size);
  return 0;
}
