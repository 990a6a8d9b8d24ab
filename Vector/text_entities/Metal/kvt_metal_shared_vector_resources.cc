/*
 * Builds what vector drawing on Metal shares: texture caches, render pipelines, depth and stencil
 * states, and two renderer behaviors that upload and clean up the caches. The constructor makes
 * everything but the behaviors, which initWithResources adds afterwards because they need a weak
 * reference to the finished object. Tile coordinates are reduced to a parity index that selects
 * one of eight prebuilt states, so looking up a tile's state creates nothing. Without shared
 * resources the object stays empty, with null caches.
 */
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"

#include "Vector/base/Metal/metal_dash_texture.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/stencil_type.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/types.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture_pool.h"
#include "tiles/KVTTileCoords.h"

#include <climits>
#include <iterator>

namespace kvt_metal_shared_vector_resources {

using platform::metal::CompareFunction;
using platform::metal::DepthStencilDescriptor;
using platform::metal::StencilDescriptor;
using platform::metal::StencilOperation;

// Idle pooled textures kept for raster and image tiles.
constexpr uint64_t kTexturePoolBytes = 10485760;
using kvtcore::vector::kIndoorAnimStencilBits;
using kvtcore::vector::kIndoorAnimStencilMask;
using kvtcore::vector::kIndoorStencilMask;
using kvtcore::vector::kTileStencilBits;
using kvtcore::vector::kTileStencilMask;

// The same stencil test on both faces; the depth defaults stay.
DepthStencilDescriptor StencilDescriptorWith(const char* label, uint32_t mask, bool write) {
  // A write state passes whatever the buffer holds and replaces the masked bits with the
  // reference. A read state passes only where the masked bits equal the reference, and leaves them
  // unchanged.
  StencilDescriptor stencil;
  stencil.stencilCompareFunction = write ? CompareFunction::kAlways : CompareFunction::kEqual;
  stencil.depthStencilPassOperation = write ? StencilOperation::kReplace : StencilOperation::kKeep;
  // One mask limits both the comparison and the replacement: bits outside it are neither looked at
  // nor changed, which lets state sets with separate masks share one stencil buffer.
  stencil.readMask = mask;
  stencil.writeMask = mask;
  DepthStencilDescriptor descriptor;
  descriptor.label = label;
  descriptor.frontFaceStencil = stencil;
  descriptor.backFaceStencil = stencil;
  return descriptor;
}

// The result indexes arrays of eight states without a range check, so it has to lie within 0 to 7.
int ParityIndex(const KVTTileCoords& coords) {
  return kvtcore::vector::StencilParityIndex(coords.x(), coords.y(), coords.zoom());
}

// A row's position is its pipeline's index, so a new row needs its enumerator in the same place.
struct PipelineRecipe {
  const char* label;
  const char* vertex;
  const char* fragment;  // null: a depth-only pipeline
};

// In the order of KVTMetalSharedVectorResources::Pipeline.
constexpr PipelineRecipe kPipelines[] = {
    {"__coloredAreaPipeline", "coloredAreaVertexShader", "coloredAreaFragmentShader"},
    {"__texturedAreaPipeline", "texturedAreaVertexShader", "texturedAreaFragmentShader"},
    {"__basicLinePipeline", "basicLineVertexShader", "basicLineFragmentShader"},
    {"__dashedLinePipeline", "dashedLineVertexShader", "dashedLineFragmentShader"},
    {"__stampedLinePipeline", "stampedLineVertexShader", "stampedLineFragmentShader"},
    {"__markupLinePipeline", "markupLineVertexShader", "markupLineFragmentShader"},
    {"__markupLineRunPipeline", "markupLineRunVertexShader", "markupLineFragmentShader"},
    {"__markupLineOneStyleRunPipeline", "markupLineOneStyleRunVertexShader",
     "markupLineFragmentShader"},
    {"__breadcrumbPipelineRenderState", "breadcrumbVertexShader", "breadcrumbFragmentShader"},
    {"__breadcrumbRunPipeline", "breadcrumbRunVertexShader", "breadcrumbFragmentShader"},
    {"__3DModelPipeline", "model3DVertexShader", "model3DFragmentShader"},
    {"__buildingDepthPipeline", "buildingDepthPassVertexShader", nullptr},
    {"__buildingPipeline", "buildingVertexShader", "coloredFragmentShader"},
    {"__layeredSpritePipeline", "layeredSpriteVertexShader", "layeredSpriteFragmentShader"},
    {"__layeredNinePatchSpritePipeline", "layeredSpriteVertexShader",
     "layeredNinePatchSpriteFragmentShader"},
    {"__layeredSpriteRunPipeline", "layeredSpriteRunVertexShader",
     "layeredSpriteRunFragmentShader"},
    {"__labelBoxPipeline", "labelBoxVertexShader", "labelBoxFragmentShader"},
    {"__labelBoxRunPipeline", "labelBoxRunVertexShader", "labelBoxFragmentShader"},
    {"__labelBoxPlainRunPipeline", "labelBoxRunVertexShader", "labelBoxPlainFragmentShader"},
    {"__basicTextPipeline", "basicTextVertexShader", "textFragmentShader"},
    {"__styledTextPipeline", "styledTextVertexShader", "textFragmentShader"},
    {"__styledTextRunPipeline", "styledTextRunVertexShader", "textFragmentShader"},
    {"__styledTextPlainRunPipeline", "styledTextRunVertexShader", "textPlainFragmentShader"},
    {"__pointPipeline", "pointVertexShader", "pointFragmentShader"},
    {"__simpleColorRunPipeline", "simpleColorRunVertexShader", "runColorFragmentShader"},
};

}  // namespace kvt_metal_shared_vector_resources

