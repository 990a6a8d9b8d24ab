/*
 * Keeps three process-wide atomic tallies, which the counting functions move by signed amounts and
 * LiveResourcesNow reads back.
 */
#include "platform/metal/live_resources.h"

#include <atomic>

namespace platform::metal {
namespace {

std::atomic<int64_t> g_buffers{0};
std::atomic<int64_t> g_buffer_bytes{0};
std::atomic<int64_t> g_textures{0};

}  // namespace

LiveResources LiveResourcesNow() {
  // The loads are separate and relaxed, so a reading taken during a change may pair a new buffer
  // count with an old byte total.
  return {g_buffers.load(std::memory_order_relaxed), g_buffer_bytes.load(std::memory_order_relaxed),
          g_textures.load(std::memory_order_relaxed)};
}

namespace internal {

void CountBuffer(int64_t count, int64_t bytes) {
  g_buffers.fetch_add(count, std::memory_order_relaxed);
  g_buffer_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void CountTexture(int64_t count) {
  g_textures.fetch_add(count, std::memory_order_relaxed);
}

}  // namespace internal
}  // namespace platform::metal
