// The area group's shared logic: binning areas into groups, collecting their outlines, cutting
// oversized areas, and the feature-group operations. The fills and outline layers of each back
// end live apart: gl_area_group.cc (with the GL fade) and Metal/metal_area_group.cc.

#include "Vector/areas/area_group.h"

#include "Vector/areas/area_group_internal.h"
#include "Vector/groups/Metal/metal_area_uniform_state.h"
#include "Vector/groups/feature_z_ordering.h"
#include "Vector/groups/stroke_layer.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "model/geometry/zoom_range.h"
#include "model/polyline/triangle_list_outlines.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleTexture.h"
#include "model/style/KVTStyleTable.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "sdk/device/KVTScreenInfo.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace area_group_internal {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Outline layers close before their edge indices would reach this.
constexpr int64_t kOutlineEdgeLimit = 32768;

// Splits an area that is too large for one subset into several areas, each with its own compact
// vertex list, keeping the triangles in their order. An area that needs no split comes back as it
// is. Pieces are built without edges, so outlines have to be taken from the original area. The
// result can be empty, when no triangle has three valid corners.
std::vector<std::shared_ptr<KVTArea>> FillPieces(const std::shared_ptr<KVTArea>& area) {
  if (!NeedsPieces(*area)) return {area};
  const model::IndexedTriangleList2D& mesh = *area->indexedTriangleList();
  const std::vector<int32_t>& indices = mesh.indices();
  std::vector<std::shared_ptr<KVTArea>> pieces;
  std::vector<model::Point2D> vertices;
  std::vector<int32_t> piece_indices;
  // Original vertex -> piece vertex + 1 (0: not in this piece yet).
  std::vector<int32_t> remap(mesh.vertices().size(), 0);
  // Lists the remap entries this piece has set, so that closing it resets just those instead of
  // sweeping the whole mesh's table for every piece.
  std::vector<int32_t> touched;
  auto close_piece = [&] {
    if (piece_indices.empty()) return;
    model::IndexedTriangleList2D triangles(std::move(vertices), std::move(piece_indices));
    std::vector<uint16_t> no_edges;
    if (auto piece = KVTArea::initWithRenderOpInfo(area->renderOpInfo(), area->serverID(), nullptr,
                                                   triangles, no_edges, area->style(),
                                                   area->attributes(), {})) {
      pieces.push_back(std::move(piece));
    }
    // Without this reset, a vertex shared with the next piece would keep its index into the closed
    // one. The two vectors were moved from above, so they are cleared to a known empty state
    // before being filled again.
    for (int32_t v : touched) remap[static_cast<size_t>(v)] = 0;
    touched.clear();
    vertices.clear();
    piece_indices.clear();
  };
  // One or two indices left over at the end form no triangle and are dropped.
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int32_t corners[3] = {indices[t], indices[t + 1], indices[t + 2]};
    if (!mesh.IsValidIndex(corners[0]) || !mesh.IsValidIndex(corners[1]) ||
        !mesh.IsValidIndex(corners[2])) {
      continue;
    }
    // Tested before the triangle goes in, as if all three corners were new vertices. Both counts
    // therefore stay below kSubsetLimit, and a triangle is never divided between pieces.
    if (static_cast<int64_t>(vertices.size()) + 3 >= kSubsetLimit ||
        static_cast<int64_t>(piece_indices.size()) + 3 >= kSubsetLimit) {
      close_piece();
    }
    for (int32_t corner : corners) {
      int32_t& mapped = remap[static_cast<size_t>(corner)];
      // Triangles (5, 9, 2) and (2, 9, 4) show the mapping: the first stores three vertices as 0,
      // 1, 2; the second reuses 2 and 1 and adds vertex 4 as 3, so the piece's indices are 0, 1,
      // 2, 2, 1, 3. The stored value is one higher than the index, which leaves 0 free to mean
      // absent.
      if (mapped == 0) {
        vertices.push_back(mesh.vertices()[static_cast<size_t>(corner)]);
        mapped = static_cast<int32_t>(vertices.size());
        touched.push_back(corner);
      }
      piece_indices.push_back(mapped - 1);
    }
  }
  close_piece();
  return pieces;
}

}  // namespace area_group_internal
using namespace area_group_internal;