namespace kmsvr = kvt_metal_shared_vector_resources;

// Construction takes two steps because the behaviors capture a weak pointer to the object, which
// is available only once make_shared has returned.
std::shared_ptr<KVTMetalSharedVectorResources> KVTMetalSharedVectorResources::initWithResources(
    std::shared_ptr<KVTMetalSharedResources> resources) {
  auto vector = std::make_shared<KVTMetalSharedVectorResources>(Private{}, std::move(resources));
  vector->CreateBehaviors(vector);
  return vector;
}

KVTMetalSharedVectorResources::KVTMetalSharedVectorResources(
    Private, std::shared_ptr<KVTMetalSharedResources> resources)
    : resources_(std::move(resources)) {
  // Null resources leave the caches null and the offset state vectors empty. The behaviors are
  // still created afterwards, which is why their blocks test a cache pointer before using it.
  if (resources_ == nullptr) return;
  const auto& device = resources_->device();
  texture_pool_ =
      std::make_unique<kvtcore::renderer::MetalTexturePool>(device, kmsvr::kTexturePoolBytes);
  icon_cache_ = std::make_unique<kvtcore::vector::MetalIconTextureCache>(device);
  user_cache_ = std::make_unique<kvtcore::vector::MetalUserTextureCache>(device);
  glyph_cache_ = std::make_unique<kvtcore::vector::text::MetalGlyphCache>(device, "GlyphCache");
  stroke_cache_ = std::make_unique<kvtcore::vector::MetalStrokeTextureCache>(device);
  dash_pool_ = std::make_unique<kvtcore::vector::MetalDashTexturePool>(device);
  BuildPipelines();
  // Both coordinates are 1/√2, so the corners lie at distance 1 from the centre: 0.5 + 0.5 = 1.
  // The last two values of a corner go from 0 to 1 with rising x and from 1 to 0 with rising y.
  const BreadcrumbVertex kS{0.70710677f, 0.70710677f, 0, 0};
  const BreadcrumbVertex corners[4] = {
      {-kS.x, -kS.y, 0, 1}, {kS.x, -kS.y, 1, 1}, {-kS.x, kS.y, 0, 0}, {kS.x, kS.y, 1, 0}};
  breadcrumb_vertices_ =
      std::make_shared<kvtcore::renderer::MetalTypedBufferObject<BreadcrumbVertex>>(
          resources_->device(), corners, 4, "Breadcrumb Vertices");
  SetupBuildingOffsetStates();
  // The tile states and the indoor animation states below come from the same function and differ
  // only in labels, mask and reference bits.
  SetupParityStencilStates("Write Tile Depth/Stencil State", "Read Tile Depth/Stencil State",
                           kmsvr::kTileStencilMask, kmsvr::kTileStencilBits, stencil_.tile_write,
                           stencil_.tile_read);
  SetupIndoorStencilStates();
  SetupParityStencilStates("Write Indoor Animation Depth/Stencil State",
                           "Read Indoor Animation Depth/Stencil State",
                           kmsvr::kIndoorAnimStencilMask, kmsvr::kIndoorAnimStencilBits,
                           stencil_.indoor_anim_write, stencil_.indoor_anim_read);
}

