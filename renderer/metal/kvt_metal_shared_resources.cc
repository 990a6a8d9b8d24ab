/*
 * Builds the GPU objects that drawing code shares and then answers lookups for them. Creation
 * happens in two steps: init() picks the device, and completeInitialization() fills in the queue,
 * the formats, the library, the pipelines, the default states and the constant buffers, in an
 * order where later steps read earlier results. BuildPipelines goes through the same public
 * lookups that other callers use, so what it builds is already in the caches. Each cache sits
 * behind its own mutex, and no lookup here takes a second one while holding the first.
 */
#include "renderer/metal/kvt_metal_shared_resources.h"

#include "base/report_error.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/process_exit.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"
#include "platform/metal/library.h"
#include "platform/metal/system_default_device.h"

namespace kvtcore::renderer {

// Every request for the device in this code, by init() or by the preloading task, comes through
// here, so both follow the same device setting.
std::shared_ptr<platform::metal::Device> KVTMetalCreateSystemDefaultDevice() {
  return platform::metal::CreateSystemDefaultDevice();
}

}  // namespace kvtcore::renderer

namespace {

using kvtcore::renderer::MetalCullingWindingRenderState;
using kvtcore::renderer::MetalDepthStencilRenderState;
using kvtcore::renderer::MetalPipelineRenderState;
using kvtcore::renderer::MetalRenderState;
using kvtcore::renderer::MetalTypedBufferObject;
using kvtcore::renderer::SimpleVertex;
using kvtcore::renderer::TexturedVertex;
using platform::metal::BlendFactor;
using platform::metal::BlendOperation;

// One row of the table in BuildPipelines. The member pointer names the field that receives the
// finished state, which lets a single loop fill differently named members.
struct PipelineRecipe {
  KVTMetalSharedResources::PipelineState KVTMetalSharedResources::* member;
  const char* label;
  const char* vertex_function;
  // BuildPipelines must test this before the lookup, because a std::string cannot be made from a
  // null pointer.
  const char* fragment_function;  // null: none
  bool blending;
  // Which colour channels the pipeline may write. The stencil-only row uses the none mask, so
  // drawing with it leaves the colour target untouched.
  uint64_t write_mask;
};

}  // namespace

// std::make_shared needs a public constructor, so the constructor asks for a Private tag, a type
// that code outside the class cannot name. This factory is therefore the way to make a wrapper.
std::shared_ptr<KVTMetalPipelineRenderStateWrapper>
KVTMetalPipelineRenderStateWrapper::initWithPipelineRenderState(
    const std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState>& state) {
  return std::make_shared<KVTMetalPipelineRenderStateWrapper>(Private{}, state);
}

std::shared_ptr<KVTMetalSharedResources> KVTMetalSharedResources::init() {
  auto resources = std::make_shared<KVTMetalSharedResources>(Private{});
  // A null device is kept rather than treated as an error here; completeInitialization and the
  // lookups test for it.
  resources->device_ = kvtcore::renderer::KVTMetalCreateSystemDefaultDevice();
  return resources;
}

KVTMetalSharedResources::KVTMetalSharedResources(Private) {}

KVTMetalSharedResources::~KVTMetalSharedResources() = default;

