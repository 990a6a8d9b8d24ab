#pragma once

// The platform's renderer clock: the system's monotonic host time, in seconds.

#include "renderer/time.h"

namespace kvtcore {
namespace renderer {
namespace ios {

class Time final : public renderer::Time {
 public:
  double CurrentUpTime() const override;
};

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
