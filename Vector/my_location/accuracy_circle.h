#pragma once

// kvtcore::vector::AccuracyCircle: the my-location dot's accuracy circle as one back end builds
// it (gl_my_location.h, Metal/metal_my_location.h): a filled disc and its rim, unit radius
// around the origin in the map plane, drawn in the underlay pass, and the handle that recolours
// both. Rendering thread only, like the behaviour that holds it.

#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// Straight from the behaviour's colours: premultiplied RGBA bytes.
using AccuracyCircleRgba = std::array<uint8_t, 4>;

class AccuracyCircleColors {
 public:
  virtual ~AccuracyCircleColors() = default;
  // What the disc and the rim draw from the next frame on.
  virtual void Set(const AccuracyCircleRgba& fill, const AccuracyCircleRgba& outline) = 0;
};

struct AccuracyCircle {
  KVTx_base::reffed_ptr<renderer::BaseEntity> fill;
  KVTx_base::reffed_ptr<renderer::BaseEntity> outline;
  std::unique_ptr<AccuracyCircleColors> colors;
};

}  // namespace kvtcore::vector
