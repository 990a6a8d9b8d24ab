/*
 * Builds the glyph cache and both text pipelines in the constructor, from the device, shader
 * functions and display pixel formats of the Metal shared resources. The two pipelines share
 * fragment function, formats and blending, and differ only in label and vertex function.
 */
#include "Vector/Metal/kvt_metal_shared_vector_resources.h"

#include "Vector/Metal/metal_glyph_cache.h"
#include "platform/metal/types.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_state.h"

std::shared_ptr<KVTMetalSharedVectorResources> KVTMetalSharedVectorResources::initWithResources(
    std::shared_ptr<KVTMetalSharedResources> resources) {
  return std::make_shared<KVTMetalSharedVectorResources>(Private{}, std::move(resources));
}

KVTMetalSharedVectorResources::KVTMetalSharedVectorResources(
    Private, std::shared_ptr<KVTMetalSharedResources> resources)
    : resources_(std::move(resources)) {
  // Tests the member because the parameter has been moved from. Returning here leaves the cache
  // and both pipelines null.
  if (resources_ == nullptr) return;
  glyph_cache_ =
      std::make_unique<kvtcore::vector::text::MetalGlyphCache>(resources_->device(), "GlyphCache");

  using kvtcore::renderer::MetalPipelineRenderState;
  using platform::metal::BlendFactor;
  // Premultiplied colours, source over: glyph images and text styles are premultiplied.
  MetalPipelineRenderState::BlendSetup blend;
  // Example: half-covered red (0.5, 0, 0, 0.5) over opaque white gives (1, 0.5, 0.5, 1). A source
  // factor of source alpha would apply the coverage twice.
  blend.blending_enabled = true;
  blend.source_rgb_blend_factor = BlendFactor::kOne;
  blend.source_alpha_blend_factor = BlendFactor::kOne;
  blend.destination_rgb_blend_factor = BlendFactor::kOneMinusSourceAlpha;
  blend.destination_alpha_blend_factor = BlendFactor::kOneMinusSourceAlpha;
  auto build = [&](const char* label, const char* vertex_name) -> PipelineState {
    auto vertex = resources_->shaderFunctionWithName(vertex_name);
    auto fragment = resources_->shaderFunctionWithName("textFragmentShader");
    // Without the library's functions the device would refuse the pipeline anyway.
    if (vertex == nullptr || fragment == nullptr) return nullptr;
    // Metal requires a pipeline's attachment formats to equal those of the pass it draws in, so
    // these pipelines suit targets in the display's formats.
    return resources_->pipelineRenderStateForDescriptor(
        MetalPipelineRenderState::PipelineDescriptor(
            label, resources_->displayColorPixelFormat(), resources_->displayDepthPixelFormat(),
            resources_->displayStencilPixelFormat(), platform::metal::kColorWriteMaskAll, blend,
            std::move(vertex), std::move(fragment)));
  };
  basic_text_ = build("__basicTextPipeline", "basicTextVertexShader");
  styled_text_ = build("__styledTextPipeline", "styledTextVertexShader");
}

// Defined here, where MetalGlyphCache is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
KVTMetalSharedVectorResources::~KVTMetalSharedVectorResources() = default;
