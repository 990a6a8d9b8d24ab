/*
 * Carries encoder setup in small immutable objects: a constructor fixes the state's type and
 * values, and Apply hands them to a MetalRenderStateController. The states neither check nor
 * compare what they hold; the controller turns away empty objects and skips values already in
 * force, so applying the same state twice in a row encodes nothing new. The descriptor helper
 * stands apart from this path and touches no state object.
 */
#include "renderer/metal/metal_render_state.h"

#include "base/class_name.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/library.h"
#include "platform/metal/render_pipeline.h"
#include "renderer/metal/metal_render_state_controller.h"

namespace kvtcore::renderer {

// kPipeline has no case of its own and is answered by the default. A type added to the enum
// without a case here would therefore read as "Pipeline", with no warning from the int32_t switch.
const char* MetalRenderState::StateTypeName(int32_t type) {
  switch (type) {
  case kDepthStencil:
    return "DepthStencil";
  case kBuffers:
    return "Buffers";
  case kTextures:
    return "Textures";
  case kCullingAndWindingOrder:
    return "CullingAndWindingOrder";
  case kInvalidState:
    return "InvalidState";
  default:
    return "Pipeline";
  }
}

// __PRETTY_FUNCTION__ names the class this body is written in, not the object's own. Buffer,
// texture and culling states inherit it, so they print as MetalRenderState and the type name tells
// them apart.
std::string MetalRenderState::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) +
         " (subclass): state=" + StateTypeName(type_) + ">";
}

MetalPipelineRenderState::MetalPipelineRenderState(
    std::shared_ptr<platform::metal::RenderPipelineState> state)
    : MetalRenderState(kPipeline), state_(std::move(state)) {}

void MetalPipelineRenderState::Apply(MetalRenderStateController& controller) const {
  controller.SetPipeline(state_);
}

// Repeats the base's prefix instead of calling it, because __PRETTY_FUNCTION__ must expand inside
// this class to give its name. A null pipeline prints as "(null)".
std::string MetalPipelineRenderState::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) +
         " (subclass): state=" + StateTypeName(type()) +
         ", name=" + (state_ != nullptr ? state_->label() : std::string("(null)")) + ">";
}

platform::metal::RenderPipelineDescriptor MetalPipelineRenderState::PipelineDescriptor(
    const std::string& label, platform::metal::PixelFormat color_format,
    platform::metal::PixelFormat depth_format, platform::metal::PixelFormat stencil_format,
    uint64_t color_write_mask, const BlendSetup& blend,
    std::shared_ptr<platform::metal::Function> vertex_function,
    std::shared_ptr<platform::metal::Function> fragment_function) {
  platform::metal::RenderPipelineDescriptor descriptor;
  descriptor.label = label;
  descriptor.vertexFunction = std::move(vertex_function);
  descriptor.fragmentFunction = std::move(fragment_function);
  descriptor.depthAttachmentPixelFormat = depth_format;
  descriptor.stencilAttachmentPixelFormat = stencil_format;
  platform::metal::RenderPipelineColorAttachmentDescriptor& color = descriptor.colorAttachments[0];
  color.pixelFormat = color_format;
  color.writeMask = color_write_mask;
  color.blendingEnabled = blend.blending_enabled;
  // With blending off the descriptor keeps its own default operations and factors, so setups that
  // differ merely in unused factors give the same descriptor. With blending on, BlendSetup's
  // defaults compute source * 1 + destination * 0: a source of 0.6 over 0.3 stays 0.6.
  if (blend.blending_enabled) {
    color.rgbBlendOperation = blend.rgb_blend_operation;
    color.alphaBlendOperation = blend.alpha_blend_operation;
    color.sourceRGBBlendFactor = blend.source_rgb_blend_factor;
    color.sourceAlphaBlendFactor = blend.source_alpha_blend_factor;
    color.destinationRGBBlendFactor = blend.destination_rgb_blend_factor;
    color.destinationAlphaBlendFactor = blend.destination_alpha_blend_factor;
  }
  return descriptor;
}

