#pragma once

// Render pipelines: the shader functions, the attachment pixel formats, the colour write mask
// and blending of a draw, fixed when the pipeline state is made (device.h).
//
// Descriptors are values: equal when every field is (functions compare by identity), with a
// hash to match, so that caches can key on them.
//
// Thread safety: descriptors are plain values; pipeline states are immutable.

#include "platform/metal/library.h"
#include "platform/metal/object.h"
#include "platform/metal/types.h"

#include <cstddef>
#include <memory>
#include <string>

namespace platform::metal {

class Device;

struct RenderPipelineColorAttachmentDescriptor {
  PixelFormat pixelFormat = PixelFormat::kInvalid;
  uint64_t writeMask = kColorWriteMaskAll;
  bool blendingEnabled = false;
  BlendOperation rgbBlendOperation = BlendOperation::kAdd;
  BlendOperation alphaBlendOperation = BlendOperation::kAdd;
  BlendFactor sourceRGBBlendFactor = BlendFactor::kOne;
  BlendFactor sourceAlphaBlendFactor = BlendFactor::kOne;
  BlendFactor destinationRGBBlendFactor = BlendFactor::kZero;
  BlendFactor destinationAlphaBlendFactor = BlendFactor::kZero;

  friend bool operator==(const RenderPipelineColorAttachmentDescriptor&,
                         const RenderPipelineColorAttachmentDescriptor&) = default;
};

struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<Function> vertexFunction;
  // None for a pipeline that writes depth or stencil only.
  std::shared_ptr<Function> fragmentFunction;
  // One colour attachment.
  RenderPipelineColorAttachmentDescriptor colorAttachments[1];
  PixelFormat depthAttachmentPixelFormat = PixelFormat::kInvalid;
  PixelFormat stencilAttachmentPixelFormat = PixelFormat::kInvalid;

  friend bool operator==(const RenderPipelineDescriptor& a, const RenderPipelineDescriptor& b);
  size_t hash() const;
};

struct RenderPipelineDescriptorHash {
  size_t operator()(const RenderPipelineDescriptor& d) const { return d.hash(); }
};

class RenderPipelineState : public Object {
 public:
  RenderPipelineState(std::shared_ptr<Device> device, const RenderPipelineDescriptor& descriptor);

  const std::shared_ptr<Device>& device() const { return device_; }
  // What the state was made from, so that a variant of it can be made (another attachment
  // format or blending).
  const RenderPipelineDescriptor& descriptor() const { return descriptor_; }
  PixelFormat colorPixelFormat() const { return color_format_; }
  PixelFormat depthPixelFormat() const { return depth_format_; }
  PixelFormat stencilPixelFormat() const { return stencil_format_; }

 private:
  const std::shared_ptr<Device> device_;
  const RenderPipelineDescriptor descriptor_;
  const PixelFormat color_format_;
  const PixelFormat depth_format_;
  const PixelFormat stencil_format_;
};

}  // namespace platform::metal
