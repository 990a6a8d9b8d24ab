// AreaGroup's Metal fills: subsets of areas whose vertices carry a style slot, the per-zoom
// coloured and textured style buffers, the fill textures asked of the icon cache, and the late
// rebuild once the last texture has arrived (through KVTAreaGroupWrapper); the fills' stencil
// states and the Metal stroke layers of the outlines. Apart from the group's shared logic
// (area_group.cc) and from the GL fills (gl_area_group.cc), so that a change to one back end's
// fills neither reads through nor rebuilds the other's.

#include "Vector/areas/area_fill_writer.h"
#include "Vector/areas/area_group.h"
#include "Vector/areas/area_group_internal.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/kvt_color_conversions.h"
#include "Vector/groups/Metal/metal_area_uniform_state.h"
#include "Vector/groups/feature_style_answers.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTArea.h"
#include "model/geometry/zoom_range.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleTexture.h"
#include "model/style/KVTStyleTable.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace area_group_internal {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Textured fills are on by default: a missing resources object, parameter set or field answers
// true, and it takes an explicit false in the vector maps parameters to switch them off.
bool TexturedAreasEnabled(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->clientParameters() == nullptr) return true;
  const ZRCRef<KVTx_RNVVectorMapsParametersProto> parameters =
      resources->clientParameters()->vectorMapsParams();
  if (parameters == nullptr || !parameters->hasEnableTexturedAreas()) return true;
  return parameters->enableTexturedAreas();
}

using SlotMap = std::unordered_map<std::shared_ptr<KVTModelFeatureStyle>, uint16_t,
                                   model::KVTFeatureStyleHash, model::KVTFeatureStyleCompare>;

}  // namespace area_group_internal
using namespace area_group_internal;

// The style records that the vertices point into. Slot n of a kind covers the kAreaStyleZoomCount
// consecutive records from n * kAreaStyleZoomCount on, one per zoom. The two kinds number their
// slots separately from 0, so a slot means nothing without knowing which buffer its subset binds.
struct AreaGroup::MetalStyleBuffers {
  std::shared_ptr<renderer::MetalTypedBufferObject<ColoredAreaStyle>> colored;
  std::shared_ptr<renderer::MetalTypedBufferObject<TexturedAreaStyle>> textured;
  SlotMap colored_slots;
  SlotMap textured_slots;
};