// The order matters: the formats and the library must be set before BuildPipelines reads them, and
// the buffers need the device.
void KVTMetalSharedResources::completeInitialization() {
  // Returning here leaves the object as constructed: null queue, library, pipelines and buffers,
  // and invalid pixel formats.
  if (device_ == nullptr) return;
  command_queue_ = device_->newCommandQueue();
  // A missing queue is reported, but there is no return here, so the steps below do not depend on
  // the queue.
  if (command_queue_ == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Unable to acquire MTLCommandQueue.");
  }
  // Each recipe copies these three formats into its descriptor, and they are part of what makes
  // two descriptors equal. A caller that wants a cached pipeline back must use the same ones.
  display_color_format_ = platform::metal::PixelFormat::kBGRA8Unorm;
  display_depth_format_ = platform::metal::PixelFormat::kDepth32Float;
  display_stencil_format_ = platform::metal::PixelFormat::kStencil8;

  // A library that cannot be found or read leaves every function null; that is not reported.
  if (resource_finder_ == nullptr) resource_finder_ = kvtcore::renderer::MakeKitResourceFinder();
  if (resource_finder_ != nullptr) {
    // A null path skips the load and leaves default_library_ null, which is the same outcome as
    // having no finder.
    if (const char* path = resource_finder_->PathForResourceName("KVTShaders", "metallib")) {
      default_library_ = device_->newLibraryWithFile(path, nullptr);
    }
  }
  // With a null library this still runs; every row is then skipped for want of its vertex
  // function.
  BuildPipelines();

  // Taken through the cache, so a later request with a default descriptor shares this device
  // object. The slots for pipeline, buffers and textures are not filled here and stay null.
  default_render_states_[MetalRenderState::kDepthStencil] =
      depthStencilRenderStateForDescriptor(platform::metal::DepthStencilDescriptor{}, 0, 0, 0, 0, 0,
                                           platform::metal::DepthClipMode::kClip);
  default_render_states_[MetalRenderState::kCullingAndWindingOrder] =
      std::make_shared<MetalCullingWindingRenderState>();

  // The corners are in triangle strip order: vertices 0, 1, 2 and then 1, 2, 3 together cover the
  // unit square.
  const SimpleVertex simple_quad[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  simple_quad_vertex_buffer_ = std::make_shared<MetalTypedBufferObject<SimpleVertex>>(
      device_, simple_quad, 4, "Simple Unit Quad");
  // The texture's v runs opposite to y: its first row is at the top.
  const TexturedVertex textured_quad[4] = {{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 0, 0}, {1, 1, 1, 0}};
  textured_quad_vertex_buffer_ = std::make_shared<MetalTypedBufferObject<TexturedVertex>>(
      device_, textured_quad, 4, "Textured Unit Quad");
  // Here v equals y, so the texture's first row lies at y = 0. In the quad above, v is 1 - y: the
  // corner (0, 1) has v = 0 there and v = 1 here.
  const TexturedVertex flipped_quad[4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
  flipped_textured_quad_vertex_buffer_ = std::make_shared<MetalTypedBufferObject<TexturedVertex>>(
      device_, flipped_quad, 4, "Flipped Textured Unit Quad");
  uint32_t indices[64];
  // Each element holds its own index, so binding the buffer at byte offset 4 x i makes the first
  // value read equal to i.
  for (uint32_t i = 0; i < 64; ++i) indices[i] = i;
  texture_array_index_buffer_ = std::make_shared<MetalTypedBufferObject<uint32_t>>(
      device_, indices, 64, "Texture Array Indices");
}

// For each row, looks up the functions, forms a descriptor, and stores what the pipeline cache
// returns in the row's member. A row that is skipped or refused leaves its member empty, so users
// of the getters must expect null.
void KVTMetalSharedResources::BuildPipelines() {
  using R = KVTMetalSharedResources;
  constexpr uint64_t kAll = platform::metal::kColorWriteMaskAll;
  static constexpr PipelineRecipe kPipelines[] = {
      {&R::stencil_only_, "__stencilOnlyPipeline", "simpleVertexShader", nullptr, false,
       platform::metal::kColorWriteMaskNone},
      {&R::simple_uniform_color_blend_, "__simpleUniformColorBlendPipeline", "simpleVertexShader",
       "simpleUniformColorFragmentShader", true, kAll},
      {&R::colored_blend_, "__coloredBlendPipeline", "coloredVertexShader", "coloredFragmentShader",
       true, kAll},
      {&R::colored_no_blend_, "__coloredNoBlendPipeline", "coloredVertexShader",
       "coloredFragmentShader", false, kAll},
      {&R::colored_fade_, "__coloredFadePipeline", "coloredVertexShader",
       "coloredFadeFragmentShader", true, kAll},
      {&R::textured_blend_, "__texturedBlendPipeline", "texturedVertexShader",
       "texturedFragmentShader", true, kAll},
      {&R::array_textured_blend_, "__arrayTexturedBlendPipeline", "texturedVertexShader",
       "arrayTexturedFragmentShader", true, kAll},
      {&R::textured_no_blend_, "__texturedNoBlendPipeline", "texturedVertexShader",
       "texturedFragmentShader", false, kAll},
      {&R::array_textured_no_blend_, "__arrayTexturedNoBlendPipeline", "texturedVertexShader",
       "arrayTexturedFragmentShader", false, kAll},
      {&R::textured_fade_, "__texturedFadePipeline", "texturedVertexShader",
       "texturedFadeFragmentShader", true, kAll},
      {&R::array_textured_fade_, "__arrayTexturedFadePipeline", "texturedVertexShader",
       "arrayTexturedFadeFragmentShader", true, kAll},
      {&R::colored_textured_blend_, "__coloredTexturedBlendPipeline", "coloredTexturedVertexShader",
       "coloredTexturedFragmentShader", true, kAll},
      {&R::colored_textured_fade_, "__coloredTexturedFadePipeline", "coloredTexturedVertexShader",
       "coloredTexturedFadeFragmentShader", true, kAll},
      {&R::alpha_textured_fade_, "__alphaTexturedFadePipeline", "alphaArrayTexturedVertexShader",
       "alphaTexturedFadeFragmentShader", true, kAll},
      {&R::alpha_array_textured_fade_, "__alphaArrayTexturedFadePipeline",
       "alphaArrayTexturedVertexShader", "alphaArrayTexturedFadeFragmentShader", true, kAll},
      // The same label as the 2D coloured blend pipeline; a distinct state all the same.
      {&R::colored_blend_3d_, "__coloredBlendPipeline", "coloredVertex3DShader",
       "coloredFragmentShader", true, kAll},
      {&R::clip_textured_fade_, "__clipTexturedFadePipeline", "clipTexturedVertexShader",
       "clipTexturedFadeFragmentShader", true, kAll},
      {&R::placed_sprite_fade_, "__placedSpriteFadePipeline", "placedSpriteVertexShader",
       "clipTexturedFadeFragmentShader", true, kAll},
  };
  // Premultiplied alpha, source over.
  MetalPipelineRenderState::BlendSetup blend;
  // Result = source + destination x (1 - source alpha), for colour and alpha alike.
  // Half-transparent red, stored as (0.5, 0, 0, 0.5), over opaque white gives (1, 0.5, 0.5, 1).
  // The source colour must already be multiplied by its alpha, or it comes out too bright.
  blend.rgb_blend_operation = BlendOperation::kAdd;
  blend.alpha_blend_operation = BlendOperation::kAdd;
  blend.source_rgb_blend_factor = BlendFactor::kOne;
  blend.source_alpha_blend_factor = BlendFactor::kOne;
  blend.destination_rgb_blend_factor = BlendFactor::kOneMinusSourceAlpha;
  blend.destination_alpha_blend_factor = BlendFactor::kOneMinusSourceAlpha;
  for (const PipelineRecipe& recipe : kPipelines) {
    // A process ending meanwhile needs no more pipelines, and its GL thread builds none.
    if (platform::foundation::ProcessIsExiting()) return;
    std::shared_ptr<platform::metal::Function> vertex =
        shaderFunctionWithName(recipe.vertex_function);
    std::shared_ptr<platform::metal::Function> fragment =
        recipe.fragment_function != nullptr ? shaderFunctionWithName(recipe.fragment_function)
                                            : nullptr;
    // Without its vertex function (no library) the device would refuse the pipeline anyway.
    if (vertex == nullptr) continue;
    // The one blend field that varies by row; the operations and factors set above stay the same
    // even where blending is off.
    blend.blending_enabled = recipe.blending;
    this->*recipe.member =
        pipelineRenderStateForDescriptor(MetalPipelineRenderState::PipelineDescriptor(
            recipe.label, display_color_format_, display_depth_format_, display_stencil_format_,
            recipe.write_mask, blend, std::move(vertex), std::move(fragment)));
  }
}

// The lock covers both the search and the creation, so threads asking for the same name get the
// same function object. That identity matters to callers who put functions in a descriptor and
// expect a pipeline cache hit.
std::shared_ptr<platform::metal::Function>
KVTMetalSharedResources::shaderFunctionWithName(const std::string& name) {
  kvtcore::KVTx_base::MutexLock lock(&functionMutex_);
  if (const auto it = shaderFunctionsByName_.find(name); it != shaderFunctionsByName_.end()) {
    return it->second;
  }
  if (default_library_ == nullptr) return nullptr;
  std::shared_ptr<platform::metal::Function> function = default_library_->newFunctionWithName(name);
  // A missing function is asked for again next time.
  if (function != nullptr) shaderFunctionsByName_.emplace(name, function);
  return function;
}

// A hit returns the very state built earlier, so callers may compare states by pointer. A refused
// descriptor is not stored, and the next request for it tries the device again.
KVTMetalSharedResources::PipelineState KVTMetalSharedResources::pipelineRenderStateForDescriptor(
    const platform::metal::RenderPipelineDescriptor& descriptor) {
  kvtcore::KVTx_base::MutexLock lock(&pipelineMutex_);
  if (const auto it = pipelineRenderStatesByDescriptor_.find(descriptor);
      it != pipelineRenderStatesByDescriptor_.end()) {
    return it->second->state();
  }
  if (device_ == nullptr) return nullptr;
  std::shared_ptr<platform::metal::RenderPipelineState> pipeline =
      device_->newRenderPipelineStateWithDescriptor(descriptor, nullptr);
  if (pipeline == nullptr) return nullptr;
  auto state = std::make_shared<MetalPipelineRenderState>(std::move(pipeline));
  pipelineRenderStatesByDescriptor_.emplace(
      descriptor, KVTMetalPipelineRenderStateWrapper::initWithPipelineRenderState(state));
  return state;
}

std::shared_ptr<MetalDepthStencilRenderState>
KVTMetalSharedResources::depthStencilRenderStateForDescriptor(
    const platform::metal::DepthStencilDescriptor& descriptor, float depth_bias,
    float depth_slope_scale, float depth_clamp, uint32_t stencil_front_value,
    uint32_t stencil_back_value, platform::metal::DepthClipMode depth_clip_mode) {
  // Declared outside the locked block so that the render state below is made after the mutex is
  // released.
  std::shared_ptr<platform::metal::DepthStencilState> state;
  {
    kvtcore::KVTx_base::MutexLock lock(&depthStencilMutex_);
    if (const auto it = depthStencilStatesByDescriptor_.find(descriptor);
        it != depthStencilStatesByDescriptor_.end()) {
      state = it->second;
    } else if (device_ != nullptr) {
      state = device_->newDepthStencilStateWithDescriptor(descriptor);
      if (state != nullptr) depthStencilStatesByDescriptor_.emplace(descriptor, state);
    }
  }
  // The result is never null, but it wraps a null device state when there is no device or the
  // device returned none. The bias, clamp, stencil and clip values live in this wrapper and are
  // not part of the cache key.
  return std::make_shared<MetalDepthStencilRenderState>(
      std::move(state), depth_bias, depth_slope_scale, depth_clamp, stencil_front_value,
      stencil_back_value, depth_clip_mode);
}

// Index 63 gives 63 x 4 = 252, the last value in the 256-byte buffer. The index is not checked, so
// callers must stay within 0 to 63.
uint64_t KVTMetalSharedResources::byteOffsetForTextureArrayIndex(int index) const {
  return static_cast<uint64_t>(static_cast<int64_t>(index)) * sizeof(uint32_t);
}

// Returns at once; the work runs on the queue. The task touches no shared resources object, so it
// may run before, during or after init().
void KVTSchedulePreloadingOfMetalSharedResources() {
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInteractive)
      ->async([] { kvtcore::renderer::KVTMetalCreateSystemDefaultDevice(); });
}
