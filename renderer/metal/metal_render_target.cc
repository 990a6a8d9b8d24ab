/*
 * Turns each frame into a render pass on a layer's drawable or on an offscreen texture. One stored
 * pass descriptor links the steps: creating attachments fills it, the frame start puts the
 * drawable's texture in it, and the encoder is made from it. While it is empty, no encoder is made
 * and the drawing steps do nothing. The encoder and its state controller are replaced or dropped
 * together, so neither outlives the pass. Reading pixels back and switching snapshots first wait
 * for the command buffer.
 */
#include "renderer/metal/metal_render_target.h"

#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/metal/device.h"
#include "platform/metal/drawable.h"
#include "platform/metal/layer.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/texture.h"
#include "platform/uikit/image.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_texture.h"

#include <ctime>

namespace kvtcore::renderer {
namespace {

using platform::metal::LoadAction;
using platform::metal::PixelFormat;
using platform::metal::StorageMode;

constexpr int32_t kMaxSide = 8192;

// Both sides must pass before a texture is made: 8192 x 1 is accepted, 0 x 100 and 8193 x 1 are
// not. The lower bound also keeps negative sizes from the unsigned casts in AttachmentDescriptor,
// where they would become huge.
bool SizeInRange(int32_t width, int32_t height) {
  return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide;
}

// The origin of this clock is arbitrary, so only differences between two readings mean anything.
// Seconds and nanoseconds are joined into one number: 12 s and 500000000 ns give 12.5.
double MonotonicRawSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Expects a size that passed SizeInRange. The storage mode is left to the caller: depth and
// stencil become memoryless, while the offscreen colour keeps the default because its pixels are
// read back.
platform::metal::TextureDescriptor AttachmentDescriptor(PixelFormat format, int32_t width,
                                                        int32_t height) {
  platform::metal::TextureDescriptor descriptor =
      platform::metal::TextureDescriptor::texture2DDescriptor(format, static_cast<uint64_t>(width),
                                                              static_cast<uint64_t>(height), false);
  descriptor.usage = platform::metal::kTextureUsageRenderTarget;
  return descriptor;
}

}  // namespace

// device_ is read from the member shared_resources_, because the parameter has been moved from by
// then. This relies on shared_resources_ being declared before device_ in the class.
MetalRenderTarget::MetalRenderTarget(std::shared_ptr<platform::metal::Layer> layer,
                                     std::shared_ptr<KVTMetalCommandBuffer> command_buffer,
                                     std::shared_ptr<KVTMetalSharedResources> shared_resources,
                                     PixelFormat color_format, PixelFormat depth_format,
                                     PixelFormat stencil_format, int32_t width, int32_t height,
                                     float scale, float secondary_scale,
                                     DrawableCallback presented_callback,
                                     DrawableCallback drawable_acquired_callback)
    : RenderTarget(width, height, scale, secondary_scale), layer_(std::move(layer)),
      color_format_(color_format), depth_format_(depth_format), stencil_format_(stencil_format),
      shared_resources_(std::move(shared_resources)),
      device_(shared_resources_ != nullptr ? shared_resources_->device() : nullptr),
      command_buffer_(std::move(command_buffer)),
      presented_callback_(std::move(presented_callback)),
      drawable_acquired_callback_(std::move(drawable_acquired_callback)),
      uptime_clock_(&MonotonicRawSeconds) {
  // With a size out of range the pass descriptor stays empty, and that is what later keeps
  // StartEncoder from making an encoder. A later SetSize with a valid size fills it.
  if (SizeInRange(width, height)) CreateAttachments(width, height);
}

MetalRenderTarget::~MetalRenderTarget() = default;

// Takes the size as arguments because SetSize calls this while width() and height() still give the
// old size.
void MetalRenderTarget::CreateAttachments(int32_t width, int32_t height) {
  if (layer_ == nullptr) {
    offscreen_texture_ = std::make_unique<MetalTexture>(
        device_, AttachmentDescriptor(color_format_, width, height), "Offscreen Color Attachment");
  }
  depth_texture_ = nullptr;
  stencil_texture_ = nullptr;
  if (device_ != nullptr) {
    if (depth_format_ == PixelFormat::kDepth32FloatStencil8 ||
        depth_format_ == PixelFormat::kDepth32Float) {
      platform::metal::TextureDescriptor descriptor =
          AttachmentDescriptor(depth_format_, width, height);
      // Memoryless contents exist only while the pass runs, so the pass descriptor pairs them with
      // a store action of don't care.
      descriptor.storageMode = StorageMode::kMemoryless;
      depth_texture_ = device_->newTextureWithDescriptor(descriptor);
      // When both formats are the combined one, a single texture serves as the depth and the
      // stencil attachment.
      if (stencil_format_ == PixelFormat::kDepth32FloatStencil8) stencil_texture_ = depth_texture_;
    }
    if (stencil_format_ == PixelFormat::kStencil8) {
      platform::metal::TextureDescriptor descriptor =
          AttachmentDescriptor(stencil_format_, width, height);
      descriptor.storageMode = StorageMode::kMemoryless;
      stencil_texture_ = device_->newTextureWithDescriptor(descriptor);
    }
  }
  BuildRenderPassDescriptor();
}

// Reads the base class's clear colour and the current textures, so it has to run again after
// either changes. Depth clears to 1.0, the far end of Metal's depth range.
void MetalRenderTarget::BuildRenderPassDescriptor() {
  platform::metal::RenderPassDescriptor descriptor;
  platform::metal::RenderPassColorAttachmentDescriptor& color = descriptor.colorAttachments[0];
  // With a layer, the drawable's texture is set at every frame start.
  color.texture = offscreen_texture_ != nullptr ? offscreen_texture_->texture() : nullptr;
  color.loadAction = LoadAction::kClear;
  color.storeAction = platform::metal::StoreAction::kStore;
  color.clearColor = {clear_color().x, clear_color().y, clear_color().z, clear_color().w};
  descriptor.depthAttachment.texture = depth_texture_;
  descriptor.depthAttachment.loadAction = LoadAction::kClear;
  descriptor.depthAttachment.storeAction = platform::metal::StoreAction::kDontCare;
  descriptor.depthAttachment.clearDepth = 1.0;
  descriptor.stencilAttachment.texture = stencil_texture_;
  descriptor.stencilAttachment.loadAction = LoadAction::kClear;
  descriptor.stencilAttachment.storeAction = platform::metal::StoreAction::kDontCare;
  descriptor.stencilAttachment.clearStencil = 0;
  render_pass_descriptor_ = descriptor;
}

// Also true when no drawable is needed or none can be used: without a layer, while an offscreen
// texture exists, or without a valid size and descriptor. The layer is not asked in those cases.
bool MetalRenderTarget::UpdateDrawable() {
  if (layer_ == nullptr || offscreen_texture_ != nullptr || !SizeInRange(width(), height()) ||
      !render_pass_descriptor_) {
    return true;
  }
  // nextDrawable can block while the layer's drawables are all in use, so the wait is timed around
  // this one call.
  const double start = uptime_clock_();
  current_drawable_ = layer_->nextDrawable();
  const double waited = uptime_clock_() - start;
  // Told of failures too: a wait of 1 s that gave no drawable is reported as id 0 and 1.0.
  if (drawable_acquired_callback_ != nullptr) {
    drawable_acquired_callback_(current_drawable_ != nullptr ? current_drawable_->drawableID() : 0,
                                waited);
  }
  if (current_drawable_ != nullptr && presented_callback_ != nullptr) {
    // The target lives until its drawable is presented.
    KVTx_base::reffed_ptr<MetalRenderTarget> self(this);
    // The callback is copied into the handler, and the lambda is mutable so that it can release
    // its reference to the target right after the call, without waiting for the drawable to
    // destroy the handler.
    current_drawable_->addPresentedHandler(
        [self, callback = presented_callback_](const platform::metal::Drawable& drawable) mutable {
          callback(drawable.drawableID(), drawable.presentedTime());
          self.reset();
        });
  }
  // Cleared when there is no drawable, so that the descriptor does not hold on to an earlier
  // frame's texture.
  render_pass_descriptor_->colorAttachments[0].texture =
      current_drawable_ != nullptr ? current_drawable_->texture() : nullptr;
  return current_drawable_ != nullptr;
}

// The controller must be new as well: a new encoder starts from Metal's defaults, and a controller
// that remembered, say, back-face culling from the old one would drop the call that sets it again.
// Without shared resources there can be an encoder and no controller.
void MetalRenderTarget::StartEncoder() {
  encoder_ = command_buffer_ != nullptr && render_pass_descriptor_
                 ? command_buffer_->renderCommandEncoderWithDescriptor(*render_pass_descriptor_)
                 : nullptr;
  controller_ = encoder_ != nullptr && shared_resources_ != nullptr
                    ? std::make_unique<MetalRenderStateController>(
                          encoder_, *shared_resources_->defaultRenderStates())
                    : nullptr;
}

bool MetalRenderTarget::FrameStart() {
  // Checked before the layer is asked for a drawable. On both early returns the base class's
  // FrameStart is not run.
  if (layer_ != nullptr && layer_->bounds().isEmpty()) {
    encoder_ = nullptr;
    controller_ = nullptr;
    return false;
  }
  // Without a drawable the pass would have no colour target: the frame is dropped, and the
  // renderer draws the next one even without changes.
  if (!UpdateDrawable()) {
    encoder_ = nullptr;
    controller_ = nullptr;
    return false;
  }
  StartEncoder();
  return RenderTarget::FrameStart();
}

void MetalRenderTarget::EndFrame(bool deferred) {
  RenderTarget::FrameEnd();
  // Metal requires encoding to end before the command buffer is committed, so this comes before
  // the drawable is handed over.
  if (encoder_ != nullptr) encoder_->endEncoding();
  // A frame drawn offscreen has no drawable and ends without presenting anything.
  if (current_drawable_ != nullptr && command_buffer_ != nullptr) {
    if (deferred) {
      command_buffer_->deferDrawable(current_drawable_);
    } else {
      command_buffer_->presentDrawable(current_drawable_);
    }
  }
  // A layer has only a few drawables, and one kept here would be missing when the next frame asks.
  current_drawable_ = nullptr;
  encoder_ = nullptr;
  controller_ = nullptr;
}

void MetalRenderTarget::FrameEnd() {
  EndFrame(false);
}

void MetalRenderTarget::FrameEndDeferred() {
  EndFrame(true);
}

// The old controller is destroyed here, so a pointer taken earlier from render_state_controller()
// must be fetched again, and state set before this call must be applied again.
void MetalRenderTarget::ClearDepth() {
  if (encoder_ == nullptr || !render_pass_descriptor_) return;
  // A command buffer can have only one open encoder at a time.
  encoder_->endEncoding();
  platform::metal::RenderPassDescriptor& descriptor = *render_pass_descriptor_;
  // Loading keeps the colour drawn so far in this frame; clearing would erase it.
  descriptor.colorAttachments[0].loadAction = LoadAction::kLoad;
  descriptor.depthAttachment.loadAction = LoadAction::kClear;
  descriptor.stencilAttachment.loadAction = LoadAction::kLoad;
  StartEncoder();
  // The stored descriptor is used again by the next FrameStart, which would otherwise start on top
  // of old colour.
  descriptor.colorAttachments[0].loadAction = LoadAction::kClear;
  descriptor.depthAttachment.loadAction = LoadAction::kClear;
  descriptor.stencilAttachment.loadAction = LoadAction::kClear;
}

void MetalRenderTarget::SetClearColor(const math::Vector4f& color) {
  // The base class must have the new colour first, since the rebuild below reads it through
  // clear_color(). An encoder already open keeps the old one.
  RenderTarget::SetClearColor(color);
  if (!render_pass_descriptor_) return;
  // Rebuilt with the textures it has (a drawable's colour texture stays until the next frame).
  const std::shared_ptr<platform::metal::Texture> color_texture =
      render_pass_descriptor_->colorAttachments[0].texture;
  BuildRenderPassDescriptor();
  render_pass_descriptor_->colorAttachments[0].texture = color_texture;
}

// An unchanged size returns early and keeps the textures. Otherwise the layer's drawables and the
// attachments get the same new size, and the base class learns it last.
void MetalRenderTarget::SetSize(int32_t width, int32_t height) {
  if ((width == this->width() && height == this->height()) || !SizeInRange(width, height)) return;
  if (layer_ != nullptr) layer_->setDrawableSize({width, height});
  CreateAttachments(width, height);
  RenderTarget::SetSize(width, height);
}

void MetalRenderTarget::SetSnapshotting(bool snapshotting) {
  if (command_buffer_ != nullptr) command_buffer_->waitUntilCompleted();
  if (!snapshotting) {
    offscreen_texture_ = nullptr;
    return;
  }
  // Already snapshotting: the texture and its pixels are kept.
  if (offscreen_texture_ != nullptr) return;
  offscreen_texture_ = std::make_unique<MetalTexture>(
      device_, AttachmentDescriptor(color_format_, width(), height()),
      "Offscreen Color Attachment");
  if (render_pass_descriptor_) {
    // UpdateDrawable leaves the descriptor alone while an offscreen texture exists, so the texture
    // has to be put in here.
    render_pass_descriptor_->colorAttachments[0].texture = offscreen_texture_->texture();
  }
}

std::shared_ptr<platform::foundation::Data> MetalRenderTarget::GetColorAttachmentData() {
  // The GPU may still be writing the texture; reading earlier could return an unfinished frame.
  if (command_buffer_ != nullptr) command_buffer_->waitUntilCompleted();
  if (offscreen_texture_ == nullptr) return nullptr;
  return offscreen_texture_->GetImageData(0, 0);
}

std::shared_ptr<platform::uikit::Image> MetalRenderTarget::GetColorAttachmentImage() {
  // Checked before the data is fetched, so another format costs no wait.
  if (color_format_ != PixelFormat::kBGRA8Unorm) return nullptr;
  std::shared_ptr<platform::foundation::Data> data = GetColorAttachmentData();
  if (data == nullptr) return nullptr;
  namespace cg = platform::coregraphics;
  // Rows are taken as tightly packed, 4 bytes a pixel: a width of 100 gives 400 bytes a row. Bytes
  // in the order B, G, R, A, read as a little-endian 32-bit value, have alpha in the top byte,
  // hence alpha first.
  std::shared_ptr<const cg::Image> image = cg::Image::create(
      width(), height(), 8, 32, static_cast<size_t>(width()) * 4, cg::ColorSpace::deviceRGB(),
      cg::kBitmapByteOrder32Little |
          cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedFirst),
      std::move(data));
  if (image == nullptr) return nullptr;
  return platform::uikit::Image::imageWithCGImage(std::move(image), scale(),
                                                  platform::uikit::ImageOrientation::kUp);
}

void MetalRenderTarget::DidStopUsingResource() {
  // Gives back a drawable still held when the target goes out of use without a frame end.
  current_drawable_ = nullptr;
  RenderTarget::DidStopUsingResource();
}

}  // namespace kvtcore::renderer