// Returns null for a style that was never set. Do not hold the pointer across a call to Set, which
// can overwrite the value or append to entries_.
const AreaGroup::ZoomStyles*
AreaGroup::FeatureStyleZoomStyles::Find(const std::shared_ptr<KVTModelFeatureStyle>& style) const {
  const auto it = index_.find(style);
  return it != index_.end() ? &entries_[it->second].second : nullptr;
}

// The index records the position the new entry is about to take, so the append has to follow
// directly. Setting a style again replaces its value and keeps its position.
void AreaGroup::FeatureStyleZoomStyles::Set(const std::shared_ptr<KVTModelFeatureStyle>& style,
                                            ZoomStyles zoom_styles) {
  const auto [it, inserted] = index_.try_emplace(style, entries_.size());
  if (inserted) {
    entries_.emplace_back(style, std::move(zoom_styles));
  } else {
    entries_[it->second].second = std::move(zoom_styles);
  }
}

// A null tile is replaced by tile 0, 0, 0, so that later code can use tile_coords_ without a check
// of its own.
AreaGroup::AreaGroup(std::shared_ptr<const KVTTileCoords> tile_coords, AreaList areas,
                     const ZOrdering& z_ordering,
                     const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                     std::shared_ptr<KVTEntityResources> entity_resources,
                     std::shared_ptr<KVTServerResourceSource> resource_manager,
                     renderer::KVTPassID pass_id, std::shared_ptr<KVTModelStyle> override_style,
                     bool absolute_zoom_ranges)
    : FeatureGroup(std::move(entity_resources)),
      tile_coords_(tile_coords != nullptr ? std::move(tile_coords)
                                          : KVTTileCoords::initWithZoom(0, 0, 0)),
      z_ordering_(z_ordering), resource_manager_(std::move(resource_manager)), pass_id_(pass_id),
      absolute_zoom_ranges_(absolute_zoom_ranges) {
  // The parameter of the same name has been moved into the base class by now, so the resources
  // must be read through this->. Without them neither back end is initialised and no fills are
  // built.
  if (this->entity_resources() == nullptr ||
      this->entity_resources()->sharedResources() == nullptr) {
    return;
  }
  metal_ = this->entity_resources() != nullptr && this->entity_resources()->isMetalActive();
  if (metal_) {
    InitializeMetal(areas, style_table, override_style);
  } else {
    InitializeGL(areas, style_table, override_style);
  }
}

// Stores the cover of the first area that has one and is opaque at every zoom tested; later areas
// are not compared with it. It needs the finished entities, so it runs after construction, and it
// gives up while fills are incomplete or waiting for textures, since such a group does not yet
// draw all it should hide others with.
void AreaGroup::FindOpaqueCover(AreaList areas,
                                const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                                const std::shared_ptr<KVTModelStyle>& override_style) {
  if (entities_.empty() || fills_incomplete_ || WaitsForTextures()) return;
  const model::Point2D origin = tile_coords_->southwestCorner();
  const int64_t edge = KVTTileEdgeLength(tile_coords_->zoom());
  if (edge <= 0) return;
  // Opaque wherever it draws: GL bakes the tile zoom's colour, Metal picks a zoom's record.
  const int32_t tile_zoom = tile_coords_->zoom();
  const int32_t first_zoom = metal_ ? 0 : tile_zoom;
  const int32_t end_zoom = metal_ ? kAreaStyleZoomCount : tile_zoom + 1;
  const auto opaque_at_every_zoom = [&](const KVTArea& area) {
    const KVTRenderOpInfo* info = area.renderOpInfo().get();
    // Any nonzero zoom extra rules the area out before its colours are looked at; an area without
    // this info is not restricted.
    if (info != nullptr && (info->minZoomExtra() != 0 || info->maxZoomExtra() != 0)) return false;
    const std::shared_ptr<KVTModelFeatureStyle> feature_style = area.style();
    for (int32_t z = first_zoom; z < end_zoom; ++z) {
      // An override style takes the place of the table at each zoom. With neither, style stays
      // null and the area does not count as opaque.
      std::shared_ptr<KVTModelStyle> style = override_style;
      if (style == nullptr && style_table != nullptr) {
        style = style_table->styleForFeatureStyle(feature_style, z);
      }
      if (style == nullptr || style->fillOff() || style->texture() != nullptr ||
          style->fillColors().empty()) {
        return false;
      }
      for (const uint32_t color : style->fillColors()) {
        // The top byte is the alpha: 0xFF3366CC passes, 0x80FF8000 fails. One translucent colour
        // is enough to rule out the area.
        if ((color >> 24) != 0xFF) return false;
      }
    }
    return true;
  };
  for (const std::shared_ptr<KVTArea>& area : areas) {
    if (area == nullptr) continue;
    std::optional<FillCover> cover =
        FillCover::Of(*area->indexedTriangleList(), origin.x(), origin.y(), edge);
    if (cover && opaque_at_every_zoom(*area)) {
      opaque_cover_ = std::move(cover);
      return;
    }
  }
}

