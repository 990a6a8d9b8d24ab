// libFuzzer entry point of the encoded-path reader.

#include "sdk/api/values/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckEncodedPathInput(data, size);
  return 0;
}