// Sorts the areas into subsets that 16-bit indices can address, then makes the outline layers,
// asks for the textures and builds the fill entities, in that order. Each subset becomes one
// entity, and the running totals size the vertex and index buffers that the entities share.
void AreaGroup::InitializeMetal(AreaList areas,
                                const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                                const std::shared_ptr<KVTModelStyle>& override_style) {
  // Needed before InitializeTextures, which hands the texture cache a weak reference to this
  // wrapper as the way back to the group.
  wrapper_ = KVTAreaGroupWrapper::initWithAreaGroup(this);
  const bool textured_enabled = TexturedAreasEnabled(entity_resources().get());
  AreaSubset current;
  std::vector<AreaSubset> subsets;
  int64_t vertex_total = 0;
  int64_t index_total = 0;
  OutlineCollection outlines;
  std::vector<std::string> pending_urls;
  // What the fills and outlines of a feature style's areas take from its styles at every
  // zoom, worked out once per distinct feature style (the table answers equal ones alike).
  struct StylesOfFeature {
    ZoomStyles zoom_styles;
    // Texture URLs of the zooms from the first that fills on.
    std::set<std::string> urls;
    bool any_fill = false;
    bool strokes_visibly = false;
  };
  // Asks for the style at every zoom once per feature style. An override style stands in for the
  // table at all zooms; with neither, the zoom keeps no entry and later gets a default record.
  auto resolve = [&](const KVTModelFeatureStylePtr& feature_style, int32_t) {
    StylesOfFeature answer;
    for (int32_t z = 0; z < kAreaStyleZoomCount; ++z) {
      std::shared_ptr<KVTModelStyle> style = override_style;
      if (style == nullptr && style_table != nullptr) {
        style = style_table->styleForFeatureStyle(feature_style, z);
      }
      if (style != nullptr) answer.zoom_styles[z] = style;
      // Stays true from the first zoom that fills, so a texture named only at lower zooms, where
      // nothing is filled yet, is not downloaded.
      answer.any_fill = answer.any_fill || FillRule(style.get());
      answer.strokes_visibly = answer.strokes_visibly || StrokesVisibly(style.get());
      // With textured areas switched off no URL is collected. The subset then counts as coloured
      // and the style fills with its plain colour.
      if (answer.any_fill && style != nullptr && style->texture() != nullptr && textured_enabled &&
          !style->texture()->URLString().empty()) {
        answer.urls.insert(style->texture()->URLString());
      }
    }
    return answer;
  };
  FeatureStyleAnswers<StylesOfFeature> styles;
  for (const std::shared_ptr<KVTArea>& area : areas) {
    if (area == nullptr) continue;
    // The subsets keep the feature style itself.
    const KVTModelFeatureStylePtr feature_style = area->style();
    const StylesOfFeature& of_feature = styles.ForStyle(feature_style, 0, resolve);
    const bool any_fill = of_feature.any_fill;
    const bool any_outline = of_feature.strokes_visibly && HasOutlineEdges(*area);
    const std::set<std::string>& area_urls = of_feature.urls;
    if (any_fill) {
      // Puts one area or piece into the current subset, first closing that subset if the vertices
      // or the indices would reach the limit. Areas of 40000, 40001, 4 and 40002 vertices make
      // three subsets: the second would bring the first to 80001, the third still fits beside the
      // second, and the fourth starts anew.
      auto add = [&](const std::shared_ptr<KVTArea>& piece) {
        const int64_t v = FillVertexCount(*piece);
        const int64_t i = FillIndexCount(*piece);
        if (current.vertex_count_ + v >= kSubsetLimit || current.index_count_ + i >= kSubsetLimit) {
          // The subset may still be empty when a single piece reaches the limit by itself; an
          // empty one is dropped rather than turned into an entity with nothing to draw.
          if (!current.areas_.empty()) subsets.push_back(std::move(current));
          current = AreaSubset{};
        }
        // One URL is enough to make the whole subset textured, including the plainly coloured
        // areas that share it.
        current.texture_urls_.insert(area_urls.begin(), area_urls.end());
        pending_urls.insert(pending_urls.end(), area_urls.begin(), area_urls.end());
        // Without indices there is nothing to draw, so the piece adds neither to the counts nor to
        // the area list, which must agree for the buffer offsets to come out right.
        if (i < 1) return;
        current.vertex_count_ += static_cast<int32_t>(v);
        current.index_count_ += static_cast<int32_t>(i);
        vertex_total += v;
        index_total += i;
        current.areas_.push_back(piece);
        // Runs parallel to areas_: entry k is the style of area k, which is how the vertex writer
        // finds the slot.
        current.feature_styles_.push_back(feature_style);
        if (current.zoom_styles_.Find(feature_style) == nullptr) {
          current.zoom_styles_.Set(feature_style, of_feature.zoom_styles);
        }
      };
      // An area too large for one subset is cut up, and its pieces go through the same lambda, so
      // they can end up in different subsets while sharing one feature style.
      if (NeedsPieces(*area)) {
        for (const std::shared_ptr<KVTArea>& piece : FillPieces(area)) add(piece);
      } else {
        add(area);
      }
    }
    // Outlines are taken from the whole area, not from its fill pieces, so that the cuts between
    // pieces are not stroked. They do not depend on the area having a fill.
    if (any_outline) CollectOutline(*area, feature_style, outlines, style_table);
  }
  // Comes before the early returns below, so that a group with outlines but no fills still gets
  // its stroke layers.
  MakeOutlineLayers(outlines, style_table);
  if (vertex_total == 0) return;
  // The loop closes a subset only when the next piece does not fit, so the last one is still open
  // here.
  if (!current.areas_.empty()) subsets.push_back(std::move(current));
  if (subsets.empty()) return;
  // Held until the entities exist. A texture arriving on another thread meanwhile blocks in
  // HandleResource and then finds the waiting subsets and their placeholders complete.
  KVTx_corex::MutexLock lock(&mutex_);
  pending_texture_urls_.insert(pending_urls.begin(), pending_urls.end());
  InitializeTextures(subsets);
  CreateMetalFillEntities(subsets, vertex_total, index_total, /*late=*/false);
}

