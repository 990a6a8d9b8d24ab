#pragma once

// kvtcore::renderer::ios::GLLayerRenderTarget: a target on a layer. Its framebuffer is built at
// the first frame start with non-empty layer bounds, from storage the current context gives the
// colour renderbuffer at the layer's drawable size (depth and stencil get that same size), and
// kept across frames; a size change drops it and the next frame start builds it again. At the
// end of a frame depth and stencil are discarded (when GL offers discarding) and the colour
// renderbuffer is presented to the layer.
//
// A layer with empty bounds skips frames silently and makes no GL object. A layer whose
// storage cannot be made, or whose framebuffer is incomplete, skips the frame and is tried
// again at the next one (logged).
//
// Thread safety: rendering thread only, with the renderer's context current.

#include "renderer/gl/gl_render_target.h"

#include <cstdint>
#include <memory>

namespace platform::gles {
class Layer;
}  // namespace platform::gles

namespace kvtcore {
namespace renderer {
namespace ios {

enum DepthBufferFormat : int {
  kDepthBufferNone = 0,
  kDepthBuffer16 = 1,  // GL_DEPTH_COMPONENT16
  kDepthBuffer24 = 2,  // GL_DEPTH_COMPONENT24_OES
};

enum StencilBufferFormat : int {
  kStencilBufferNone = 0,
  kStencilBuffer8 = 1,  // GL_STENCIL_INDEX8
};

class GLLayerRenderTarget : public GLRenderTarget {
 public:
  GLLayerRenderTarget(std::shared_ptr<platform::gles::Layer> layer, DepthBufferFormat depth,
                      StencilBufferFormat stencil, int32_t width, int32_t height, float scale,
                      float secondary_scale);

  bool FrameStart() override;
  void FrameEnd() override;
  // A new size drops the framebuffer; the next frame start builds it again.
  void SetSize(int32_t width, int32_t height) override;
  void DidStopUsingResource() override;

  // Whether FrameEnd presents the colour renderbuffer (true by default).
  void set_present_on_frame_end(bool present) { present_on_frame_end_ = present; }

  unsigned framebuffer() const { return framebuffer_; }
  unsigned color_renderbuffer() const { return color_renderbuffer_; }
  unsigned packed_depth_stencil_renderbuffer() const { return packed_depth_stencil_renderbuffer_; }
  unsigned depth_renderbuffer() const { return depth_renderbuffer_; }
  unsigned stencil_renderbuffer() const { return stencil_renderbuffer_; }

 protected:
  ~GLLayerRenderTarget() override;

 private:
  // False at once when there is a framebuffer already.
  bool CreateFramebuffer();
  void DeleteFramebuffer();
  // Depth and stencil renderbuffers of the colour renderbuffer's size: one packed buffer at
  // both attachments, or a depth buffer after the depth format and a stencil buffer, each
  // nothing when its format is none.
  void AttachPackedDepthStencilBuffer(int32_t width, int32_t height);
  void AttachDepthBuffer(int32_t width, int32_t height);
  void AttachStencilBuffer(int32_t width, int32_t height);
  unsigned AttachRenderbuffer(unsigned storage, int32_t width, int32_t height, unsigned attachment,
                              unsigned second_attachment);

  const std::shared_ptr<platform::gles::Layer> layer_;
  const DepthBufferFormat depth_format_;
  const StencilBufferFormat stencil_format_;
  bool present_on_frame_end_ = true;
  unsigned framebuffer_ = 0;
  unsigned color_renderbuffer_ = 0;
  unsigned packed_depth_stencil_renderbuffer_ = 0;
  unsigned depth_renderbuffer_ = 0;
  unsigned stencil_renderbuffer_ = 0;
  bool has_stencil_ = false;
  bool has_depth_ = false;
};

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