// Measures from the same tile corner as FindOpaqueCover, so that bounds and covers can be
// compared. It reads the caller's areas through the list, so it must run while they are still in
// place.
void AreaGroup::MeasureFills(AreaList areas) {
  const model::Point2D origin = tile_coords_->southwestCorner();
  for (const std::shared_ptr<KVTArea>& area : areas) {
    if (area != nullptr) fill_bounds_.Add(*area->indexedTriangleList(), origin.x(), origin.y());
  }
}

// Needs MeasureFills to have run. A group with outlines never qualifies, because the bounds take
// in the meshes only and SetFillsCovered leaves outlines showing.
bool AreaGroup::FillsLieWithin(const FillCover& cover) const {
  return !entities_.empty() && outline_layers_.empty() && !WaitsForTextures() &&
         cover.Contains(fill_bounds_);
}

// Stays true after the textures have arrived, until UpdateEntitiesWithRenderer has swapped the
// finished entities in; up to then entities_ is not the final set.
bool AreaGroup::WaitsForTextures() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return !waiting_subsets_.empty() || !placeholder_entities_.empty() || late_entities_ready_;
}

void AreaGroup::SetFillsCovered(bool covered) {
  if (covered == fills_covered_) return;
  fills_covered_ = covered;
  ApplyFillVisibility();
}

// Combines two independent flags, so neither setter undoes the other: SetVisible(true) on a
// covered group shows its outlines but keeps its fills hidden until SetFillsCovered(false).
void AreaGroup::ApplyFillVisibility() {
  for (const auto& entity : entities_) entity->SetVisible(visible_ && !fills_covered_, pass_id_);
}

AreaGroup::~AreaGroup() {
  // First, so that a texture callback either has finished or finds no group.
  if (wrapper_ != nullptr) wrapper_->resetAreaGroup();
}

// Sorts the areas into bins, builds one group per bin in drawing order, and looks for opaque
// covers on the way. Groups are appended to output, whose earlier contents stay. With a null tile
// or output nothing happens.
void AreaGroup::CreateGroups(const std::shared_ptr<KVTArea>* first,
                             const std::shared_ptr<KVTArea>* last,
                             const std::shared_ptr<const KVTTileCoords>& tile_coords,
                             const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                             const std::shared_ptr<KVTEntityResources>& entity_resources,
                             const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                             renderer::KVTPassID pass_id, int32_t sub_pass,
                             const std::shared_ptr<KVTModelStyle>& override_style,
                             std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output) {
  if (tile_coords == nullptr || output == nullptr) return;
  // The result holds positions counted from first, sorted by bin, and each bin is a half-open
  // range of them: first 3 and end 7 means sorted[3] to sorted[6].
  const ordering::ZGradeOrder order =
      ordering::ZGradeBinGenerator<KVTArea>().Order(first, last, style_table.get(), *tile_coords);
  // The groups read the areas where the caller keeps them: a copy of each shared pointer would
  // cost two atomic count changes per area and give nothing, as each group is built before
  // this returns (and keeps what it needs beyond that itself).
  std::vector<const std::shared_ptr<KVTArea>*> sorted;
  sorted.reserve(order.positions.size());
  for (const uint32_t position : order.positions) sorted.push_back(first + position);
  std::vector<std::pair<AreaGroup*, AreaList>> made;
  made.reserve(order.bins.size());
  size_t covered_below = 0;  // the bins before the last one with a cover
  for (const ordering::ZGradeOrder::Bin& bin : order.bins) {
    const ZOrdering ordering(sub_pass, tile_coords->zoom(), bin.key.plane, bin.key.grade, 0, 0);
    const AreaList areas(std::span<const std::shared_ptr<KVTArea>* const>(sorted.data() + bin.first,
                                                                          bin.end - bin.first));
    reffed_ptr<AreaGroup> group(new AreaGroup(tile_coords, areas, ordering, style_table,
                                              entity_resources, resource_manager, pass_id,
                                              override_style, /*absolute_zoom_ranges=*/false),
                                kAdoptReference);
    // Only a tile's bins can lie under one another (host areas are never left out), and only
    // a bin with another before it can cover one.
    if (!made.empty()) group->FindOpaqueCover(areas, style_table, override_style);
    // The raw pointer stays usable in the final loop because output takes over the reference just
    // below.
    made.emplace_back(group.get(), areas);
    // With five bins and covers in bins 1 and 3, this ends at 3, so bins 0, 1 and 2 are measured.
    // Bin 0 is never searched, so 0 can only mean that no cover was found.
    if (group->opaque_cover_) covered_below = made.size() - 1;
    output->emplace_back(std::move(group));
  }
  // Bins draw in order: only those under a cover need their bounds.
  for (size_t i = 0; i < covered_below; ++i) made[i].first->MeasureFills(made[i].second);
}

