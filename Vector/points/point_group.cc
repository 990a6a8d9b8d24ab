/*
 * Turns a tile's point features into vertex, index and style buffers and the Metal entities that
 * draw them. CreateGroups splits the features into bins and constructs one group for each; the
 * constructor runs InitializeMetal, which resolves the styles, writes the buffers and cuts them
 * into batches with one entity apiece. Afterwards the buffers stay as they are: the remaining
 * methods forward to the entities or change the alpha in the uniform state that the batches share.
 * A group that built nothing has no entities and no uniform state, which those methods accept.
 */
#include "Vector/points/point_group.h"

#include "Vector/base/kvt_color_conversions.h"
#include "Vector/groups/Metal/quad_indices.h"
#include "Vector/groups/feature_z_ordering.h"
#include "Vector/points/Metal/metal_point_uniform_state.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "model/geometry/zoom_range.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/narrow_indices.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector {
namespace point_group_internal {

using StyleRecords = std::array<PointStyle, kPointStyleZoomCount>;

// Only the first fill and the first stroke count. A radius of 16 eighths is 2 pixels and is stored
// as 2 / 256 = 0.0078125.
PointStyle RecordOf(const KVTModelStyle& style) {
  // Zeroed first, so that a style without fills keeps a fully transparent fill colour.
  PointStyle record{};
  record.radius = static_cast<float>(style.radiusEighths()) / 8.0f / 256.0f;
  if (!style.fillColors().empty())
    KVTPremultipliedColorBytes(style.fillColors()[0], record.fill_color);
  if (!style.strokes().empty()) {
    // A style without strokes keeps width 0, so only the fill disc shows.
    record.stroke_width = style.strokes()[0].width() / 256.0f;
    KVTPremultipliedColorBytes(style.strokes()[0].color(), record.stroke_color);
  }
  record.fill_visible = style.fillOff() ? 0.0f : 1.0f;
  record.stroke_visible = style.strokeOff() ? 0.0f : 1.0f;
  return record;
}

// The 23 records of one feature style, tile-zoom record repeated one level down when that
// level has none.
StyleRecords RecordsFor(const KVTFeatureStylePtr& feature_style,
                        const KVTStyleTableProtocol* style_table, int32_t tile_zoom) {
  // Zeroed records mean "no style", so zooms that the loop leaves untouched draw nothing.
  StyleRecords records{};
  bool missing_below_tile_zoom = false;
  for (int32_t z = 0; z < kPointStyleZoomCount; ++z) {
    const std::shared_ptr<KVTModelStyle> style =
        style_table != nullptr ? style_table->styleForFeatureStyle(feature_style, z) : nullptr;
    if (style != nullptr && style->hasRadius() && style->radiusEighths() >= 1) {
      records[z] = RecordOf(*style);
      // Zooms run upwards, so a gap one level down is already known here. With tile zoom 14, a
      // missing 13 receives the record of 14, while a missing 12 stays empty. At tile zoom 0 the
      // flag is never set, so z - 1 cannot become negative.
      if (z == tile_zoom && missing_below_tile_zoom) records[z - 1] = records[z];
    } else if (z == tile_zoom - 1) {
      missing_below_tile_zoom = true;
    }
  }
  return records;
}

// Points per batch: as many quads of four vertices as 16-bit indices name (16,383), so that
// their vertices stay below index 65,532.
constexpr uint32_t kBatchVertexLimit = renderer::kMaxNarrowIndexedVertices / 4 * 4;

}  // namespace point_group_internal
using namespace point_group_internal;

PointGroup::PointGroup(std::shared_ptr<const KVTTileCoords> tile_coords, Features range,
                       const ZOrdering& z_ordering, const KVTStyleTableProtocol* style_table,
                       std::shared_ptr<KVTEntityResources> entity_resources,
                       renderer::KVTPassID pass_id)
    : FeatureGroup(std::move(entity_resources)), tile_coords_(std::move(tile_coords)),
      z_ordering_(z_ordering), pass_id_(pass_id) {
  // The parameter of the same name has been moved from and hides the accessor, hence the explicit
  // this.
  const KVTEntityResources* resources = this->entity_resources().get();
  if (resources != nullptr && resources->isMetalActive()) InitializeMetal(style_table, range);
}

PointGroup::~PointGroup() = default;

