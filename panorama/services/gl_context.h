#pragma once

// The GL engine view's framebuffer on its layer: a colour renderbuffer whose storage the current
// context takes from the layer, plus depth and stencil renderbuffers of the same pixel size, one
// packed depth-stencil renderbuffer where GL offers it and both are asked for.
//
// States: without a framebuffer (framebuffer() is 0) and with one. The constructor,
// CreateFramebufferAsNeeded and FrameStart build it when there is none; a layer that gives no
// storage (an empty one) or an incomplete framebuffer leaves none, and the next FrameStart tries
// again. DeleteFramebuffer, a pixel-size change in SetSize and the destructor drop it. FrameEnd
// presents only with a framebuffer.
//
// Threads: the rendering thread only, with the view's context current. The capability statics
// are set once per process, at the first framebuffer built with a context current.

#include <cstdint>
#include <memory>

namespace platform::gles {
class Layer;
}  // namespace platform::gles

namespace geo_imagery_viewer::platform_ios {

enum DepthBufferFormat : int {
  kDepthBufferNone = 0,
  kDepthBuffer16 = 1,
  kDepthBuffer24 = 2,
};

enum StencilBufferFormat : int {
  kStencilBufferNone = 0,
  kStencilBuffer8 = 1,
};

class IVIOSGLContext {
 public:
  // Sizes in points; builds the framebuffer at once.
  IVIOSGLContext(std::shared_ptr<platform::gles::Layer> layer, DepthBufferFormat depth,
                 StencilBufferFormat stencil, int width, int height, float scale);
  ~IVIOSGLContext();
  IVIOSGLContext(const IVIOSGLContext&) = delete;
  IVIOSGLContext& operator=(const IVIOSGLContext&) = delete;

  void CreateFramebufferAsNeeded();
  // A new pixel size (points times scale, truncated) drops the framebuffer until the next
  // FrameStart; the same pixel size keeps it.
  void SetSize(int width, int height, float scale);
  // Builds the framebuffer if needed and binds it with the colour renderbuffer.
  void FrameStart();
  // Presents the colour renderbuffer to the layer.
  void FrameEnd();
  void DeleteFramebuffer();

  // Whether the context's extension string lists `name` as a whole name.
  static bool ExtensionSupported(const char* name);
  static bool IsPackedDepthStencilSupported();
  // Copies the extension string, once per process; a context must be current.
  static void InitializeCapabilities();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  float scale() const { return scale_; }
  uint32_t framebuffer() const { return framebuffer_; }
  uint32_t color_renderbuffer() const { return color_renderbuffer_; }
  uint32_t packed_depth_stencil_renderbuffer() const { return packed_depth_stencil_renderbuffer_; }
  uint32_t depth_renderbuffer() const { return depth_renderbuffer_; }
  uint32_t stencil_renderbuffer() const { return stencil_renderbuffer_; }

 private:
  void CreateFramebuffer();

  int32_t width_;
  int32_t height_;
  float scale_;
  const std::shared_ptr<platform::gles::Layer> layer_;
  const DepthBufferFormat depth_format_;
  const StencilBufferFormat stencil_format_;
  uint32_t framebuffer_ = 0;
  uint32_t color_renderbuffer_ = 0;
  uint32_t packed_depth_stencil_renderbuffer_ = 0;
  uint32_t depth_renderbuffer_ = 0;
  uint32_t stencil_renderbuffer_ = 0;
};

}  // namespace geo_imagery_viewer::platform_ios
