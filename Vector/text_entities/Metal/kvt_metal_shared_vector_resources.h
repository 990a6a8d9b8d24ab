#pragma once

// KVTMetalSharedVectorResources: the Metal state every drawing part of the vector map shares
// when the Metal back end is active: sixteen render pipelines, the depth-offset states of 3D
// buildings, the stencil states that clip drawing to a tile, to indoor areas or to an indoor
// animation, a four-vertex breadcrumb quad, and the GPU caches (texture pool, icon, client
// image, glyph and stroke caches, dash textures) with two behaviours that keep them tidy and
// uploaded: "CleanupCaches" runs first in every frame, "UploadTextureAtlases" last, so that atlas
// content added by the frame's other behaviours reaches the GPU before the render bins draw.
//
// Pipelines blend premultiplied colours source-over unless they say otherwise; none has a
// vertex descriptor (the vertex functions read their buffers themselves). A pipeline whose
// functions the shader library lacks, or that the device refuses, stays empty; so do all of
// them, and every depth-stencil state, without Metal shared resources.
//
// The stencil bits and the parity index are those of the GL shared resources: bit 1 indoor
// areas, bits 2, 4, 8 the tile's parity, bits 16, 32, 64 the indoor animation's parity.
//
// Thread safety: built on one thread before it is shared; afterwards the accessors only read
// and may be called from any thread (tile building calls them on its queue). The caches guard
// their own contents. The behaviours run on the rendering thread and do nothing once this
// object is gone.

#include "Vector/base/stencil_type.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KVTMetalSharedResources;
class KVTTileCoords;

namespace kvtcore::renderer {
class Behavior;
class EntityRenderer;
class MetalDepthStencilRenderState;
class MetalPipelineRenderState;
class MetalTexturePool;
template <typename T>
class MetalTypedBufferObject;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class MetalDashTexturePool;
class MetalIconTextureCache;
class MetalStrokeTextureCache;
class MetalUserTextureCache;
namespace text {
class MetalGlyphCache;
}  // namespace text
}  // namespace kvtcore::vector

// A corner of the breadcrumb quad.
struct BreadcrumbVertex {
  float x, y;
  float u, v;
};

class KVTMetalSharedVectorResources {
  struct Private {};

 public:
  using PipelineState = std::shared_ptr<kvtcore::renderer::MetalPipelineRenderState>;
  using DepthStencilState = std::shared_ptr<kvtcore::renderer::MetalDepthStencilRenderState>;

  // Builds everything at once, on the calling thread. Null resources give an object without
  // caches, pipelines or states.
  static std::shared_ptr<KVTMetalSharedVectorResources>
  initWithResources(std::shared_ptr<KVTMetalSharedResources> resources);
  KVTMetalSharedVectorResources(Private, std::shared_ptr<KVTMetalSharedResources> resources);
  ~KVTMetalSharedVectorResources();
  KVTMetalSharedVectorResources(const KVTMetalSharedVectorResources&) = delete;
  KVTMetalSharedVectorResources& operator=(const KVTMetalSharedVectorResources&) = delete;

  const std::shared_ptr<KVTMetalSharedResources>& resources() const { return resources_; }
  // Owned here; null without Metal shared resources.
  kvtcore::renderer::MetalTexturePool* texturePool() const { return texture_pool_.get(); }
  kvtcore::vector::MetalIconTextureCache* iconTextureCache() const { return icon_cache_.get(); }
  kvtcore::vector::MetalUserTextureCache* userTextureCache() const { return user_cache_.get(); }
  kvtcore::vector::text::MetalGlyphCache* glyphCache() const { return glyph_cache_.get(); }
  kvtcore::vector::MetalStrokeTextureCache* strokeTextureCache() const {
    return stroke_cache_.get();
  }
  kvtcore::vector::MetalDashTexturePool* dashTexturePool() const { return dash_pool_.get(); }

  // "CleanupCaches", then "UploadTextureAtlases"; removal in the same order.
  void addBehaviorsToRenderer(kvtcore::renderer::EntityRenderer* renderer);
  void removeBehaviorsFromRenderer(kvtcore::renderer::EntityRenderer* renderer);
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>& cleanupBehavior() const {
    return cleanup_behavior_;
  }
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>& uploadBehavior() const {
    return upload_behavior_;
  }

  // Entry `index` (0-3, the caller's to keep in range) of the building offsets: with depth
  // writes and compare Less for the depth-only pass, else without writes, LessEqual.
  DepthStencilState offsetPolygonStateForTileCoordsParity(int index, bool depth_write_pass) const;
  DepthStencilState tileWriteStencilForTileCoords(const KVTTileCoords& coords) const;
  DepthStencilState tileReadStencilForTileCoords(const KVTTileCoords& coords) const;
  DepthStencilState indoorAnimWriteStencilForTileCoords(const KVTTileCoords& coords) const;
  DepthStencilState indoorAnimReadStencilForTileCoords(const KVTTileCoords& coords) const;
  // Empty (no stencil test) for kStencilTypeNone and any type above 7; the indoor types ignore
  // the coordinates.
  DepthStencilState stencilStateForType(uint32_t type, const KVTTileCoords& coords) const;

