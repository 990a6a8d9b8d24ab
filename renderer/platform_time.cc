#include "renderer/platform_time.h"

#include <time.h>

namespace kvtcore {
namespace renderer {
namespace ios {

double Time::CurrentUpTime() const {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace ios

std::unique_ptr<Time> Time::CreateTime() {
  return std::make_unique<ios::Time>();
}

}  // namespace renderer
}  // namespace kvtcore