KVTMetalSharedVectorResources::~KVTMetalSharedVectorResources() = default;

// The object owns both behaviors, so a strong capture in their blocks would form a cycle and keep
// all of them alive. With the weak one, a renderer may still run a behavior after the object is
// gone: the lock fails and the block returns 0.
void KVTMetalSharedVectorResources::CreateBehaviors(
    std::weak_ptr<KVTMetalSharedVectorResources> self) {
  using kvtcore::renderer::EntityRenderer;
  using kvtcore::renderer::RenderUpdateFlags;
  using kvtcore::renderer::ios::BlockBasedBehavior;
  auto* cleanup = new BlockBasedBehavior(
      "CleanupCaches", INT32_MAX, 0, [self](EntityRenderer*) -> RenderUpdateFlags {
        const auto alive = self.lock();
        // One pointer answers for both caches, since the constructor makes all the caches or, with
        // null resources, none. A cache created under some other condition would need a test of
        // its own.
        if (alive == nullptr || alive->user_cache_ == nullptr) return 0;
        alive->user_cache_->Cleanup(false);
        alive->glyph_cache_->Cleanup(false);
        return 0;
      });
  cleanup->set_supports_metal(true);
  // Adopts the reference the new object starts with; adding another would leave one that nobody
  // releases.
  cleanup_behavior_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>(
      cleanup, kvtcore::KVTx_base::kAdoptReference);
  auto* upload = new BlockBasedBehavior(
      "UploadTextureAtlases", INT32_MIN, 0, [self](EntityRenderer*) -> RenderUpdateFlags {
        const auto alive = self.lock();
        // As in the cleanup block, one cache pointer answers for all four that are updated here.
        if (alive == nullptr || alive->icon_cache_ == nullptr) return 0;
        alive->icon_cache_->UpdateOnGPUIfNeeded();
        alive->user_cache_->UpdateOnGPUIfNeeded();
        alive->glyph_cache_->UpdateOnGPUIfNeeded();
        alive->stroke_cache_->UpdateOnGPUIfNeeded();
        return 0;
      });
  upload->set_supports_metal(true);
  upload_behavior_ = kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>(
      upload, kvtcore::KVTx_base::kAdoptReference);
}

void KVTMetalSharedVectorResources::BuildPipelines() {
  using kvtcore::renderer::MetalPipelineRenderState;
  using platform::metal::BlendFactor;
  // Premultiplied colours, source over.
  MetalPipelineRenderState::BlendSetup premultiplied;
  // Colour is already multiplied by alpha, so the source is added whole and the destination is
  // scaled by what the source leaves uncovered. Half-transparent red arrives as (0.5, 0, 0, 0.5)
  // and gives (1, 0.5, 0.5, 1) over opaque white. A source factor of alpha would darken it by
  // multiplying twice.
  premultiplied.blending_enabled = true;
  premultiplied.source_rgb_blend_factor = BlendFactor::kOne;
  premultiplied.source_alpha_blend_factor = BlendFactor::kOne;
  premultiplied.destination_rgb_blend_factor = BlendFactor::kOneMinusSourceAlpha;
  premultiplied.destination_alpha_blend_factor = BlendFactor::kOneMinusSourceAlpha;
  // Stops the build when a row or an enumerator is added alone. Two rows in the wrong order have
  // the same count and pass, so the order has to be checked by eye.
  static_assert(std::size(kmsvr::kPipelines) == kPipelineCount);
  // A missing shader function skips its own row only. The slots are filled by index and not
  // appended, so the later pipelines still match their enumerators.
  for (int i = 0; i < kPipelineCount; ++i) {
    const kmsvr::PipelineRecipe& recipe = kmsvr::kPipelines[i];
    auto vertex = resources_->shaderFunctionWithName(recipe.vertex);
    // A null name in the recipe is deliberate and must be told apart from a function that was not
    // found: the first gives a pipeline without a fragment stage, the second skips the row.
    auto fragment =
        recipe.fragment != nullptr ? resources_->shaderFunctionWithName(recipe.fragment) : nullptr;
    // Functions the library lacks would only make the device refuse the pipeline.
    if (vertex == nullptr || (recipe.fragment != nullptr && fragment == nullptr)) continue;
    // Decided by index and not by the null fragment name, so the enumerator and the depth-only row
    // have to stay together. This pipeline writes no colour and keeps the default blend setup.
    const bool depth_only = i == kBuildingDepthPass;
    pipelines_[i] = resources_->pipelineRenderStateForDescriptor(
        MetalPipelineRenderState::PipelineDescriptor(
            recipe.label, resources_->displayColorPixelFormat(),
            resources_->displayDepthPixelFormat(), resources_->displayStencilPixelFormat(),
            depth_only ? platform::metal::kColorWriteMaskNone
                       : platform::metal::kColorWriteMaskAll,
            depth_only ? MetalPipelineRenderState::BlendSetup{} : premultiplied, std::move(vertex),
            std::move(fragment)));
  }
}