// Requests the textures and leaves in pending_texture_urls_ just those still on their way. Subsets
// that need one of these are flagged and copied for the late build. Expects mutex_ to be held, as
// both the URL set and waiting_subsets_ are shared with HandleResource.
void AreaGroup::InitializeTextures(std::vector<AreaSubset>& subsets) {
  const float scale = ScreenScale();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      entity_resources()->sharedResources()->metalVectorResources();
  MetalIconTextureCache* cache =
      vector_resources != nullptr ? vector_resources->iconTextureCache() : nullptr;
  // A weak reference lets a download outlive the group: once the wrapper is gone the callback does
  // nothing, and the cache does not keep the wrapper alive.
  const std::weak_ptr<KVTAreaGroupWrapper> weak_wrapper = wrapper_;
  const MetalIconTextureCache::ResourceCallback callback =
      [weak_wrapper](std::shared_ptr<KVTServerResource> resource) {
        if (const auto wrapper = weak_wrapper.lock()) wrapper->handleResource(resource);
      };
  for (auto it = pending_texture_urls_.begin(); it != pending_texture_urls_.end();) {
    // Stays false without a cache, so the URL is dropped and no subset waits for a texture that
    // nobody will load.
    bool pending = false;
    if (cache != nullptr) {
      cache->AddElementForURL(*it, KVTModelStyleTextureScaleFactor * scale, scale,
                              resource_manager_.get(), &pending, callback);
    }
    if (pending) {
      ++it;
    } else {
      // The iterator moves on before the erase invalidates the element it pointed to.
      pending_texture_urls_.erase(it++);
    }
  }
  for (AreaSubset& subset : subsets) {
    bool waits = false;
    for (const std::string& url : subset.texture_urls_) {
      // A single missing texture makes the whole subset wait, since it is drawn by one entity.
      waits = waits || pending_texture_urls_.find(url) != pending_texture_urls_.end();
    }
    if (!waits) continue;
    subset.waiting_for_textures_ = true;
    // A copy, because the caller's subsets are used once for the placeholders and then go away. It
    // keeps its texture URLs, so the late build treats it as textured again.
    waiting_subsets_.push_back(subset);
  }
}

namespace {

// A style missing just below the tile zoom repeats the tile zoom's, so that fills do not
// vanish while the camera sits just below the zoom they were built for.
template <typename Records>
void FillGapBelowTileZoom(int32_t tile_zoom, const AreaGroup::ZoomStyles& zoom_styles,
                          Records& records) {
  // Both neighbouring records must lie inside the array: tile zoom 0 has no zoom below it, and a
  // tile zoom past the table has no record to copy.
  if (tile_zoom < 1 || tile_zoom >= kAreaStyleZoomCount) return;
  const auto below = zoom_styles.find(tile_zoom - 1);
  const auto at = zoom_styles.find(tile_zoom);
  // Judged by the styles, not the records, so a style that exists below the tile zoom and switches
  // its fill off stays off. For a style that starts at 15 on a zoom 15 tile, record 14 becomes a
  // copy of record 15 while record 13 keeps the default.
  const bool below_missing = below == zoom_styles.end() || below->second == nullptr;
  if (below_missing && at != zoom_styles.end() && at->second != nullptr) {
    records[static_cast<size_t>(tile_zoom - 1)] = records[static_cast<size_t>(tile_zoom)];
  }
}

}  // namespace