  PipelineState coloredAreaPipelineRenderState() const { return pipelines_[kColoredArea]; }
  PipelineState texturedAreaPipelineRenderState() const { return pipelines_[kTexturedArea]; }
  PipelineState basicLinePipelineRenderState() const { return pipelines_[kBasicLine]; }
  PipelineState dashedLinePipelineRenderState() const { return pipelines_[kDashedLine]; }
  PipelineState stampedLinePipelineRenderState() const { return pipelines_[kStampedLine]; }
  PipelineState markupLinePipelineRenderState() const { return pipelines_[kMarkupLine]; }
  // Markup lines drawn in runs (Vector/lines/Metal/metal_markup_stroke_run.h).
  PipelineState markupLineRunPipelineRenderState() const { return pipelines_[kMarkupLineRun]; }
  // Markup lines whose vertices all name one style drawn in runs.
  PipelineState markupLineOneStyleRunPipelineRenderState() const {
    return pipelines_[kMarkupLineOneStyleRun];
  }
  PipelineState breadcrumbPipelineRenderState() const { return pipelines_[kBreadcrumb]; }
  // Breadcrumb lines drawn in runs (Vector/overlays/Metal/metal_breadcrumb_line_entity.h).
  PipelineState breadcrumbRunPipelineRenderState() const { return pipelines_[kBreadcrumbRun]; }
  PipelineState model3DPipelineRenderState() const { return pipelines_[kModel3D]; }
  PipelineState buildingDepthPassPipelineRenderState() const {
    return pipelines_[kBuildingDepthPass];
  }
  PipelineState buildingPipelineRenderState() const { return pipelines_[kBuilding]; }
  PipelineState layeredSpritePipelineRenderState() const { return pipelines_[kLayeredSprite]; }
  PipelineState layeredNinePatchSpritePipelineRenderState() const {
    return pipelines_[kLayeredNinePatchSprite];
  }
  // Layered icons of plain images drawn in runs (metal_layered_sprite_entity.h).
  PipelineState layeredSpriteRunPipelineRenderState() const {
    return pipelines_[kLayeredSpriteRun];
  }
  PipelineState labelBoxPipelineRenderState() const { return pipelines_[kLabelBox]; }
  // Label boxes drawn in runs (metal_label_box_entity.h); the plain one for runs whose boxes have
  // neither caret nor shadow.
  PipelineState labelBoxRunPipelineRenderState() const { return pipelines_[kLabelBoxRun]; }
  PipelineState labelBoxPlainRunPipelineRenderState() const {
    return pipelines_[kLabelBoxPlainRun];
  }
  PipelineState basicTextPipelineRenderState() const { return pipelines_[kBasicText]; }
  PipelineState styledTextPipelineRenderState() const { return pipelines_[kStyledText]; }
  // Styled texts drawn in runs (metal_styled_text_entity.h); the plain one for runs without colour
  // bitmaps.
  PipelineState styledTextRunPipelineRenderState() const { return pipelines_[kStyledTextRun]; }
  PipelineState styledTextPlainRunPipelineRenderState() const {
    return pipelines_[kStyledTextPlainRun];
  }
  PipelineState pointPipelineRenderState() const { return pipelines_[kPoint]; }
  // Uniform-colour fills (the simple uniform colour blend pipeline's) drawn in runs
  // (metal_markup_fill_entity.h).
  PipelineState simpleColorRunPipelineRenderState() const { return pipelines_[kSimpleColorRun]; }

  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<BreadcrumbVertex>>
  breadcrumbVertexBuffer() const {
    return breadcrumb_vertices_;
  }

 private:
  enum Pipeline {
    kColoredArea,
    kTexturedArea,
    kBasicLine,
    kDashedLine,
    kStampedLine,
    kMarkupLine,
    kMarkupLineRun,
    kMarkupLineOneStyleRun,
    kBreadcrumb,
    kBreadcrumbRun,
    kModel3D,
    kBuildingDepthPass,
    kBuilding,
    kLayeredSprite,
    kLayeredNinePatchSprite,
    kLayeredSpriteRun,
    kLabelBox,
    kLabelBoxRun,
    kLabelBoxPlainRun,
    kBasicText,
    kStyledText,
    kStyledTextRun,
    kStyledTextPlainRun,
    kPoint,
    kSimpleColorRun,
    kPipelineCount,
  };

  // The behaviours hold the object weakly, so a renderer that outlives it runs them as no-ops.
  void CreateBehaviors(std::weak_ptr<KVTMetalSharedVectorResources> self);
  void BuildPipelines();
  void SetupBuildingOffsetStates();
  void SetupParityStencilStates(const char* write_label, const char* read_label, uint32_t mask,
                                const uint32_t (&bits)[3],
                                std::array<DepthStencilState, 8>& write_states,
                                std::array<DepthStencilState, 8>& read_states);
  void SetupIndoorStencilStates();

  const std::shared_ptr<KVTMetalSharedResources> resources_;
  std::unique_ptr<kvtcore::renderer::MetalTexturePool> texture_pool_;
  std::unique_ptr<kvtcore::vector::MetalIconTextureCache> icon_cache_;
  std::unique_ptr<kvtcore::vector::MetalUserTextureCache> user_cache_;
  std::unique_ptr<kvtcore::vector::text::MetalGlyphCache> glyph_cache_;
  std::unique_ptr<kvtcore::vector::MetalStrokeTextureCache> stroke_cache_;
  std::unique_ptr<kvtcore::vector::MetalDashTexturePool> dash_pool_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior> cleanup_behavior_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior> upload_behavior_;
  std::vector<DepthStencilState> depthPassBuildingOffsetStates_;
  std::vector<DepthStencilState> renderPassBuildingOffsetStates_;
  kvtcore::vector::StencilStates<DepthStencilState> stencil_;
  std::array<PipelineState, kPipelineCount> pipelines_;
  std::shared_ptr<kvtcore::renderer::MetalTypedBufferObject<BreadcrumbVertex>>
      breadcrumb_vertices_;
};
