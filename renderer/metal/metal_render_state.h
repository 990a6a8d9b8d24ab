#pragma once

// The render states a Metal entity attaches to a pass: small objects, one of five types, shared
// between entities and not changed once attached, that apply themselves through the render
// target's state controller (metal_render_state_controller.h), which drops what the encoder
// already has.
//
//   Pipeline                MetalPipelineRenderState: shader functions, formats, blending
//   DepthStencil            MetalDepthStencilRenderState: the test, its bias and references
//   Buffers                 MetalBufferRenderState: vertex and fragment buffer bindings
//   Textures                MetalTextureRenderState: vertex and fragment texture bindings
//   CullingAndWindingOrder  MetalCullingWindingRenderState: cull mode and front-face winding
//
// Thread safety: built on any thread, then read on the renderer's.

#include "platform/metal/render_pipeline.h"
#include "platform/metal/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::metal {
class DepthStencilState;
class Function;
class RenderPipelineState;
}  // namespace platform::metal

namespace kvtcore::renderer {

class MetalBuffer;
class MetalRenderStateController;
class MetalTexture;

class MetalRenderState {
 public:
  enum StateType : int32_t {
    kPipeline = 0,
    kDepthStencil = 1,
    kBuffers = 2,
    kTextures = 3,
    kCullingAndWindingOrder = 4,
    kInvalidState = 5,  // the number of types; never a state's
  };

  explicit MetalRenderState(StateType type) : type_(type) {}

  virtual void Apply(MetalRenderStateController& controller) const = 0;
  // "<MetalRenderState (subclass): state=Buffers>".
  virtual std::string StringValue() const;
  virtual ~MetalRenderState() = default;

  StateType type() const { return type_; }

  // "Pipeline", "DepthStencil", "Buffers", "Textures", "CullingAndWindingOrder",
  // "InvalidState"; "Pipeline" for any value outside 1-5.
  static const char* StateTypeName(int32_t type);

 private:
  const StateType type_;
};

class MetalPipelineRenderState : public MetalRenderState {
 public:
  struct BlendSetup {
    bool blending_enabled = false;
    platform::metal::BlendOperation rgb_blend_operation = platform::metal::BlendOperation::kAdd;
    platform::metal::BlendOperation alpha_blend_operation = platform::metal::BlendOperation::kAdd;
    platform::metal::BlendFactor source_rgb_blend_factor = platform::metal::BlendFactor::kOne;
    platform::metal::BlendFactor source_alpha_blend_factor = platform::metal::BlendFactor::kOne;
    platform::metal::BlendFactor destination_rgb_blend_factor = platform::metal::BlendFactor::kZero;
    platform::metal::BlendFactor destination_alpha_blend_factor =
        platform::metal::BlendFactor::kZero;
  };

  explicit MetalPipelineRenderState(std::shared_ptr<platform::metal::RenderPipelineState> state);

  void Apply(MetalRenderStateController& controller) const override;
  // "<MetalPipelineRenderState (subclass): state=Pipeline, name=<the pipeline's label>>".
  std::string StringValue() const override;

  const std::shared_ptr<platform::metal::RenderPipelineState>& pipeline_state() const {
    return state_;
  }

  // A descriptor of one colour attachment; the blend operations and factors are set only when
  // blending is on.
  static platform::metal::RenderPipelineDescriptor
  PipelineDescriptor(const std::string& label, platform::metal::PixelFormat color_format,
                     platform::metal::PixelFormat depth_format,
                     platform::metal::PixelFormat stencil_format, uint64_t color_write_mask,
                     const BlendSetup& blend,
                     std::shared_ptr<platform::metal::Function> vertex_function,
                     std::shared_ptr<platform::metal::Function> fragment_function);

