// libFuzzer entry point of the foundation's readers of outside input: keyed archives, strings
// files and user defaults files.

#include "platform/foundation/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckFoundationInput(data, size);
  return 0;
}