// Gathers the distinct feature styles of each kind of subset and writes a buffer for each kind
// that occurs; the other pointer stays null. A style used in both kinds gets a slot in both
// buffers, and a coloured style inside a textured subset gets a textured record.
AreaGroup::MetalStyleBuffers
AreaGroup::CreateMetalFillStyleBuffers(const std::vector<AreaSubset>& subsets) {
  MetalStyleBuffers buffers;
  FeatureStyleZoomStyles colored;
  FeatureStyleZoomStyles textured;
  for (const AreaSubset& subset : subsets) {
    FeatureStyleZoomStyles& kind = subset.texture_urls_.empty() ? colored : textured;
    for (const auto& [feature_style, zoom_styles] : subset.zoom_styles_) {
      kind.Set(feature_style, zoom_styles);
    }
  }
  if (!colored.empty()) CreateMetalColoredFillStyleBuffer(colored, buffers);
  if (!textured.empty()) CreateMetalTexturedFillStyleBuffer(textured, buffers);
  return buffers;
}

// Writes one run of zoom records per feature style and notes its slot. The slot number and the
// records come from the same pass over the styles, which is what keeps slot n and run n together.
void AreaGroup::CreateMetalColoredFillStyleBuffer(const FeatureStyleZoomStyles& styles,
                                                  MetalStyleBuffers& buffers) {
  const std::shared_ptr<platform::metal::Device>& device =
      entity_resources()->sharedResources()->metalResources()->device();
  const int32_t tile_zoom = tile_coords_->zoom();
  buffers.colored = std::make_shared<renderer::MetalTypedBufferObject<ColoredAreaStyle>>(
      device, kAreaStyleZoomCount * styles.size(), "Colored Area Styles");
  uint16_t n = 0;
  for (const auto& [feature_style, zoom_styles] : styles) {
    // Zero-initialised, so a zoom without a style is transparent and not visible.
    std::array<ColoredAreaStyle, kAreaStyleZoomCount> records{};
    for (const auto& [z, style] : zoom_styles) {
      if (z < 0 || z >= kAreaStyleZoomCount || style == nullptr) continue;
      ColoredAreaStyle& record = records[static_cast<size_t>(z)];
      if (!style->fillColors().empty())
        KVTPremultipliedColorBytes(style->fillColors()[0], record.color);
      // Switching the fill off clears the visible flag but leaves the colour in the record.
      record.visible = style->fillOff() ? 0.0f : 1.0f;
    }
    FillGapBelowTileZoom(tile_zoom, zoom_styles, records);
    for (const ColoredAreaStyle& record : records) buffers.colored->AddElement(record);
    buffers.colored_slots.emplace(feature_style, n++);
  }
}

