// libFuzzer target over the platform message runtime's wire readers (see stream_walk.h).

#include "platform_messages/fuzz/stream_walk.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::WalkPlatformStream(data, size);
  return 0;
}