// The range is read only during this call and is not stored, so the caller's array need not
// outlive construction.
void PointGroup::InitializeMetal(const KVTStyleTableProtocol* style_table, Features range) {
  if (range.empty() || tile_coords_ == nullptr) return;
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  // Every buffer is made from this device, so the shared Metal resources must exist by now. The
  // vector resources may be null; that is handled where the pipeline is fetched.
  const std::shared_ptr<platform::metal::Device>& device = shared->metalResources()->device();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      shared->metalVectorResources();
  const int32_t tile_zoom = tile_coords_->zoom();

  // Distinct feature styles in first-seen order; their slot is their position.
  std::unordered_map<KVTFeatureStylePtr, uint16_t, model::KVTFeatureStyleHash,
                     model::KVTFeatureStyleCompare>
      slots;
  std::vector<StyleRecords> records;
  std::vector<uint16_t> point_slots;
  point_slots.reserve(range.size());
  for (const std::shared_ptr<KVTPointFeature>& point : range) {
    KVTFeatureStylePtr feature_style = point != nullptr ? point->style() : nullptr;
    // Null points and points without a style share the invalid style's slot. They still get an
    // entry, which keeps point_slots[i] in step with range[i].
    if (feature_style == nullptr) feature_style = KVTModelFeatureStyle::invalidStyle();
    // The candidate slot is the record count before the push below: styles A, B, A give slots 0,
    // 1, 0 and two sets of records.
    auto [it, inserted] = slots.try_emplace(feature_style, static_cast<uint16_t>(records.size()));
    // A bin has at most as many styles as points; past 65,535 the slot would wrap, so such
    // styles share the last slot rather than read another style's records.
    if (inserted) {
      if (records.size() < 0xFFFF) {
        records.push_back(RecordsFor(feature_style, style_table, tile_zoom));
      } else {
        it->second = 0xFFFE;
      }
    }
    point_slots.push_back(it->second);
  }
  const uint64_t n = range.size();

  if (uniform_state_ == nullptr) {
    // Vertex bindings 0 and 1 go to the vertex and style buffers bound below, so the vertex
    // uniforms take index 2.
    uniform_state_ = std::make_shared<PointUniformState>(2, 0, tile_coords_);
  }
  // The buffers are sized exactly, with 4 vertices and 6 indices per point, so the loop below must
  // write that many for null points too.
  auto vertices = std::make_shared<renderer::MetalTypedBufferObject<PointVertex>>(device, 4 * n,
                                                                                  "Point Vertices");
  auto styles = std::make_shared<renderer::MetalTypedBufferObject<PointStyle>>(
      device, kPointStyleZoomCount * records.size(), "Point Styles");
  auto indices =
      std::make_shared<renderer::MetalTypedBufferObject<uint16_t>>(device, 6 * n, "Point Indices");
  // Written in slot order, so slot s starts at record 23 x s; slot 2, for example, starts at 46.
  for (const StyleRecords& style_records : records) {
    for (const PointStyle& record : style_records) styles->AddElement(record);
  }

  const model::Point2D origin = tile_coords_->southwestCorner();
  // Dividing by the tile's side length puts the southwest corner at 0 and the opposite edges at 1.
  const float edge = static_cast<float>(KVTTileEdgeLength(tile_zoom));
  std::vector<uint64_t> batch_starts{0};
  uint32_t v = 0;
  for (uint64_t i = 0; i < n; ++i) {
    // Batch starts count points, not vertices. With 20,000 points the starts are 0 and 16,383,
    // which leaves 3,617 points for the second batch.
    if (v >= kBatchVertexLimit) {
      batch_starts.push_back(batch_starts.back() + v / 4);
      v = 0;
    }
    const KVTPointFeature* point = range[i].get();
    PointVertex vertex{};
    // A null point keeps its zeroed vertices but still takes its place, so point i begins at
    // vertex 4i and index 6i, as the batch ranges below assume.
    if (point != nullptr) {
      const KVTRenderOpInfo* info = point->renderOpInfo().get();
      const KVTZoomRangeFourths quarters = KVTModelZoomRangeFourthsForRenderOp(
          tile_zoom, info != nullptr ? info->minZoomExtra() : 0.0f,
          info != nullptr ? info->maxZoomExtra() : 0.0f);
      vertex.min_zoom_quarters = static_cast<uint8_t>(quarters.min);
      vertex.max_zoom_quarters = static_cast<uint8_t>(quarters.max);
      // Differences in 32-bit wrap-around arithmetic: positions near the antimeridian stay
      // relative to their own tile.
      vertex.position[0] =
          static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(point->position().x()) -
                                                  static_cast<uint32_t>(origin.x()))) /
          edge;
      // Subtracting before the conversion to float also keeps low bits that a float would lose
      // from a full world coordinate.
      vertex.position[1] =
          static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(point->position().y()) -
                                                  static_cast<uint32_t>(origin.y()))) /
          edge;
    }
    vertex.style_index = point_slots[i];
    for (uint16_t corner = 0; corner < 4; ++corner) {
      // The four vertices differ only in this number; all of them carry the point's own position,
      // not that of a quad corner.
      vertex.corner = corner;
      vertices->AddElement(vertex);
    }
    // Indices count from the start of the batch, not of the buffer. The highest v here is 65,528,
    // so first + 3 reaches at most 65,531 and fits in 16 bits.
    const auto first = static_cast<uint16_t>(v);
    AddQuadIndices(first, first + 1, first + 2, first + 3, indices);
    v += 4;
  }

  const std::shared_ptr<renderer::MetalPipelineRenderState> pipeline =
      vector_resources != nullptr ? vector_resources->pointPipelineRenderState() : nullptr;
  for (size_t b = 0; b < batch_starts.size(); ++b) {
    const uint64_t first = batch_starts[b];
    // The last batch has no successor and ends at the point count.
    const uint64_t end = b + 1 < batch_starts.size() ? batch_starts[b + 1] : n;
    KVTx_base::reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity,
                                                        KVTx_base::kAdoptReference);
    // Each entity owns its own copy of the ordering, so all batches of the group sort alike.
    entity->SetOrdering(std::make_unique<ZOrdering>(z_ordering_));
    // Without the point functions there is no pipeline; such an entity draws nothing.
    if (pipeline != nullptr) entity->SetRenderState(pipeline, pass_id_);
    // The vertex offset is in bytes and makes the batch's index 0 hit its first point: the second
    // batch starts at 16 x 4 x 16,383 = 1,048,512. The styles stay at offset 0 because slots are
    // numbered across the whole group.
    entity->SetRenderState(
        std::make_shared<renderer::MetalBufferRenderState>(
            std::vector<renderer::MetalBufferRenderState::BufferObjectBinding>{
                {vertices, sizeof(PointVertex) * 4 * first, 0}, {styles, 0, 1}},
            std::vector<renderer::MetalBufferRenderState::BufferObjectBinding>{}),
        pass_id_);
    entity->SetIndexBuffer(indices, pass_id_);
    // Start and length are counted in indices. For the second batch of 20,000 points they are
    // 98,298 and 21,702.
    entity->SetDrawRange({6 * first, 6 * (end - first)}, pass_id_);
    entity->SetUniformState(uniform_state_, pass_id_);
    entities_.push_back(entity);
  }
}