// The textured counterpart of the coloured buffer, with the same run and slot layout. It serves
// both builds: for a placeholder the cache has no element yet and the fallback coordinates remain,
// while the late build finds the element and writes its place in the atlas.
void AreaGroup::CreateMetalTexturedFillStyleBuffer(const FeatureStyleZoomStyles& styles,
                                                   MetalStyleBuffers& buffers) {
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  const std::shared_ptr<platform::metal::Device>& device = shared->metalResources()->device();
  const int32_t tile_zoom = tile_coords_->zoom();
  const float scale = ScreenScale();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      shared->metalVectorResources();
  MetalIconTextureCache* cache =
      vector_resources != nullptr ? vector_resources->iconTextureCache() : nullptr;
  // Used for zooms without a style and for styles whose image is not in the atlas. It points at
  // one transparent texel, so such records never sample another icon's pixels, and its size of 1
  // by 1 is not zero.
  TexturedAreaStyle fallback{};
  fallback.texture_size[0] = 1;
  fallback.texture_size[1] = 1;
  if (cache != nullptr) {
    if (const auto black = cache->TransparentBlackIcon(scale)) {
      const math::Vector4f rect = black->TextureCoordinateRect(/*inset=*/true, /*flip=*/false);
      fallback.texture_origin[0] = rect.x;
      fallback.texture_origin[1] = rect.y;
      fallback.page = static_cast<uint16_t>(black->slice());
    }
  }
  buffers.textured = std::make_shared<renderer::MetalTypedBufferObject<TexturedAreaStyle>>(
      device, kAreaStyleZoomCount * styles.size(), "Textured Area Styles");
  uint16_t n = 0;
  for (const auto& [feature_style, zoom_styles] : styles) {
    std::array<TexturedAreaStyle, kAreaStyleZoomCount> records;
    records.fill(fallback);
    for (const auto& [z, style] : zoom_styles) {
      if (z < 0 || z >= kAreaStyleZoomCount || style == nullptr) continue;
      TexturedAreaStyle& record = records[static_cast<size_t>(z)];
      // Unlike the coloured records, these carry the colour without premultiplication.
      if (!style->fillColors().empty()) StraightBytes(style->fillColors()[0], record.color);
      record.visible = style->fillOff() ? 0.0f : 1.0f;
      const std::shared_ptr<KVTModelStyleTexture>& texture = style->texture();
      // A plain colour in a textured subset ends here with the fallback texture coordinates.
      if (texture == nullptr) continue;
      record.is_pattern = texture->type() == 2 ? 1 : 0;
      const int32_t blend = texture->blendMode();
      // Modes outside 0 to 2 fall back to 0, which also keeps a negative value from wrapping in
      // the cast.
      record.blend_mode = blend >= 0 && blend <= 2 ? static_cast<uint16_t>(blend) : 0;
      // The offset modes swap: rows shifted (horizontal) are 1 here, columns 2.
      record.offset_mode = texture->offsetMode() == 2 ? 1 : texture->offsetMode() == 1 ? 2 : 0;
      const auto element =
          cache != nullptr ? cache->ElementForKey(texture->URLString(), scale, false) : nullptr;
      // The image is still loading or unknown. Colour, visibility and modes are already written,
      // so the fill can draw without it.
      if (element == nullptr) continue;
      const math::Vector2f origin = element->TopLeftTextureCoordinate();
      record.texture_origin[0] = origin.x;
      record.texture_origin[1] = origin.y;
      // The region includes padding on both sides, and taking it off leaves the size of the image
      // itself.
      record.texture_size[0] = element->region().width - 2 * element->horizontal_padding();
      record.texture_size[1] = element->region().height - 2 * element->vertical_padding();
      record.page = static_cast<uint16_t>(element->slice());
    }
    FillGapBelowTileZoom(tile_zoom, zoom_styles, records);
    for (const TexturedAreaStyle& record : records) buffers.textured->AddElement(record);
    buffers.textured_slots.emplace(feature_style, n++);
  }
}

