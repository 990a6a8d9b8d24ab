#pragma once

// kvtcore::renderer::MetalRenderTarget: the Metal render target. It draws into the next
// drawable of a layer, or, without a layer (or while snapshotting), into an offscreen colour
// texture; it owns the depth and stencil attachments (memoryless: never stored), the render
// pass descriptor, and, from frame start to frame end, the render command encoder and the
// state controller that belongs to it.
//
// Sizes: the attachments exist for sizes of 1 to 8192 each way; other sizes, at construction or
// in SetSize, are ignored and the target keeps what it had (or nothing, and draws nothing).
// A layer with empty bounds skips the frame (FrameStart is false, no encoder). A layer that
// gives no drawable in time drops the frame the same way: nothing is encoded or presented, and
// the renderer counts it as dropped (EntityRenderer::last_frame_dropped) and draws the next.
//
// Frame: FrameStart takes the next drawable (timing the wait with the uptime clock, told to the
// drawable-acquired callback), makes the encoder and its controller; entities draw through them;
// ClearDepth ends the encoder and starts another with colour and stencil loaded and depth
// cleared; FrameEnd ends encoding and has the command buffer present the drawable
// (FrameEndDeferred: defer it for the host). A presented callback, when given, is told each
// presented drawable's id and time, on the device's thread, and keeps the target alive until
// then.
//
// Thread safety: the renderer's thread, except the presented callback (see above).

#include "platform/metal/render_pass_descriptor.h"
#include "platform/metal/types.h"
#include "renderer/render_target.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVTMetalCommandBuffer;
class KVTMetalSharedResources;

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace platform::metal {
class Device;
class Drawable;
class Layer;
class RenderCommandEncoder;
class Texture;
}  // namespace platform::metal

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore::renderer {

class MetalRenderStateController;
class MetalTexture;

class MetalRenderTarget : public RenderTarget {
 public:
  // (drawable id, seconds): the presentation time, or the wait for a drawable.
  using DrawableCallback = std::function<void(uint64_t drawable_id, double seconds)>;
  // Seconds on a clock that does not advance in sleep.
  using UptimeClock = double (*)();

  MetalRenderTarget(std::shared_ptr<platform::metal::Layer> layer,
                    std::shared_ptr<KVTMetalCommandBuffer> command_buffer,
                    std::shared_ptr<KVTMetalSharedResources> shared_resources,
                    platform::metal::PixelFormat color_format,
                    platform::metal::PixelFormat depth_format,
                    platform::metal::PixelFormat stencil_format, int32_t width, int32_t height,
                    float scale, float secondary_scale, DrawableCallback presented_callback,
                    DrawableCallback drawable_acquired_callback);

  void DidStopUsingResource() override;
  bool FrameStart() override;
  void FrameEnd() override;
  void FrameEndDeferred() override;
  void SetClearColor(const math::Vector4f& color) override;
  void SetSize(int32_t width, int32_t height) override;

  // Ends the current encoder and starts another that keeps colour and stencil and clears
  // depth; nothing without an encoder.
  void ClearDepth();
  // Waits until the current command buffer has completed. On: draws into an offscreen texture
  // of the current size from the next frame. Off: drops it (a layer's drawable is drawn into
  // again).
  void SetSnapshotting(bool snapshotting);
  // The offscreen texture's pixels (level 0, slice 0) once the current command buffer has
  // completed; null without one.
  std::shared_ptr<platform::foundation::Data> GetColorAttachmentData();
  // The same as an image (32-bit little-endian, alpha premultiplied first, device RGB) of the
  // target's size and scale; null unless the colour format is BGRA8 and there is data.
  std::shared_ptr<platform::uikit::Image> GetColorAttachmentImage();

  // From FrameStart to FrameEnd; null otherwise.
  const std::shared_ptr<platform::metal::RenderCommandEncoder>& render_command_encoder() const {
    return encoder_;
  }
  MetalRenderStateController* render_state_controller() const { return controller_.get(); }
  const std::shared_ptr<KVTMetalCommandBuffer>& command_buffer() const { return command_buffer_; }
  const std::shared_ptr<platform::metal::Device>& device() const { return device_; }
  // The clock that times the wait for a drawable; a monotonic clock by default.
  void set_uptime_clock(UptimeClock clock) { uptime_clock_ = clock; }

 protected:
  ~MetalRenderTarget() override;

 private:
  void CreateAttachments(int32_t width, int32_t height);
  void BuildRenderPassDescriptor();
  // False when the layer was asked for a drawable and gave none.
  bool UpdateDrawable();
  void StartEncoder();
  void EndFrame(bool deferred);

  const std::shared_ptr<platform::metal::Layer> layer_;
  std::unique_ptr<MetalTexture> offscreen_texture_;
  std::shared_ptr<platform::metal::Texture> depth_texture_;
  std::shared_ptr<platform::metal::Texture> stencil_texture_;
  const platform::metal::PixelFormat color_format_;
  const platform::metal::PixelFormat depth_format_;
  const platform::metal::PixelFormat stencil_format_;
  const std::shared_ptr<KVTMetalSharedResources> shared_resources_;
  const std::shared_ptr<platform::metal::Device> device_;
  const std::shared_ptr<KVTMetalCommandBuffer> command_buffer_;
  std::optional<platform::metal::RenderPassDescriptor> render_pass_descriptor_;
  std::shared_ptr<platform::metal::Drawable> current_drawable_;
  std::shared_ptr<platform::metal::RenderCommandEncoder> encoder_;
  std::unique_ptr<MetalRenderStateController> controller_;
  const DrawableCallback presented_callback_;
  const DrawableCallback drawable_acquired_callback_;
  UptimeClock uptime_clock_;
};

}  // namespace kvtcore::renderer