// Falls back to 1 when there is no screen info or its scale is not positive.
float AreaGroup::ScreenScale() const {
  const auto& screen = entity_resources()->screenInfo();
  return screen != nullptr && screen->scale() > 0 ? static_cast<float>(screen->scale()) : 1.0f;
}

// Outlines ------------------------------------------------------------------------------------

void AreaGroup::CollectOutline(const KVTArea& area, const KVTModelFeatureStylePtr& feature_style,
                               OutlineCollection& collection,
                               const std::shared_ptr<const KVTStyleTableProtocol>& style_table) {
  const auto n = static_cast<int64_t>(area.edgesIndices()->size());
  // The full collection is turned into layers before this area is added: at 32000 edges, an area
  // with 767 more still fits, while one with 768 starts a new collection. What is left after the
  // last area stays in the collection, and the caller has to pass it to MakeOutlineLayers.
  if (collection.edge_count + n >= kOutlineEdgeLimit) {
    MakeOutlineLayers(collection, style_table);
    collection = OutlineCollection{};
  }
  // GL gathers rings straight from the mesh and its edges, while Metal first turns them into
  // polylines wrapped in a line. An area that yields no polylines adds no line, yet its edges
  // still count towards the limit.
  if (!metal_) {
    collection.rings.AddArea(*area.indexedTriangleList(), *area.edgesIndices(), feature_style);
  } else if (auto polylines = model::IndexedTriangleList2DToPolylines(*area.indexedTriangleList(),
                                                                      *area.edgesIndices());
             polylines.has_value() && !polylines->empty()) {
    collection.lines.push_back(KVTLine::initWithRenderOpInfo(area.renderOpInfo(),
                                                             std::move(*polylines), feature_style,
                                                             area.rank(), 0.0f, area.attributes()));
  }
  collection.edge_count += n;
}

void AreaGroup::MakeOutlineLayers(OutlineCollection& collection,
                                  const std::shared_ptr<const KVTStyleTableProtocol>& style_table) {
  // Works on a copy, so the outlines get sub-order 1 while the group's own ordering is unchanged.
  ZOrdering ordering = z_ordering_;
  ordering.sub_order = 1;
  const StrokeLayer::Options options{/*markup=*/false, /*continuous_texture_scale=*/false,
                                     /*two_entities_per_stroke=*/false, /*shader_clip=*/true};
  if (!metal_) {
    MakeGLOutlineLayers(collection, style_table, ordering, options);
  } else {
    MakeMetalOutlineLayers(collection, style_table, ordering, options);
  }
}

// Feature-group operations ------------------------------------------------------------------

void AreaGroup::SetTransform(const math::Matrix4f& tile_transform,
                             const reffed_ptr<Camera>& camera) {
  for (const auto& entity : entities_) entity->SetTransform(tile_transform);
  for (const auto& layer : outline_layers_) layer->SetTransform(tile_transform, camera);
}

void AreaGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                      renderer::Behavior* behavior, bool /*animate*/) {
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
  for (const auto& layer : outline_layers_) layer->AddEntitiesToRenderer(renderer, behavior);
  // Opens the way for UpdateEntitiesWithRenderer to swap late entities in; before this the
  // placeholders are not in the renderer to be replaced.
  entities_added_ = true;
}

void AreaGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                           renderer::Behavior* behavior) {
  for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
  for (const auto& layer : outline_layers_) layer->RemoveEntitiesFromRenderer(renderer, behavior);
  // From here a swap is put off until the entities are added again.
  entities_added_ = false;
}