// Writes one entity per subset over shared vertex, index and style buffers. The totals must be the
// sums of the subsets' counts, since they size the buffers. The first build fills entities_ and
// the late one late_entities_, with new buffers so that the placeholders can go on drawing from
// theirs. Both callers hold mutex_.
void AreaGroup::CreateMetalFillEntities(const std::vector<AreaSubset>& subsets,
                                        int64_t vertex_total, int64_t index_total, bool late) {
  if (subsets.empty()) return;
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  const std::shared_ptr<platform::metal::Device>& device = shared->metalResources()->device();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      shared->metalVectorResources();
  MetalIconTextureCache* cache =
      vector_resources != nullptr ? vector_resources->iconTextureCache() : nullptr;
  const float scale = ScreenScale();

  auto vertices = std::make_shared<renderer::MetalTypedBufferObject<AreaVertex>>(
      device, static_cast<uint64_t>(vertex_total), "Area Fill Vertex Buffer");
  MetalStyleBuffers styles = CreateMetalFillStyleBuffers(subsets);
  // Made by the first build and kept, so that late entities share the uniform state of those they
  // replace.
  if (uniform_state_ == nullptr) {
    uniform_state_ = std::make_shared<MetalAreaUniformState>(2, 0);
    uniform_state_->set_tile_coords(tile_coords_);
  }

  std::shared_ptr<renderer::MetalTextureRenderState> texture_state;
  if (styles.textured != nullptr && cache != nullptr) {
    if (auto texture = cache->AtlasTexture(scale)) {
      texture_state = std::make_shared<renderer::MetalTextureRenderState>(std::move(texture), 0);
      if (const MetalMutableTextureAtlas* atlas = cache->AtlasForScale(scale)) {
        // The uniform block is in use by the entities now drawing, so a late build leaves its
        // atlas size in a separate field instead of changing the block under them.
        float* inverse_size =
            late ? late_inverse_atlas_size_ : uniform_state_->fragment_block().inverse_atlas_size;
        // The maximum with 1 avoids a division by zero for an atlas without an extent.
        inverse_size[0] = 1.0f / static_cast<float>(std::max(atlas->width(), 1));
        inverse_size[1] = 1.0f / static_cast<float>(std::max(atlas->height(), 1));
      }
    }
  }
  const bool any_textured = std::any_of(subsets.begin(), subsets.end(), [](const auto& subset) {
    return !subset.texture_urls_.empty();
  });
  const bool any_colored = std::any_of(subsets.begin(), subsets.end(), [](const auto& subset) {
    return subset.texture_urls_.empty();
  });
  // Gives up before touching the destination, for coloured and textured subsets alike. After a
  // late build HandleResource recognises this by late_entities_ still being empty.
  if ((any_textured && texture_state == nullptr) || (any_colored && styles.colored == nullptr)) {
    return;
  }

  auto indices = std::make_shared<renderer::MetalIndexBuffer>(
      device, static_cast<uint64_t>(index_total), "Area Fill Index Buffer");
  Entities& destination = late ? late_entities_ : entities_;
  const TileUnits units(tile_coords_.get());
  const int32_t tile_zoom = tile_coords_->zoom();
  const auto colored_pipeline =
      vector_resources != nullptr ? vector_resources->coloredAreaPipelineRenderState() : nullptr;
  const auto textured_pipeline =
      vector_resources != nullptr ? vector_resources->texturedAreaPipelineRenderState() : nullptr;

  // Counts indices, while vertex_offset below counts bytes. Both run on across the subsets.
  uint64_t start = 0;
  uint64_t vertex_offset = 0;
  std::vector<AreaVertex> vertex_run;
  std::vector<uint16_t> index_run;
  for (const AreaSubset& subset : subsets) {
    const bool textured = !subset.texture_urls_.empty();
    const SlotMap& slots = textured ? styles.textured_slots : styles.colored_slots;
    // Starts again at 0 for each subset, because its entity binds the vertex buffer at the
    // subset's own offset. That keeps the indices within 16 bits however many vertices the group
    // has.
    int64_t base = 0;
    for (size_t a = 0; a < subset.areas_.size(); ++a) {
      const KVTArea& area = *subset.areas_[a];
      const auto slot = slots.find(subset.feature_styles_[a]);
      // Style and zoom range are the same for the whole area, so they are set once here and just
      // the position changes per vertex.
      AreaVertex vertex{};
      vertex.style_index = slot != slots.end() ? slot->second : 0;
      const KVTRenderOpInfo* info = area.renderOpInfo().get();
      // Gives the visible zoom range in quarter zooms. With extras 3 and 5 on a zoom 15 tile it is
      // 72 to 80; with absolute ranges the extras count from zoom 0 and it is 12 to 20.
      const KVTZoomRangeFourths quarters = KVTModelZoomRangeFourthsForRenderOp(
          absolute_zoom_ranges_ ? 0 : tile_zoom, info != nullptr ? info->minZoomExtra() : 0.0f,
          info != nullptr ? info->maxZoomExtra() : 0.0f);
      vertex.min_zoom_quarters = static_cast<uint8_t>(quarters.min);
      vertex.max_zoom_quarters = static_cast<uint8_t>(quarters.max);
      const model::IndexedTriangleList2D& mesh = *area.indexedTriangleList();
      // Each area's run is made in scratch storage and appended in one copy.
      const size_t vertex_count = mesh.vertices().size();
      vertex_run.resize(vertex_count);
      for (size_t k = 0; k < vertex_count; ++k) {
        vertex.x = units.X(mesh.vertices()[k].x());
        vertex.y = units.Y(mesh.vertices()[k].y());
        vertex_run[k] = vertex;
      }
      vertices->AddElements(vertex_run.data(), vertex_count);
      // Also avoids writing indices for an area that has no vertices to refer to.
      if (vertex_count != 0) {
        // Areas in a subset have fewer than 65,536 vertices (larger ones come as pieces).
        index_run.resize(mesh.indices().size());
        WriteFillIndices(mesh.indices().data(), index_run.size(),
                         static_cast<int32_t>(vertex_count), static_cast<int32_t>(base),
                         index_run.data());
        indices->AddElements(index_run.data(), index_run.size());
      }
      base += static_cast<int64_t>(vertex_count);
    }

    reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, kAdoptReference);
    entity->SetOrdering(std::make_unique<ZOrdering>(z_ordering_));
    const auto& pipeline = textured ? textured_pipeline : colored_pipeline;
    // Without the area functions there is no pipeline; such an entity draws nothing.
    if (pipeline != nullptr) entity->SetRenderState(pipeline, pass_id_);
    std::shared_ptr<renderer::MetalBuffer> style_buffer =
        textured ? std::shared_ptr<renderer::MetalBuffer>(styles.textured)
                 : std::shared_ptr<renderer::MetalBuffer>(styles.colored);
    // Binding 0 starts at this subset's vertices. Binding 1 starts at 0 for all subsets, because
    // the slots in the vertices count from the start of the style buffer.
    entity->SetRenderState(
        std::make_shared<renderer::MetalBufferRenderState>(
            std::vector<renderer::MetalBufferRenderState::BufferObjectBinding>{
                {vertices, vertex_offset, 0}, {std::move(style_buffer), 0, 1}},
            std::vector<renderer::MetalBufferRenderState::BufferObjectBinding>{}),
        pass_id_);
    if (textured) entity->SetRenderState(texture_state, pass_id_);
    entity->SetIndexBuffer(indices, pass_id_);
    // Relies on index_count_ being exactly what the loop above appended; a difference would shift
    // the ranges of all later subsets.
    entity->SetDrawRange({start, static_cast<uint64_t>(subset.index_count_)}, pass_id_);
    entity->SetUniformState(uniform_state_, pass_id_);
    destination.push_back(entity);
    // Remembered so that these entities can be found and replaced later. The late build clears the
    // flag first, so its own entities are not taken for placeholders.
    if (subset.waiting_for_textures_) placeholder_entities_.push_back(entity);
    start += static_cast<uint64_t>(subset.index_count_);
    vertex_offset += static_cast<uint64_t>(subset.vertex_count_) * sizeof(AreaVertex);
  }
}

