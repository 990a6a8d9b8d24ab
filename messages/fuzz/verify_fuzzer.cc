// libFuzzer target over wire-format verification: flat and chunked bytes must verify alike, and
// bytes that a type's eager-verify function accepts must parse as that type.

#include "messages/fuzz/verify_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckVerifyInput(data, size);
  return 0;
}