 private:
  const std::shared_ptr<platform::metal::RenderPipelineState> state_;
};

class MetalDepthStencilRenderState : public MetalRenderState {
 public:
  MetalDepthStencilRenderState(std::shared_ptr<platform::metal::DepthStencilState> state,
                               float depth_bias, float depth_slope_scale, float depth_bias_clamp,
                               uint32_t stencil_front_value, uint32_t stencil_back_value,
                               platform::metal::DepthClipMode depth_clip_mode);

  void Apply(MetalRenderStateController& controller) const override;
  // "<MetalDepthStencilRenderState (subclass): state=DepthStencil, name=<the state's label>>".
  std::string StringValue() const override;

  const std::shared_ptr<platform::metal::DepthStencilState>& depth_stencil_state() const {
    return state_;
  }
  float depth_bias() const { return depth_bias_; }
  float depth_slope_scale() const { return depth_slope_scale_; }
  float depth_bias_clamp() const { return depth_bias_clamp_; }
  uint32_t stencil_front_value() const { return stencil_front_value_; }
  uint32_t stencil_back_value() const { return stencil_back_value_; }
  platform::metal::DepthClipMode depth_clip_mode() const { return depth_clip_mode_; }

 private:
  const std::shared_ptr<platform::metal::DepthStencilState> state_;
  const float depth_bias_;
  const float depth_slope_scale_;
  const float depth_bias_clamp_;
  const uint32_t stencil_front_value_;
  const uint32_t stencil_back_value_;
  const platform::metal::DepthClipMode depth_clip_mode_;
};

class MetalBufferRenderState : public MetalRenderState {
 public:
  struct BufferObjectBinding {
    std::shared_ptr<MetalBuffer> buffer;
    uint64_t offset = 0;
    uint64_t index = 0;
  };

  // One vertex buffer (note: index before offset, unlike the binding).
  MetalBufferRenderState(std::shared_ptr<MetalBuffer> buffer, uint64_t index,
                         uint64_t offset = 0);
  MetalBufferRenderState(std::vector<BufferObjectBinding> vertex_bindings,
                         std::vector<BufferObjectBinding> fragment_bindings);

  // The vertex bindings in order, then the fragment ones.
  void Apply(MetalRenderStateController& controller) const override;

  const std::vector<BufferObjectBinding>& vertex_bindings() const { return vertex_bindings_; }
  const std::vector<BufferObjectBinding>& fragment_bindings() const { return fragment_bindings_; }

 private:
  const std::vector<BufferObjectBinding> vertex_bindings_;
  const std::vector<BufferObjectBinding> fragment_bindings_;
};

class MetalTextureRenderState : public MetalRenderState {
 public:
  struct TextureBinding {
    std::shared_ptr<MetalTexture> texture;
    uint64_t index = 0;
  };

  // One fragment texture.
  explicit MetalTextureRenderState(std::shared_ptr<MetalTexture> texture, uint64_t index = 0);
  MetalTextureRenderState(std::vector<TextureBinding> vertex_bindings,
                          std::vector<TextureBinding> fragment_bindings);

  // The vertex bindings in order, then the fragment ones.
  void Apply(MetalRenderStateController& controller) const override;

  const std::vector<TextureBinding>& vertex_bindings() const { return vertex_bindings_; }
  const std::vector<TextureBinding>& fragment_bindings() const { return fragment_bindings_; }

 private:
  const std::vector<TextureBinding> vertex_bindings_;
  const std::vector<TextureBinding> fragment_bindings_;
};

class MetalCullingWindingRenderState : public MetalRenderState {
 public:
  explicit MetalCullingWindingRenderState(
      platform::metal::CullMode cull_mode = platform::metal::CullMode::kNone,
      platform::metal::Winding winding = platform::metal::Winding::kClockwise);

  void Apply(MetalRenderStateController& controller) const override;

  platform::metal::CullMode cull_mode() const { return cull_mode_; }
  platform::metal::Winding winding() const { return winding_; }

 private:
  const platform::metal::CullMode cull_mode_;
  const platform::metal::Winding winding_;
};

}  // namespace kvtcore::renderer
