#pragma once

// kvtcore::vector::BuildingGroupFadeBehavior: while the map has an indoor state, the 3-D
// buildings of the base map fade towards transparency as the camera zooms in, so that indoor
// floors show through: opaque up to zoom 17, 10 % opacity from zoom 20, quadratic ease-out in
// between. When the indoor state goes away, full opacity is applied once.
//
// Threads: the tile updater writes the zoom and the enabled flag, and the renderer commits the
// behaviour, all on the rendering thread (the main thread).

#include "renderer/behavior.h"
#include "renderer/interpolation.h"
#include "renderer/reffed_ptr.h"

#include <string>
#include <vector>

namespace kvtcore::renderer {
class AlphaShaderState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class BuildingGroupFadeBehavior final : public renderer::Behavior {
 public:
  BuildingGroupFadeBehavior(bool enabled,
                            std::vector<KVTx_base::reffed_ptr<renderer::AlphaShaderState>> shaders);

  // Does nothing: the first commit applies the first alpha.
  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override { return 0; }
  // Sets the shaders' alpha when the zoom or the enabled flag changed; whether anything did.
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;

  // The alpha for the stored zoom while enabled.
  float CalculateAlpha() const;

  float zoom() const { return zoom_; }
  void set_zoom(float zoom) { zoom_ = zoom; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

 private:
  ~BuildingGroupFadeBehavior() override;

  std::vector<KVTx_base::reffed_ptr<renderer::AlphaShaderState>> shaders_;
  float zoom_ = 0;
  float applied_zoom_ = 0;
  bool enabled_;
  bool applied_enabled_;
  renderer::QuadraticEaseOutInterpolation easing_;
};

}  // namespace kvtcore::vector
