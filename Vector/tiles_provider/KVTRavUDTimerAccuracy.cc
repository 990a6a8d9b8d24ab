#include "Vector/tiles_provider/KVTRavUDTimerAccuracy.h"

#include <atomic>

namespace {
// Relaxed is enough: the switch is set before any reader exists.
std::atomic<bool> g_rav_ud_timer_accuracy{false};
}  // namespace

void KVTEnableRavUDTimerAccuracyImprovements() {
  g_rav_ud_timer_accuracy.store(true, std::memory_order_relaxed);
}

bool KVTShouldEnableRavUDTimerAccuracyImprovements() {
  return g_rav_ud_timer_accuracy.load(std::memory_order_relaxed);
}
