// libFuzzer target over the platform message runtime's parser (see parse_check.h).

#include "platform_messages/fuzz/parse_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckPlatformParse(data, size);
  return 0;
}
