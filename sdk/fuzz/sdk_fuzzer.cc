// libFuzzer entry point of the SDK utilities' readers of outside input: feature-identifier
// text, URLs and int32 array archives.

#include "sdk/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckSdkUtilityInput(data, size);
  return 0;
}