// Replaces the placeholders with the textured entities once those are ready, then updates the
// outline layers. The swap is reported through needs_transform; the return value speaks for the
// outline layers alone.
bool AreaGroup::UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                           renderer::Behavior* behavior, bool animate,
                                           bool reduce_motion, bool can_add_entities,
                                           bool* needs_transform) {
  bool changed = false;
  if (wrapper_ != nullptr && can_add_entities && entities_added_) {
    bool swapped = false;
    {
      // Two locks are held here, the wrapper's first and then the group's. Code that needs both
      // must take them in this order, or two threads could each wait for the other.
      KVTx_corex::MutexLock wrapper_lock(&wrapper_->mutex());
      KVTx_corex::MutexLock lock(&mutex_);
      if (late_entities_ready_) {
        for (const auto& placeholder : placeholder_entities_) {
          const auto it = std::find(entities_.begin(), entities_.end(), placeholder);
          if (it != entities_.end()) entities_.erase(it);
          renderer->RemoveEntity(behavior, placeholder);
        }
        placeholder_entities_.clear();
        for (auto& entity : late_entities_) {
          // The renderer must be given the entity before the move below, which leaves this pointer
          // empty.
          renderer->AddEntity(behavior, entity);
          entities_.push_back(std::move(entity));
        }
        late_entities_.clear();
        late_entities_ready_ = false;
        // The new atlas size goes in together with the entities that sample the atlas, so that no
        // frame pairs one with the old state of the other.
        if (uniform_state_ != nullptr) {
          std::copy(std::begin(late_inverse_atlas_size_), std::end(late_inverse_atlas_size_),
                    uniform_state_->fragment_block().inverse_atlas_size);
        }
        swapped = true;
      }
    }
    // Done after both locks are released, because SetStencilType takes mutex_ itself. The new
    // entities were not in entities_ when SetTransform last ran, hence the request for a
    // transform, and a stencil type set in the meantime is replayed on them. The pending flag is
    // cleared first, as SetStencilType may set it again.
    if (swapped) {
      if (needs_transform != nullptr) *needs_transform = true;
      if (has_pending_stencil_type_) {
        has_pending_stencil_type_ = false;
        SetStencilType(pending_stencil_type_);
      }
    }
  }
  for (const auto& layer : outline_layers_) {
    // The |= does not short-circuit, so each layer is updated even after one has reported a
    // change.
    changed |= layer->UpdateEntitiesWithRenderer(renderer, behavior, animate, reduce_motion,
                                                 can_add_entities, needs_transform) != 0;
  }
  return changed;
}

void AreaGroup::SetStencilType(StencilType type) {
  for (const auto& layer : outline_layers_) layer->SetStencilType(type);
  if (metal_) {
    KVTx_corex::MutexLock lock(&mutex_);
    // Subsets still waiting have no final entities to receive the type, so it is remembered for
    // UpdateEntitiesWithRenderer to apply after the swap. A later call overwrites it, so the
    // latest type wins.
    if (!waiting_subsets_.empty()) {
      pending_stencil_type_ = type;
      has_pending_stencil_type_ = true;
    }
  }
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  if (shared == nullptr) return;
  if (metal_) {
    SetMetalFillStencilType(type, *shared);
  } else {
    SetGLFillStencilType(type, *shared);
  }
}

void AreaGroup::SetFadeAlpha(float alpha) {
  // One value in the uniform block serves the group's fills, so no entity is touched. Without a
  // uniform state only the outline layers receive the alpha here.
  if (uniform_state_ != nullptr) uniform_state_->fragment_block().alpha = alpha;
  for (const auto& layer : outline_layers_) layer->SetFadeAlpha(alpha);
}

// The value is stored as well as applied, so that a later change of cover can work out the fills'
// visibility again. Outline layers follow it directly, covered or not.
void AreaGroup::SetVisible(bool visible) {
  visible_ = visible;
  ApplyFillVisibility();
  for (const auto& layer : outline_layers_) layer->SetVisible(visible);
}

// A snapshot taken under the lock; it falls to 0 once the swap is done.
size_t AreaGroup::placeholder_count() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return placeholder_entities_.size();
}

// True only between the late entities becoming ready and the update that swaps them in.
bool AreaGroup::late_entities_ready() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return late_entities_ready_;
}

}  // namespace kvtcore::vector
