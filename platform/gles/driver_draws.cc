/*
 * Keeps one process-wide atomic tally that threads raise by one per draw and read without a lock.
 */
#include "platform/gles/driver_draws.h"

#include <atomic>

namespace platform::gles {
namespace {

std::atomic<uint64_t> g_draws{0};

}  // namespace

uint64_t DriverDrawsSoFar() {
  return g_draws.load(std::memory_order_relaxed);
}

void CountDriverDraw() {
  g_draws.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace platform::gles
