#pragma once

// How many buffers and textures of any device are alive, and the bytes of the buffers' CPU
// copies: what a caller that let go of its resources expects to see fall back. The counts move
// as buffers and textures are made and destroyed, on whatever thread.
//
// Thread safety: LiveResourcesNow may be called from any thread.

#include <cstdint>

namespace platform::metal {

struct LiveResources {
  int64_t buffers = 0;
  int64_t buffer_bytes = 0;
  int64_t textures = 0;
};

LiveResources LiveResourcesNow();

namespace internal {
// Called by the buffer's and texture's constructors and destructors.
void CountBuffer(int64_t count, int64_t bytes);
void CountTexture(int64_t count);
}  // namespace internal

}  // namespace platform::metal
