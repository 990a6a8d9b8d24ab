#pragma once

// kvtcore::renderer::FBORenderTarget: an offscreen target of fixed size: a framebuffer with an
// RGBA8 colour renderbuffer and depth and stencil (one packed renderbuffer when GL offers
// packed depth-stencil, two otherwise), made when the target starts being used and deleted
// when it stops. A framebuffer GL calls incomplete is reported and the target refuses to be
// used. Drawing binds the target's framebuffer and puts back the one bound when it was made.
// SnapshotToMemory copies the pixels out (RGBA, bottom row first).
//
// Thread safety: rendering thread only, with the renderer's context current.

#include "renderer/gl/gl_render_target.h"

#include <cstdint>

namespace kvtcore {
namespace renderer {

class FBORenderTarget : public GLRenderTarget {
 public:
  FBORenderTarget(int32_t width, int32_t height, float scale, float secondary_scale);

  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  void PreDraw(EntityRenderer* renderer) override;
  void PostDraw(EntityRenderer* renderer) override;
  bool FrameStart() override;
  // The size is fixed: another size is reported and ignored.
  void SetSize(int32_t width, int32_t height) override;

  // Writes width x height x 4 bytes to `destination`.
  void SnapshotToMemory(void* destination);

  unsigned framebuffer() const { return framebuffer_; }
  bool packed() const { return packed_; }

 protected:
  ~FBORenderTarget() override = default;

 private:
  void DeleteFramebuffer();

  unsigned previous_framebuffer_ = 0;
  unsigned framebuffer_ = 0;
  unsigned depth_renderbuffer_ = 0;
  unsigned stencil_renderbuffer_ = 0;
  unsigned color_renderbuffer_ = 0;
  unsigned packed_depth_stencil_renderbuffer_ = 0;
  bool packed_ = false;
};

}  // namespace renderer
}  // namespace kvtcore
