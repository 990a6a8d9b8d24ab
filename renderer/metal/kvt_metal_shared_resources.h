#pragma once

// KVTMetalSharedResources: what the Metal back end shares between all map views and entities:
// the device, one command queue, the shader library, the display pixel formats, the five
// default render states every state controller starts from, sixteen named pipelines for the
// engine's coloured and textured drawing, four constant buffers (unit quads and texture-array
// indices), and caches that turn descriptors into shared objects (functions by name, pipelines
// by descriptor, depth-stencil states by descriptor).
//
// Made in two steps: init() only obtains the device (null when Metal is not to be used:
// the map then draws with GL ES); completeInitialization() builds the rest, once, before any
// drawing, and does nothing without a device. Without a shader library every function is null
// and every pipeline member empty (not reported); a pipeline the device refuses stays empty.
//
// The shader library is found by name ("KVTShaders", type "metallib") through a resource
// finder: the finder of the kit's resources that the kit's start-up installs
// (MakeKitResourceFinder, renderer/resource_finder.h), unless another is set before
// completeInitialization. Without a finder there is no library.
//
// Thread safety: the three lookups may be called from any thread (each cache has its own
// mutex, held across the creation so that one descriptor is never built twice); the members
// are written by completeInitialization only and read freely after it.

#include "platform/metal/depth_stencil.h"
#include "platform/metal/render_pipeline.h"
#include "platform/metal/types.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/mutex.h"
#include "renderer/resource_finder.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace platform::metal {
class CommandQueue;
class Device;
class Function;
class Library;
}  // namespace platform::metal

namespace kvtcore::renderer {

class MetalDepthStencilRenderState;
class MetalPipelineRenderState;

// The Metal device to use: platform::metal's system default device, as its setting picks.
std::shared_ptr<platform::metal::Device> KVTMetalCreateSystemDefaultDevice();

// The vertex layouts of the shared quads (the shader library reads them, see shaders/ABI.md).
struct SimpleVertex {
  float x, y;
};
struct TexturedVertex {
  float x, y;
  float u, v;
};

}  // namespace kvtcore::renderer

// Keeps an engine pipeline state as the value of the pipeline cache.
class KVTMetalPipelineRenderStateWrapper {
  struct Private {};

 public:
  static std::shared_ptr<KVTMetalPipelineRenderStateWrapper> initWithPipelineRenderState(
      const std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState>& state);
  KVTMetalPipelineRenderStateWrapper(
      Private, const std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState>& state)
      : state_(state) {}

  std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState> state() const { return state_; }
  void setState(std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState> state) {
    state_ = std::move(state);
  }

 private:
  std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState> state_;
};

class KVTMetalSharedResources {
  struct Private {};

 public:
  using PipelineState = std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState>;
  using DefaultRenderStates = kvtcore::renderer::MetalRenderStateController::DefaultStates;

  // Obtains the device only (KVTMetalCreateSystemDefaultDevice); it may be null.
  static std::shared_ptr<KVTMetalSharedResources> init();
  explicit KVTMetalSharedResources(Private);
  ~KVTMetalSharedResources();
  KVTMetalSharedResources(const KVTMetalSharedResources&) = delete;
  KVTMetalSharedResources& operator=(const KVTMetalSharedResources&) = delete;

  // Where completeInitialization looks for the shader library, in place of the kit's finder.
  void setResourceFinder(std::unique_ptr<kvtcore::renderer::ResourceFinder> finder) {
    resource_finder_ = std::move(finder);
  }
  void completeInitialization();

  // The library's function of that name, cached; null (and not cached) when it has none.
  std::shared_ptr<platform::metal::Function> shaderFunctionWithName(const std::string& name);
  // One state per distinct descriptor; empty when the device refuses the descriptor.
  PipelineState
  pipelineRenderStateForDescriptor(const platform::metal::RenderPipelineDescriptor& descriptor);
  // A new render state over the one depth-stencil state of the descriptor.
  std::shared_ptr<kvtcore::renderer::MetalDepthStencilRenderState>
  depthStencilRenderStateForDescriptor(const platform::metal::DepthStencilDescriptor& descriptor,
                                       float depth_bias, float depth_slope_scale, float depth_clamp,
                                       uint32_t stencil_front_value, uint32_t stencil_back_value,
                                       platform::metal::DepthClipMode depth_clip_mode);
  // The byte offset in textureArrayIndexBuffer of the value `index`: index x 4.
  uint64_t byteOffsetForTextureArrayIndex(int index) const;

  const std::shared_ptr<platform::metal::Device>& device() const { return device_; }
  const std::shared_ptr<platform::metal::CommandQueue>& commandQueue() const {
    return command_queue_;
  }
  const std::shared_ptr<platform::metal::Library>& defaultLibrary() const {
    return default_library_;
  }
  platform::metal::PixelFormat displayColorPixelFormat() const { return display_color_format_; }
  platform::metal::PixelFormat displayDepthPixelFormat() const { return display_depth_format_; }
  platform::metal::PixelFormat displayStencilPixelFormat() const { return display_stencil_format_; }
  bool isMetalActive() const { return metal_active_; }
  void setMetalActive(bool active) { metal_active_ = active; }
  // The array itself, which render targets hand to every new state controller.
  const DefaultRenderStates* defaultRenderStates() const { return &default_render_states_; }

  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<kvtcore::renderer::SimpleVertex>>
  simpleQuadVertexBuffer() const {
    return simple_quad_vertex_buffer_;
  }
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<kvtcore::renderer::TexturedVertex>>
  texturedQuadVertexBuffer() const {
    return textured_quad_vertex_buffer_;
  }
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<kvtcore::renderer::TexturedVertex>>
  flippedTexturedQuadVertexBuffer() const {
    return flipped_textured_quad_vertex_buffer_;
  }
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<uint32_t>>
  textureArrayIndexBuffer() const {
    return texture_array_index_buffer_;
  }