// Strikes one arrived texture off the list and, when the last is in, rebuilds all waiting subsets
// together. Until then, or if nothing waits, it just returns, so the late build runs at most once.
// A null resource strikes nothing off.
void AreaGroup::HandleResource(const std::shared_ptr<KVTServerResource>& resource) {
  KVTx_corex::MutexLock lock(&mutex_);
  if (resource != nullptr) pending_texture_urls_.erase(resource->URLString());
  if (!pending_texture_urls_.empty() || waiting_subsets_.empty()) return;
  int64_t vertex_total = 0;
  int64_t index_total = 0;
  for (AreaSubset& subset : waiting_subsets_) {
    subset.waiting_for_textures_ = false;
    vertex_total += subset.vertex_count_;
    index_total += subset.index_count_;
  }
  std::vector<AreaSubset> subsets = std::move(waiting_subsets_);
  // A moved-from vector has no guaranteed contents; clearing it makes sure that a further call
  // sees nothing waiting.
  waiting_subsets_.clear();
  CreateMetalFillEntities(subsets, vertex_total, index_total, /*late=*/true);
  // A build that could make nothing leaves the placeholders drawing.
  late_entities_ready_ = !late_entities_.empty();
}

// Sets the stencil state on the entities now in entities_. Without a state for this type, the one
// set earlier is cleared, so that the entities are not left testing against an old type. The cast
// requires them all to be Metal entities.
void AreaGroup::SetMetalFillStencilType(StencilType type,
                                        const KVTVectorMapSharedResources& shared) {
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      shared.metalVectorResources();
  KVTMetalSharedVectorResources::DepthStencilState stencil;
  if (vector_resources != nullptr) {
    stencil = vector_resources->stencilStateForType(static_cast<uint32_t>(type), *tile_coords_);
  }
  for (const auto& base : entities_) {
    auto* entity = static_cast<renderer::MetalEntity*>(base.get());
    if (stencil != nullptr) {
      entity->SetRenderState(stencil, pass_id_);
    } else {
      entity->ClearRenderState(renderer::MetalRenderState::kDepthStencil, pass_id_);
    }
  }
}

