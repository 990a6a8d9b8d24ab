#pragma once

// kvtcore::renderer::MetalRenderStateController: what one render command encoder has set, so
// that every call that would set it again is dropped. Each entity applies all five state types
// at every draw; the controller keeps the encoder's calls to the changes.
//
// It starts from what a new encoder has: no pipeline, no buffers or textures, no culling,
// clockwise front faces, no depth-stencil state, no depth bias, depth clipping, stencil
// references 0. Buffers and textures are compared by identity (the same object at a new offset
// only moves the offset); pipelines and depth-stencil states by identity too, which the shared
// resources' caches make the same for equal descriptors.
//
// Bytes set at an index straight on the encoder (uniform states send theirs so) replace the
// buffer bound there: the controller binds that buffer again when asked to.
//
// Lifetime: made with its encoder (at a render target's frame start and at each depth clear)
// and dropped with it. A null buffer, texture or state is reported and not set.
//
// Thread safety: the renderer's thread only.

#include "platform/metal/types.h"
#include "renderer/metal/metal_render_state.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace platform::metal {
class DepthStencilState;
class RenderCommandEncoder;
class RenderPipelineState;
}  // namespace platform::metal

namespace kvtcore::renderer {

class MetalBuffer;
class MetalTexture;

class MetalRenderStateController {
 public:
  using DefaultStates =
      std::array<std::shared_ptr<MetalRenderState>, MetalRenderState::kInvalidState>;

  MetalRenderStateController(std::shared_ptr<platform::metal::RenderCommandEncoder> encoder,
                             const DefaultStates& default_states);
  MetalRenderStateController(const MetalRenderStateController&) = delete;
  MetalRenderStateController& operator=(const MetalRenderStateController&) = delete;

  // Applies the default state of the type when there is one; otherwise nothing changes.
  void ApplyDefaultStateForType(MetalRenderState::StateType type);

  void SetPipeline(const std::shared_ptr<platform::metal::RenderPipelineState>& state);
  void SetVertexBuffer(const std::shared_ptr<MetalBuffer>& buffer, uint64_t offset, uint64_t index);
  void SetFragmentBuffer(const std::shared_ptr<MetalBuffer>& buffer, uint64_t offset,
                         uint64_t index);
  // Empty when nothing is bound at the index.
  std::shared_ptr<MetalBuffer> VertexBufferAtIndex(uint64_t index) const;
  std::shared_ptr<MetalBuffer> FragmentBufferAtIndex(uint64_t index) const;
  // 0 when nothing is bound at the index.
  uint64_t VertexBufferOffsetAtIndex(uint64_t index) const;
  uint64_t FragmentBufferOffsetAtIndex(uint64_t index) const;
  void SetVertexTexture(const std::shared_ptr<MetalTexture>& texture, uint64_t index);
  void SetFragmentTexture(const std::shared_ptr<MetalTexture>& texture, uint64_t index);
  std::shared_ptr<MetalTexture> VertexTextureAtIndex(uint64_t index) const;
  std::shared_ptr<MetalTexture> FragmentTextureAtIndex(uint64_t index) const;
  void SetCullMode(platform::metal::CullMode mode);
  void SetFrontFaceWinding(platform::metal::Winding winding);
  void SetDepthClipMode(platform::metal::DepthClipMode mode);
  void SetDepthStencilState(const std::shared_ptr<platform::metal::DepthStencilState>& state);
  // Compared exactly, as floats.
  void SetDepthBiasSlopeAndClamp(float bias, float slope, float clamp);
  void SetStencilFrontAndBackValues(uint32_t front, uint32_t back);

  const std::shared_ptr<platform::metal::RenderCommandEncoder>& encoder() const { return encoder_; }

 private:
  struct BufferAndOffset {
    std::shared_ptr<MetalBuffer> buffer;
    uint64_t offset = 0;
    // The encoder's count of bytes set at the index when the buffer was bound there: bytes set
    // since (a uniform state's, straight to the encoder) took its place.
    uint64_t bytes_count = 0;
  };
  using Buffers = std::unordered_map<uint64_t, BufferAndOffset>;
  using Textures = std::unordered_map<uint64_t, std::shared_ptr<MetalTexture>>;

  // Answers whether the encoder must be told.
  bool UpdateBuffer(Buffers* buffers, const std::shared_ptr<MetalBuffer>& buffer, uint64_t offset,
                    uint64_t index, uint64_t bytes_count, bool* offset_only);

  const std::shared_ptr<platform::metal::RenderCommandEncoder> encoder_;
  const DefaultStates default_states_;
  std::shared_ptr<platform::metal::RenderPipelineState> pipeline_;
  Buffers vertex_buffers_;
  Buffers fragment_buffers_;
  Textures vertex_textures_;
  Textures fragment_textures_;
  platform::metal::CullMode cull_mode_ = platform::metal::CullMode::kNone;
  platform::metal::Winding winding_ = platform::metal::Winding::kClockwise;
  std::shared_ptr<platform::metal::DepthStencilState> depth_stencil_;
  float depth_bias_ = 0;
  float depth_slope_scale_ = 0;
  float depth_bias_clamp_ = 0;
  platform::metal::DepthClipMode depth_clip_mode_ = platform::metal::DepthClipMode::kClip;
  uint32_t stencil_front_ = 0;
  uint32_t stencil_back_ = 0;
};

}  // namespace kvtcore::renderer