MetalDepthStencilRenderState::MetalDepthStencilRenderState(
    std::shared_ptr<platform::metal::DepthStencilState> state, float depth_bias,
    float depth_slope_scale, float depth_bias_clamp, uint32_t stencil_front_value,
    uint32_t stencil_back_value, platform::metal::DepthClipMode depth_clip_mode)
    : MetalRenderState(kDepthStencil), state_(std::move(state)), depth_bias_(depth_bias),
      depth_slope_scale_(depth_slope_scale), depth_bias_clamp_(depth_bias_clamp),
      stencil_front_value_(stencil_front_value), stencil_back_value_(stencil_back_value),
      depth_clip_mode_(depth_clip_mode) {}

// Bias, clip mode and stencil references are encoder settings in Metal, not part of the
// depth-stencil object, so two states may share that object and differ in the rest. If the object
// is null the controller reports it, and the other three settings still go through.
void MetalDepthStencilRenderState::Apply(MetalRenderStateController& controller) const {
  controller.SetDepthStencilState(state_);
  controller.SetDepthBiasSlopeAndClamp(depth_bias_, depth_slope_scale_, depth_bias_clamp_);
  controller.SetDepthClipMode(depth_clip_mode_);
  controller.SetStencilFrontAndBackValues(stencil_front_value_, stencil_back_value_);
}

std::string MetalDepthStencilRenderState::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) +
         " (subclass): state=" + StateTypeName(type()) +
         ", name=" + (state_ != nullptr ? state_->label() : std::string("(null)")) + ">";
}

// The binding is an aggregate filled in member order, so index and offset swap places here:
// arguments (buffer, 2, 16) become offset 16 at index 2. The fragment list stays empty.
MetalBufferRenderState::MetalBufferRenderState(std::shared_ptr<MetalBuffer> buffer, uint64_t index,
                                               uint64_t offset)
    : MetalRenderState(kBuffers),
      vertex_bindings_{BufferObjectBinding{std::move(buffer), offset, index}} {}

MetalBufferRenderState::MetalBufferRenderState(std::vector<BufferObjectBinding> vertex_bindings,
                                               std::vector<BufferObjectBinding> fragment_bindings)
    : MetalRenderState(kBuffers), vertex_bindings_(std::move(vertex_bindings)),
      fragment_bindings_(std::move(fragment_bindings)) {}

// An empty buffer is reported and skipped while the loop goes on. If a list names an index twice,
// the later binding stays; slots it does not name keep what was bound before.
void MetalBufferRenderState::Apply(MetalRenderStateController& controller) const {
  for (const BufferObjectBinding& binding : vertex_bindings_) {
    controller.SetVertexBuffer(binding.buffer, binding.offset, binding.index);
  }
  for (const BufferObjectBinding& binding : fragment_bindings_) {
    controller.SetFragmentBuffer(binding.buffer, binding.offset, binding.index);
  }
}

// The single texture goes to the fragment list, whereas the single buffer above goes to the vertex
// list.
MetalTextureRenderState::MetalTextureRenderState(std::shared_ptr<MetalTexture> texture,
                                                 uint64_t index)
    : MetalRenderState(kTextures), fragment_bindings_{TextureBinding{std::move(texture), index}} {}

MetalTextureRenderState::MetalTextureRenderState(std::vector<TextureBinding> vertex_bindings,
                                                 std::vector<TextureBinding> fragment_bindings)
    : MetalRenderState(kTextures), vertex_bindings_(std::move(vertex_bindings)),
      fragment_bindings_(std::move(fragment_bindings)) {}

void MetalTextureRenderState::Apply(MetalRenderStateController& controller) const {
  for (const TextureBinding& binding : vertex_bindings_) {
    controller.SetVertexTexture(binding.texture, binding.index);
  }
  for (const TextureBinding& binding : fragment_bindings_) {
    controller.SetFragmentTexture(binding.texture, binding.index);
  }
}

MetalCullingWindingRenderState::MetalCullingWindingRenderState(platform::metal::CullMode cull_mode,
                                                               platform::metal::Winding winding)
    : MetalRenderState(kCullingAndWindingOrder), cull_mode_(cull_mode), winding_(winding) {}

// The two settings are compared separately, so changing the winding alone does not encode the cull
// mode again.
void MetalCullingWindingRenderState::Apply(MetalRenderStateController& controller) const {
  controller.SetCullMode(cull_mode_);
  controller.SetFrontFaceWinding(winding_);
}

}  // namespace kvtcore::renderer
