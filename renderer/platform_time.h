#pragma once

// The platform's renderer clock: the media clock (platform/quartzcore/media_time.h), in seconds,
// so that the animations a frame draws follow the clock that a host's display link and layer
// animations follow, and a test that installs a virtual media clock moves them frame by frame.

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