void PointGroup::CreateGroups(const std::shared_ptr<KVTPointFeature>* first,
                              const std::shared_ptr<KVTPointFeature>* last,
                              const std::shared_ptr<const KVTTileCoords>& tile_coords,
                              const KVTStyleTableProtocol* style_table,
                              const std::shared_ptr<KVTEntityResources>& entity_resources,
                              renderer::KVTPassID pass_id, int32_t sub_pass,
                              std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output) {
  // Without a tile or an output the call does nothing; the binning below dereferences the tile.
  if (tile_coords == nullptr || output == nullptr) return;
  const auto map =
      ordering::ZGradeBinGenerator<KVTPointFeature>()(first, last, style_table, *tile_coords);
  for (const auto& [key, run] : map.bins) {
    // Within one call the orderings differ only by the bin's plane and grade.
    const ZOrdering ordering(sub_pass, tile_coords->zoom(), key.plane, key.grade, 0, 0);
    // The new object's initial reference is adopted rather than counted again. The destructor is
    // protected, so a group is released through its reference count and not by a plain delete.
    KVTx_base::reffed_ptr<FeatureGroup> group(
        new PointGroup(tile_coords, Features(&*run.first, static_cast<size_t>(run.end - run.first)),
                       ordering, style_table, entity_resources, pass_id),
        KVTx_base::kAdoptReference);
    output->push_back(std::move(group));
  }
}

// The camera is ignored here because the uniform state reads it at each draw.
void PointGroup::SetTransform(const math::Matrix4f& tile_transform,
                              const KVTx_base::reffed_ptr<Camera>&) {
  for (const auto& entity : entities_) entity->SetTransform(tile_transform);
}

void PointGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                       renderer::Behavior* behavior, bool) {
  // The flag keeps a repeated call from adding the same entities twice.
  if (entities_added_) return;
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
  entities_added_ = true;
}

// The group remembers neither argument, so pass the same renderer and behavior that were used for
// adding.
void PointGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                            renderer::Behavior* behavior) {
  if (!entities_added_) return;
  for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
  entities_added_ = false;
}

// A fade-in starts at alpha 0 and stays invisible until SetFadeAlpha raises it.
void PointGroup::SetFadeState(FadeState state) {
  SetFadeAlpha(state == kFadeStateIn ? 0.0f : 1.0f);
}

// One write fades all batches, and it takes effect at their next draw, when the fragment block is
// sent again.
void PointGroup::SetFadeAlpha(float alpha) {
  if (uniform_state_ != nullptr) uniform_state_->fragment_block().alpha = alpha;
}

// Affects only the pass the group was built for and leaves the entities in the renderer, so
// entities_added_ does not change.
void PointGroup::SetVisible(bool visible) {
  for (const auto& entity : entities_) entity->SetVisible(visible, pass_id_);
}

}  // namespace kvtcore::vector
