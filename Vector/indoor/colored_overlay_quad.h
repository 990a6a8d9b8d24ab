#pragma once

// kvtcore::vector::ColoredOverlayQuad: the full-view quad of one flat colour that the coloured
// overlay behaviour draws, as one back end builds it (gl_colored_overlay_quad.h,
// Metal/metal_colored_overlay_quad.h): its entity and the handle that fades it. Rendering
// thread only, like the behaviour that holds it.

#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The quad reaches far past the view in clip space, so it covers it at any camera.
inline constexpr float kColoredOverlayQuadExtent = 100;

// The 8-bit channel of an ARGB colour at bit `shift` (24 alpha, 16 red, 8 green, 0 blue).
inline uint8_t ColoredOverlayChannel(uint32_t argb, int shift) {
  return static_cast<uint8_t>((argb >> shift) & 0xff);
}

class ColoredOverlayFade {
 public:
  virtual ~ColoredOverlayFade() = default;
  // Scales the quad's colour by `alpha` from the next frame on.
  virtual void SetAlpha(float alpha) = 0;
  // The uniform colour bytes R, G, B, A (low byte first) on Metal; 0 on GL.
  virtual uint32_t UniformColor() const = 0;
};

struct ColoredOverlayQuad {
  KVTx_base::reffed_ptr<renderer::BaseEntity> entity;
  std::unique_ptr<ColoredOverlayFade> fade;
};

}  // namespace kvtcore::vector
