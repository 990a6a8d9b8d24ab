#include "Vector/lines/stroke_layer_group.h"

#include "Vector/groups/feature_z_ordering.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/lines/cache_prefetch.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTLine.h"
#include "model/geometry/point2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <span>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace {

// A layer's place in a sorted pass. Client markup lines sort after the fills of their bin (the
// client's areas at the same zoom, plane and grade), not where their addresses fall.
ZOrdering LayerOrdering(int32_t sub_pass, int32_t tile_zoom, const PlaneGradeZOrdering& key,
                        const StrokeLayer::Options& options) {
  return ZOrdering(sub_pass, tile_zoom, key.plane, key.grade, options.markup ? 1 : 0, 0);
}

bool IsMetalActive(const std::shared_ptr<KVTEntityResources>& entity_resources) {
  if (entity_resources == nullptr || entity_resources->sharedResources() == nullptr) return false;
  const auto& metal = entity_resources->sharedResources()->metalResources();
  return metal != nullptr && metal->isMetalActive();
}

// Asks for what recording line `ahead` steps on reads, one level of pointers per call:
// `stage` 2 the line itself, 1 its polyline list, 0 the polylines (where their points lie). A
// tile's lines are scattered over the heap and read in drawing order; taken a few lines apart,
// each level has arrived by the time the next one is asked for, and the whole line by the time
// it is recorded.
void PrefetchLine(const KVTLine& line, int stage) {
  switch (stage) {
  case 2:
    PrefetchHead(&line, sizeof(KVTLine));
    break;
  case 1:
    PrefetchHead(line.lines().data(), line.lines().size() * sizeof(line.lines()[0]));
    break;
  default:
    for (const auto& polyline : line.lines()) {
      if (polyline != nullptr) PrefetchHead(polyline.get(), sizeof(KVTPolyline2D));
    }
  }
}

// GL layers read their lines once, here, in drawing order: one record per line serves the
// splitting into runs (its budget) and the layer's build, which used to ask every line again
// at every step. The caller's lines stay alive through the call, so the runs name them rather
// than copy their references.
void CreateGLLayers(std::span<const std::shared_ptr<KVTLine>> lines,
                    const ordering::ZGradeOrder& order,
                    const std::shared_ptr<const KVTTileCoords>& coords, int32_t max_zoom,
                    const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                    const std::shared_ptr<KVTEntityResources>& entity_resources,
                    const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                    renderer::KVTPassID pass_id, int32_t sub_pass, StrokeLayer::Options options,
                    StrokeLayerGroup::Layers& output) {
  const int32_t tile_zoom = coords->zoom();
  std::vector<const KVTLine*> bin_lines;
  std::vector<KnownLineBudget> budgets;
  for (const ordering::ZGradeOrder::Bin& bin : order.bins) {
    const std::span<const uint32_t> positions(order.positions.data() + bin.first,
                                              bin.end - bin.first);
    // The bin's layers share its records, each reading its own stretch.
    auto records = std::make_shared<GLStrokeLayer::LineRecords>();
    records->lines.reserve(positions.size());
    records->polylines.reserve(positions.size());
    bin_lines.clear();
    bin_lines.reserve(positions.size());
    budgets.clear();
    budgets.reserve(positions.size());
    constexpr size_t kStride = 4;
    for (size_t k = 0; k < positions.size(); ++k) {
      for (int stage = 2; stage >= 0; --stage) {
        const size_t ahead = k + kStride * static_cast<size_t>(stage + 1);
        if (ahead < positions.size()) PrefetchLine(*lines[positions[ahead]], stage);
      }
      const KVTLine& line = *lines[positions[k]];
      records->Append(line);
      bin_lines.push_back(&line);
      budgets.push_back(records->Known(k));
    }
    const ZOrdering ordering = LayerOrdering(sub_pass, tile_zoom, bin.key, options);
    const LineRunPlan plan = PlanLineRuns(bin_lines, budgets, &GLStrokeLayer::LineVertexBudget);
    for (const std::vector<uint32_t>& run : plan.runs) {
      // Mostly a run is a stretch of the bin's lines.
      size_t stretch = 0;
      while (stretch < run.size() && run[stretch] == run[0] + stretch) ++stretch;
      std::shared_ptr<const GLStrokeLayer::LineRecords> run_records = records;
      size_t first = run[0];
      if (stretch < run.size() || run[0] >= LineRunPlan::kFirstPiece) {
        // A run with pieces of a cut line gets records of its own; the plan holds the pieces
        // until the layer is made.
        auto own = std::make_shared<GLStrokeLayer::LineRecords>();
        for (const uint32_t line : run) {
          if (line < LineRunPlan::kFirstPiece) {
            own->AppendFrom(*records, line, line + 1);
          } else {
            own->Append(*plan.pieces[line - LineRunPlan::kFirstPiece]);
          }
        }
        run_records = std::move(own);
        first = 0;
      }
      output.push_back(GLStrokeLayer::Create(coords, max_zoom, ordering, std::move(run_records),
                                             first, run.size(), style_table, entity_resources,
                                             resource_manager, pass_id, options));
    }
  }
}

}  // namespace