// Makes four pairs of states, one for the pass that lays down building depth and one for the pass
// that draws colour over it. Both states of a pair have the same offset.
void KVTMetalSharedVectorResources::SetupBuildingOffsetStates() {
  for (int i = 0; i < 4; ++i) {
    // Bias and slope grow with the index: 0.3 and 0.3 at 0, 1.5 and 1.2 at 1, 2.7 and 2.1 at 2,
    // 3.9 and 3.0 at 3.
    const float bias = 0.3f + 1.2f * static_cast<float>(i);
    const float slope = 0.3f + 0.9f * static_cast<float>(i);
    platform::metal::DepthStencilDescriptor descriptor;
    descriptor.depthWriteEnabled = true;
    descriptor.depthCompareFunction = platform::metal::CompareFunction::kLess;
    depthPassBuildingOffsetStates_.push_back(resources_->depthStencilRenderStateForDescriptor(
        descriptor, bias, slope, 0, 0, 0, platform::metal::DepthClipMode::kClip));
    // The same geometry with the same offset comes out at the depth the first pass stored, so
    // equal depth has to pass; kLess would reject the surface itself. The depth is already in
    // place, so it is not written again.
    descriptor.depthWriteEnabled = false;
    descriptor.depthCompareFunction = platform::metal::CompareFunction::kLessEqual;
    renderPassBuildingOffsetStates_.push_back(
        resources_->depthStencilRenderStateForDescriptor(descriptor, bias, slope, 0, 0, 0,
                                                         platform::metal::DepthClipMode::kClip));
  }
}

// Fills both arrays by parity index. The write and read states at one index are given the same
// reference, so what is drawn with read state i appears only where write state i, or one with an
// equal reference, left its mark.
void KVTMetalSharedVectorResources::SetupParityStencilStates(
    const char* write_label, const char* read_label, uint32_t mask, const uint32_t (&bits)[3],
    std::array<DepthStencilState, 8>& write_states, std::array<DepthStencilState, 8>& read_states) {
  const auto write = kmsvr::StencilDescriptorWith(write_label, mask, true);
  const auto read = kmsvr::StencilDescriptorWith(read_label, mask, false);
  // The descriptors are the same for all eight indices; only the reference changes from one state
  // to the next.
  for (int i = 0; i < 8; ++i) {
    const uint32_t reference = kvtcore::vector::StencilParityReference(i, bits);
    write_states[i] = resources_->depthStencilRenderStateForDescriptor(
        write, 0, 0, 0, reference, reference, platform::metal::DepthClipMode::kClip);
    read_states[i] = resources_->depthStencilRenderStateForDescriptor(
        read, 0, 0, 0, reference, reference, platform::metal::DepthClipMode::kClip);
  }
}