  PipelineState stencilOnlyPipelineRenderState() const { return stencil_only_; }
  PipelineState simpleUniformColorBlendPipelineRenderState() const {
    return simple_uniform_color_blend_;
  }
  PipelineState coloredBlendPipelineRenderState() const { return colored_blend_; }
  PipelineState coloredNoBlendPipelineRenderState() const { return colored_no_blend_; }
  PipelineState coloredFadePipelineRenderState() const { return colored_fade_; }
  PipelineState texturedBlendPipelineRenderState() const { return textured_blend_; }
  PipelineState arrayTexturedBlendPipelineRenderState() const { return array_textured_blend_; }
  PipelineState texturedNoBlendPipelineRenderState() const { return textured_no_blend_; }
  PipelineState arrayTexturedNoBlendPipelineRenderState() const { return array_textured_no_blend_; }
  PipelineState texturedFadePipelineRenderState() const { return textured_fade_; }
  PipelineState arrayTexturedFadePipelineRenderState() const { return array_textured_fade_; }
  PipelineState coloredTexturedBlendPipelineRenderState() const { return colored_textured_blend_; }
  PipelineState coloredTexturedFadePipelineRenderState() const { return colored_textured_fade_; }
  PipelineState alphaTexturedFadePipelineRenderState() const { return alpha_textured_fade_; }
  PipelineState alphaArrayTexturedFadePipelineRenderState() const {
    return alpha_array_textured_fade_;
  }
  PipelineState coloredBlend3DPipelineRenderState() const { return colored_blend_3d_; }
  // Textured quads whose vertices carry their own matrix product and fade (runs of sprites).
  PipelineState clipTexturedFadePipelineRenderState() const { return clip_textured_fade_; }
  // Textured quads of sprites placed on the map, the camera applied in the vertex function
  // (runs of placed sprites); the fade comes from the vertex.
  PipelineState placedSpriteFadePipelineRenderState() const { return placed_sprite_fade_; }

 private:
  void BuildPipelines();

  std::shared_ptr<platform::metal::Device> device_;
  std::shared_ptr<platform::metal::CommandQueue> command_queue_;
  std::shared_ptr<platform::metal::Library> default_library_;
  std::unique_ptr<kvtcore::renderer::ResourceFinder> resource_finder_;
  platform::metal::PixelFormat display_color_format_ = platform::metal::PixelFormat::kInvalid;
  platform::metal::PixelFormat display_depth_format_ = platform::metal::PixelFormat::kInvalid;
  platform::metal::PixelFormat display_stencil_format_ = platform::metal::PixelFormat::kInvalid;
  bool metal_active_ = false;
  DefaultRenderStates default_render_states_;

  kvtcore::KVTx_base::Mutex functionMutex_;
  kvtcore::KVTx_base::Mutex pipelineMutex_;
  kvtcore::KVTx_base::Mutex depthStencilMutex_;
  std::unordered_map<std::string, std::shared_ptr<platform::metal::Function>>
      shaderFunctionsByName_ GUARDED_BY(functionMutex_);
  std::unordered_map<platform::metal::RenderPipelineDescriptor,
                     std::shared_ptr<KVTMetalPipelineRenderStateWrapper>,
                     platform::metal::RenderPipelineDescriptorHash>
      pipelineRenderStatesByDescriptor_ GUARDED_BY(pipelineMutex_);
  std::unordered_map<platform::metal::DepthStencilDescriptor,
                     std::shared_ptr<platform::metal::DepthStencilState>,
                     platform::metal::DepthStencilDescriptorHash>
      depthStencilStatesByDescriptor_ GUARDED_BY(depthStencilMutex_);

  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<kvtcore::renderer::SimpleVertex>>
      simple_quad_vertex_buffer_;
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<kvtcore::renderer::TexturedVertex>>
      textured_quad_vertex_buffer_;
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<kvtcore::renderer::TexturedVertex>>
      flipped_textured_quad_vertex_buffer_;
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<uint32_t>> texture_array_index_buffer_;

  PipelineState stencil_only_;
  PipelineState simple_uniform_color_blend_;
  PipelineState colored_blend_;
  PipelineState colored_no_blend_;
  PipelineState colored_fade_;
  PipelineState textured_blend_;
  PipelineState array_textured_blend_;
  PipelineState textured_no_blend_;
  PipelineState array_textured_no_blend_;
  PipelineState textured_fade_;
  PipelineState array_textured_fade_;
  PipelineState colored_textured_blend_;
  PipelineState colored_textured_fade_;
  PipelineState alpha_textured_fade_;
  PipelineState alpha_array_textured_fade_;
  PipelineState clip_textured_fade_;
  PipelineState placed_sprite_fade_;
  PipelineState colored_blend_3d_;
};

// Asks for the system default device on the user-interactive global queue and drops it: the
// Metal runtime (here: the executing device's GL context) is then ready when init() asks.
void KVTSchedulePreloadingOfMetalSharedResources();
