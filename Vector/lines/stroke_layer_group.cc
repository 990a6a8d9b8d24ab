/*
 * Turns a set of lines into stroke layers and afterwards acts as a pass-through to them. Both
 * creation paths, for tiles and for markup, end in CreateLayersForLines, which settles the
 * defaults once and hands the whole set to a single back end. The layer vector is const after
 * construction, so later calls are loops over a fixed list and do nothing when it is empty. The
 * yes-or-no queries stop at the first layer that agrees, while an update has to reach every layer.
 */
#include "Vector/lines/stroke_layer_group.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "model/geometry/point2d.h"
#include "tiles/KVTTileCoords.h"

#include <span>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// A layer's place in a sorted pass. Client markup lines sort after the fills of their bin (the
// client's areas at the same zoom, plane and grade), not where their addresses fall.
ZOrdering StrokeLayerGroup::LayerOrdering(int32_t sub_pass, int32_t tile_zoom,
                                          const PlaneGradeZOrdering& key,
                                          const StrokeLayer::Options& options) {
  // Markup fills the fifth field: at sub-pass 0, zoom 14, plane 0 and grade 3 a markup layer gets
  // (0, 14, 0, 3, 1, 0) and any other layer (0, 14, 0, 3, 0, 0). The last field is constant, so
  // layers of the same kind cut from one bin get equal orderings here.
  return ZOrdering(sub_pass, tile_zoom, key.plane, key.grade, options.markup ? 1 : 0, 0);
}

StrokeLayerGroup::StrokeLayerGroup(std::shared_ptr<KVTEntityResources> entity_resources,
                                   Layers layers)
    : FeatureGroup(std::move(entity_resources)), layers_(std::move(layers)) {}

// The destructor is private, so a group cannot live on the stack or be deleted by outside code; it
// ends through its reference count.
StrokeLayerGroup::~StrokeLayerGroup() = default;

void StrokeLayerGroup::CreateLayersForLines(
    std::span<const std::shared_ptr<KVTLine>> lines,
    const std::shared_ptr<const KVTTileCoords>& tile_coords, int32_t max_zoom,
    const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
    const std::shared_ptr<KVTEntityResources>& entity_resources,
    const std::shared_ptr<KVTServerResourceSource>& resource_manager, renderer::KVTPassID pass_id,
    int32_t sub_pass, StrokeLayer::Options options, bool grade_without_style_table,
    Layers& output) {
  // With no lines, `output` keeps whatever it already held. A span holding nothing but null lines
  // passes this test and goes on to the back end.
  if (lines.empty()) return;
  // Missing coordinates fall back to the zoom-0 tile, which keeps the coordinates in LayerInputs
  // non-null. LayerInputs stores references, so this local must stay alive until the back end
  // returns.
  const std::shared_ptr<const KVTTileCoords> coords =
      tile_coords != nullptr ? tile_coords : KVTTileCoords::initWithZoom(0, 0, 0);
  // Only the grading goes without the table; the layers still receive `style_table` itself. The
  // raw pointer is borrowed and is good for the length of this call.
  const KVTStyleTableProtocol* grading_table =
      grade_without_style_table ? nullptr : style_table.get();
  const LayerInputs inputs{coords,           max_zoom, style_table, grading_table, entity_resources,
                           resource_manager, pass_id,  sub_pass,    options};
  // Null resources count as Metal being inactive, so the GL path is the one that can receive a
  // null pointer here.
  if (entity_resources != nullptr && entity_resources->isMetalActive()) {
    CreateMetalLayers(lines, inputs, output);
  } else {
    CreateGLLayers(lines, inputs, output);
  }
}

reffed_ptr<StrokeLayerGroup> StrokeLayerGroup::CreateMarkupGroup(
    const model::Point2D& origin, const Lines& lines,
    const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
    const std::shared_ptr<KVTEntityResources>& entity_resources,
    const std::shared_ptr<KVTServerResourceSource>& resource_manager, renderer::KVTPassID pass_id,
    bool grade_without_style_table, bool two_entities_per_stroke) {
  const std::shared_ptr<const KVTTileCoords> coords =
      KVTTileCoords::initWithZoomSouthwest(0, origin.x(), origin.y(), std::nullopt);
  Layers layers;
  // Vector iterators over KVTLine references take the contiguous branch of CreateLayers, so
  // `lines` is viewed in place and its null entries are not filtered out at this point.
  CreateLayers(lines.begin(), lines.end(), coords, 22, style_table, entity_resources,
               resource_manager, pass_id, /*sub_pass=*/0, /*markup=*/true,
               /*continuous_texture_scale=*/false, grade_without_style_table,
               two_entities_per_stroke, /*shader_clip=*/true, layers);
  // The caller gets a group even when `lines` is empty; it then simply has no layers.
  return reffed_ptr<StrokeLayerGroup>(new StrokeLayerGroup(entity_resources, std::move(layers)),
                                      kAdoptReference);
}

void StrokeLayerGroup::SetTransform(const math::Matrix4f& tile_transform,
                                    const reffed_ptr<Camera>& camera) {
  for (const auto& layer : layers_) layer->SetTransform(tile_transform, camera);
}

void StrokeLayerGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                             renderer::Behavior* behavior, bool /*animate*/) {
  for (const auto& layer : layers_) layer->AddEntitiesToRenderer(renderer, behavior);
}

void StrokeLayerGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                  renderer::Behavior* behavior) {
  for (const auto& layer : layers_) layer->RemoveEntitiesFromRenderer(renderer, behavior);
}

bool StrokeLayerGroup::UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                                  renderer::Behavior* behavior, bool animate,
                                                  bool reduce_motion, bool can_add_entities,
                                                  bool* needs_transform) {
  // Cleared once, ahead of the loop, because the layers share this one flag: clearing it between
  // layers would lose an earlier layer's request. It is also cleared when there are no layers.
  if (needs_transform != nullptr) *needs_transform = false;
  int32_t result = 0;
  for (const auto& layer : layers_) {
    // Results are merged with a bitwise or, not a short-circuiting test, because each layer must
    // get its update even after another has asked for a redraw. Answers of 0, 1 and 0 give 1,
    // hence true.
    result |= layer->UpdateEntitiesWithRenderer(renderer, behavior, animate, reduce_motion,
                                                can_add_entities, needs_transform);
  }
  return result != 0;
}

void StrokeLayerGroup::SetStencilType(StencilType type) {
  for (const auto& layer : layers_) layer->SetStencilType(type);
}

void StrokeLayerGroup::SetFadeState(FadeState state) {
  // The state is turned into an alpha and not stored, so the latest call wins: SetFadeAlpha(0.4)
  // followed by any state but kFadeStateIn leaves the layers at 1.0.
  SetFadeAlpha(state == kFadeStateIn ? 0.0f : 1.0f);
}

void StrokeLayerGroup::SetFadeAlpha(float alpha) {
  for (const auto& layer : layers_) layer->SetFadeAlpha(alpha);
}

void StrokeLayerGroup::SetVisible(bool visible) {
  for (const auto& layer : layers_) layer->SetVisible(visible);
}

bool StrokeLayerGroup::NeedsToAddEntities() const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [](const auto& layer) { return layer->NeedsToAddEntities(); });
}

bool StrokeLayerGroup::HasPendingEntities() const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [](const auto& layer) { return layer->HasPendingEntities(); });
}

bool StrokeLayerGroup::IsAnimated() const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [](const auto& layer) { return layer->IsAnimated(); });
}

}  // namespace kvtcore::vector
