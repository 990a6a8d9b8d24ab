#pragma once

// kvtcore::renderer::GLRenderTarget: what every GL target does at the start of a frame and
// before a pass is drawn: the viewport over the whole target; a clear of colour (the target's
// clear colour), depth and stencil (to 0); the depth test and face culling after the target's
// switches. At the end of the frame no vertex array stays bound.
//
// Thread safety: rendering thread only, with the renderer's context current.

#include "renderer/render_target.h"

#include <cstdint>

namespace kvtcore {
namespace renderer {

class GLRenderTarget : public RenderTarget {
 public:
  using RenderTarget::RenderTarget;

  void PreDraw(EntityRenderer* renderer) override;
  bool FrameStart() override;
  void FrameEnd() override;
  bool IsOpenGL() const override { return true; }

  // Culling off (mode 0), or on with clockwise (1) or counter-clockwise (other) front faces.
  void EstablishCullingState();

 protected:
  ~GLRenderTarget() override = default;

  // The clear sequence and switches of FrameStart, on the bound framebuffer.
  bool ClearAndEstablishState();
  // A new renderbuffer of `storage` and size, attached to the bound framebuffer at
  // `attachment` (and `second_attachment` when not 0), labelled with the target's name.
  unsigned AttachNewRenderbuffer(unsigned storage, int32_t width, int32_t height,
                                 unsigned attachment, unsigned second_attachment);
};

}  // namespace renderer
}  // namespace kvtcore