StrokeLayerGroup::StrokeLayerGroup(std::shared_ptr<KVTEntityResources> entity_resources,
                                   Layers layers)
    : FeatureGroup(std::move(entity_resources)), layers_(std::move(layers)) {}

StrokeLayerGroup::~StrokeLayerGroup() = default;

std::shared_ptr<MetalLineStyleBuffer> StrokeLayerGroup::StyleBufferForLineVector(
    const Lines& lines, const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
    int32_t min_zoom, int32_t max_zoom, const std::shared_ptr<KVTEntityResources>& entity_resources,
    bool markup) {
  if (style_table == nullptr || entity_resources == nullptr) return nullptr;
  return MetalLineStyleBuffer::Create(lines, *style_table, min_zoom, max_zoom,
                                      entity_resources->sharedResources(), markup, "Line Styles");
}

void StrokeLayerGroup::CreateLayersForLines(
    std::span<const std::shared_ptr<KVTLine>> lines,
    const std::shared_ptr<const KVTTileCoords>& tile_coords, int32_t max_zoom,
    const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
    const std::shared_ptr<KVTEntityResources>& entity_resources,
    const std::shared_ptr<KVTServerResourceSource>& resource_manager, renderer::KVTPassID pass_id,
    int32_t sub_pass, StrokeLayer::Options options, bool grade_without_style_table,
    Layers& output) {
  if (lines.empty()) return;
  const std::shared_ptr<const KVTTileCoords> coords =
      tile_coords != nullptr ? tile_coords : KVTTileCoords::initWithZoom(0, 0, 0);
  const int32_t tile_zoom = coords->zoom();
  const bool metal = IsMetalActive(entity_resources);
  const int32_t metal_min_zoom = std::max(tile_zoom, 1) - 1;
  const int32_t metal_max_zoom = std::min(std::max(tile_zoom, max_zoom), 21) + 1;
  std::shared_ptr<MetalLineStyleBuffer> style_buffer;
  if (metal) {
    Lines present;
    present.reserve(lines.size());
    for (const auto& line : lines) {
      if (line != nullptr) present.push_back(line);
    }
    if (present.empty()) return;
    style_buffer = StyleBufferForLineVector(present, style_table, metal_min_zoom, metal_max_zoom,
                                            entity_resources, options.markup);
    if (style_buffer == nullptr) return;
  }

  const ordering::ZGradeBinGenerator<KVTLine> generate;
  const KVTStyleTableProtocol* grading_table =
      grade_without_style_table ? nullptr : style_table.get();
  if (!metal) {
    const ordering::ZGradeOrder order =
        generate.Order(lines.data(), lines.data() + lines.size(), grading_table, *coords);
    output.reserve(output.size() + order.bins.size());
    CreateGLLayers(lines, order, coords, max_zoom, style_table, entity_resources, resource_manager,
                   pass_id, sub_pass, options, output);
    return;
  }
  auto map = generate(lines.data(), lines.data() + lines.size(), grading_table, *coords);
  output.reserve(output.size() + map.bins.size());
  // An unknown texture state counts as textured, the larger budget.
  const LineBudgetFunction budget = [](std::span<const std::shared_ptr<KVTLine>> run,
                                       size_t index) {
    return MetalStrokeLayer::LineBudget(run, index, /*textured=*/true).vertices;
  };
  for (const auto& [key, range] : map.bins) {
    // The map is used once and its bins do not overlap: the runs take the bin's references.
    const std::span<std::shared_ptr<KVTLine>> bin_lines(
        map.features.begin() + (range.first - map.features.cbegin()),
        static_cast<size_t>(range.end - range.first));
    const ZOrdering ordering = LayerOrdering(sub_pass, tile_zoom, key, options);
    for (Lines& run : MoveLinesIntoRuns(bin_lines, budget)) {
      output.push_back(MetalStrokeLayer::Create(coords, metal_min_zoom, metal_max_zoom, ordering,
                                                std::move(run), style_table, entity_resources,
                                                resource_manager, pass_id, options, style_buffer));
    }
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
  CreateLayers(lines.begin(), lines.end(), coords, 22, style_table, entity_resources,
               resource_manager, pass_id, /*sub_pass=*/0, /*markup=*/true,
               /*continuous_texture_scale=*/false, grade_without_style_table,
               two_entities_per_stroke, /*shader_clip=*/true, layers);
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
  if (needs_transform != nullptr) *needs_transform = false;
  int32_t result = 0;
  for (const auto& layer : layers_) {
    result |= layer->UpdateEntitiesWithRenderer(renderer, behavior, animate, reduce_motion,
                                                can_add_entities, needs_transform);
  }
  return result != 0;
}

void StrokeLayerGroup::SetStencilType(StencilType type) {
  for (const auto& layer : layers_) layer->SetStencilType(type);
}

void StrokeLayerGroup::SetFadeState(FadeState state) {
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