// The indoor states take no parity: one reference, 1, serves all tiles. The write state leaves the
// mark and the read state draws where the mark is.
void KVTMetalSharedVectorResources::SetupIndoorStencilStates() {
  const auto write = kmsvr::StencilDescriptorWith("Write Indoor Depth/Stencil State",
                                                  kmsvr::kIndoorStencilMask, true);
  const auto read = kmsvr::StencilDescriptorWith("Read Indoor Depth/Stencil State",
                                                 kmsvr::kIndoorStencilMask, false);
  stencil_.indoor_write = resources_->depthStencilRenderStateForDescriptor(
      write, 0, 0, 0, 1, 1, platform::metal::DepthClipMode::kClip);
  stencil_.indoor_read = resources_->depthStencilRenderStateForDescriptor(
      read, 0, 0, 0, 1, 1, platform::metal::DepthClipMode::kClip);
  // Uses the read descriptor again with reference 0, so it passes where the masked bits are zero,
  // the places without the mark in a stencil buffer cleared to 0.
  stencil_.indoor_inverse_read = resources_->depthStencilRenderStateForDescriptor(
      read, 0, 0, 0, 0, 0, platform::metal::DepthClipMode::kClip);
}

// Both behaviors are made by initWithResources, so they exist on every object it returns, even one
// without shared resources. The renderer must not be null.
void KVTMetalSharedVectorResources::addBehaviorsToRenderer(
    kvtcore::renderer::EntityRenderer* renderer) {
  renderer->AddBehavior(cleanup_behavior_);
  renderer->AddBehavior(upload_behavior_);
}

// Passes the same two pointers that addBehaviorsToRenderer handed over, so the calls belong in
// pairs on the same renderer.
void KVTMetalSharedVectorResources::removeBehaviorsFromRenderer(
    kvtcore::renderer::EntityRenderer* renderer) {
  renderer->RemoveBehavior(cleanup_behavior_);
  renderer->RemoveBehavior(upload_behavior_);
}

// The flag picks the states that write depth with kLess; without it come the kLessEqual states
// that only test. A building needs the same index in both passes, or its second pass is compared
// with a depth that was offset differently. Each set holds four states, so -1 and 4 both give
// null.
KVTMetalSharedVectorResources::DepthStencilState
KVTMetalSharedVectorResources::offsetPolygonStateForTileCoordsParity(
    int index, bool depth_write_pass) const {
  const auto& states =
      depth_write_pass ? depthPassBuildingOffsetStates_ : renderPassBuildingOffsetStates_;
  // Out of range only by the caller's fault; an empty state draws without an offset.
  if (index < 0 || static_cast<size_t>(index) >= states.size()) return nullptr;
  return states[index];
}

// Marks the tile's area with its parity reference. This has to be drawn before anything that uses
// the read state of the same coordinates, which otherwise finds no mark to match.
KVTMetalSharedVectorResources::DepthStencilState
KVTMetalSharedVectorResources::tileWriteStencilForTileCoords(const KVTTileCoords& coords) const {
  return stencil_.tile_write[kmsvr::ParityIndex(coords)];
}

// Confines drawing to the mark left by the tile's write state. Tiles with the same parity index
// get the same state, so the stencil cannot tell them apart.
KVTMetalSharedVectorResources::DepthStencilState
KVTMetalSharedVectorResources::tileReadStencilForTileCoords(const KVTTileCoords& coords) const {
  return stencil_.tile_read[kmsvr::ParityIndex(coords)];
}

// Chooses by the same parity index as the tile states, but from the set built with the indoor
// animation mask and bits.
KVTMetalSharedVectorResources::DepthStencilState
KVTMetalSharedVectorResources::indoorAnimWriteStencilForTileCoords(
    const KVTTileCoords& coords) const {
  return stencil_.indoor_anim_write[kmsvr::ParityIndex(coords)];
}

// Matches the mark of indoorAnimWriteStencilForTileCoords for the same coordinates, so that state
// has to be drawn first.
KVTMetalSharedVectorResources::DepthStencilState
KVTMetalSharedVectorResources::indoorAnimReadStencilForTileCoords(
    const KVTTileCoords& coords) const {
  return stencil_.indoor_anim_read[kmsvr::ParityIndex(coords)];
}

// For callers that hold the stencil type as a value; the parity index is worked out whatever the
// type, and stencil_ makes the choice.
KVTMetalSharedVectorResources::DepthStencilState
KVTMetalSharedVectorResources::stencilStateForType(uint32_t type,
                                                   const KVTTileCoords& coords) const {
  return stencil_.ForType(type, kmsvr::ParityIndex(coords));
}
