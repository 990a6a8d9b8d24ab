#include "platform/quartzcore/media_time.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace platform::quartzcore {
namespace {

// The virtual clock's value, stored as the bits of a double so that readers on any thread see
// a whole value; `virtual_installed` says whether it counts.
std::atomic<bool> virtual_installed{false};
std::atomic<double> virtual_now{0};

const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

}  // namespace

double CurrentMediaTime() {
  if (virtual_installed.load(std::memory_order_acquire)) {
    return virtual_now.load(std::memory_order_acquire);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - process_start).count();
}

void VirtualMediaClock::install(double start) {
  virtual_now.store(std::isfinite(start) ? start : 0, std::memory_order_release);
  virtual_installed.store(true, std::memory_order_release);
}

void VirtualMediaClock::uninstall() { virtual_installed.store(false, std::memory_order_release); }

bool VirtualMediaClock::isInstalled() { return virtual_installed.load(std::memory_order_acquire); }

void VirtualMediaClock::advance(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  double now = virtual_now.load(std::memory_order_relaxed);
  while (!virtual_now.compare_exchange_weak(now, now + seconds, std::memory_order_acq_rel)) {
  }
}

}  // namespace platform::quartzcore