// Splits the collected lines into runs within the vertex budget and gives each run its own stroke
// layer, with the same ordering and options. The collection gives up its lines and is empty
// afterwards.
void AreaGroup::MakeMetalOutlineLayers(
    OutlineCollection& collection, const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
    const ZOrdering& ordering, const StrokeLayer::Options& options) {
  if (collection.lines.empty()) return;
  // A stroke layer addresses its vertices with 16-bit indices too; the back end counts.
  const LineBudgetFunction budget = [](std::span<const std::shared_ptr<KVTLine>> run,
                                       size_t index) {
    return MetalStrokeLayer::LineBudget(run, index, /*textured=*/true).vertices;
  };
  for (auto& run : MoveLinesIntoRuns(collection.lines, budget)) {
    outline_layers_.push_back(MetalStrokeLayer::Create(
        tile_coords_, 0, 22, ordering, std::move(run), style_table, entity_resources(),
        resource_manager_, pass_id_, options, nullptr));
  }
  collection.lines.clear();
}

}  // namespace kvtcore::vector

std::shared_ptr<KVTAreaGroupWrapper>
KVTAreaGroupWrapper::initWithAreaGroup(kvtcore::vector::AreaGroup* group) {
  // The wrapper holds a plain pointer and does not keep the group alive, so the group has to be
  // reset out of it before it is destroyed.
  return std::make_shared<KVTAreaGroupWrapper>(Private{}, group);
}

// Cuts the link to the group. It waits for a handleResource call in progress, so once it returns
// no callback is inside the group through this wrapper. Calling it with the group's mutex_ held
// could deadlock, as the callback takes the two locks in the opposite order.
void KVTAreaGroupWrapper::resetAreaGroup() {
  KVTx_corex::MutexLock lock(&_mutex);
  _areaGroup = nullptr;
}

void KVTAreaGroupWrapper::handleResource(const std::shared_ptr<KVTServerResource>& resource) {
  // Held for the whole call, not just the null check, so that the group cannot be reset while it
  // is rebuilding.
  KVTx_corex::MutexLock lock(&_mutex);
  if (_areaGroup != nullptr) _areaGroup->HandleResource(resource);
}
