// libFuzzer entry point of the DASH reply reader: a streamed reply fed in chunks and read part
// by part, message blocks plain or compressed.

#include "network/dash/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_dash_fuzz::CheckDASHReplyInput(data, size);
  return 0;
}
