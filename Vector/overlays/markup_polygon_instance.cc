#include "Vector/overlays/markup_polygon_instance.h"

#include "Vector/base/kvt_contour_list.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/overlays/Metal/metal_markup_fill_entity.h"
#include "Vector/overlays/markup_fill_run.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/uikit/color.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/utils/view_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvtcore::vector {
namespace markup_polygon_internal {

// The simple vertex function reads the matrix here; the colour function its colour here.
constexpr int32_t kMatrixIndex = 1;
constexpr int32_t kColorIndex = 0;

}  // namespace markup_polygon_internal

using namespace markup_polygon_internal;

KVTMarkupPolygonInstance::KVTMarkupPolygonInstance(
    const std::shared_ptr<KVTPolygon2D>& polygon,
    const std::shared_ptr<const KVTPolygonDrawStyle>& style, int32_t scale_mode,
    std::shared_ptr<KVTServerResourceSource> resource_manager, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority)
    : KVTMarkupMultiZoomLinesInstance(polygon, style, scale_mode, std::move(resource_manager),
                                      item_id, std::move(tap_item), priority, 0, kLargestZoom),
      polygon_(polygon), style_(style) {}

KVTMarkupPolygonInstance::~KVTMarkupPolygonInstance() = default;

size_t
KVTMarkupPolygonInstance::AddFillEntities(const std::shared_ptr<KVTEntityResources>& resources,
                                          renderer::EntityRenderer* renderer, Bin* bin,
                                          renderer::Behavior* behavior, renderer::KVTPassID pass) {
  if (polygon_ == nullptr || style_ == nullptr || style_->fillColor() == nullptr ||
      resources == nullptr || resources->sharedResources() == nullptr) {
    return 0;
  }
  // The fill shares the outline's reference point.
  const model::Point2D origin = instance_origin();
  const model::Point2D polygon_origin = polygon_->origin();
  const model::Point2D shift(static_cast<int32_t>(static_cast<uint32_t>(origin.x()) -
                                                  static_cast<uint32_t>(polygon_origin.x())),
                             static_cast<int32_t>(static_cast<uint32_t>(origin.y()) -
                                                  static_cast<uint32_t>(polygon_origin.y())));
  // The polygon keeps its triangles: a new instance of it (a colour change) is not tessellated
  // again.
  const std::shared_ptr<const KVTPolygon2D::FillTriangles> fill = polygon_->fillTriangles(shift);
  if (!fill->filled) return 0;
  const int copies = doubled() ? 2 : 1;
  const auto& shared = resources->sharedResources();
  const auto& metal = shared->metalResources();
  std::vector<EntityPtr> made;
  if (metal != nullptr && metal->isMetalActive()) {
    const std::array<uint8_t, 4> rgba =
        utils::kvtutils::ByteVectorColorForUIColor(*style_->fillColor(), true);
    const auto pipeline = metal->simpleUniformColorBlendPipelineRenderState();
    if (rgba[3] == 0 || pipeline == nullptr) return 0;
    std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>> vertices;
    std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>> indices;
    KVTContourList::MakeMetalTriangleMesh(metal->device(), fill->vertices, fill->indices, &vertices,
                                          &indices);
    if (vertices == nullptr || indices == nullptr || indices->count() == 0) return 0;
    uint32_t color = 0;
    std::memcpy(&color, rgba.data(), 4);
    auto uniform =
        std::make_shared<renderer::MetalColorUniformState>(kMatrixIndex, kColorIndex, color);
    auto buffers = std::make_shared<renderer::MetalBufferRenderState>(vertices, 0, 0);
    const auto vector_resources = shared->metalVectorResources();
    const auto run_pipeline = vector_resources != nullptr
                                  ? vector_resources->simpleColorRunPipelineRenderState()
                                  : nullptr;
    for (int i = 0; i < copies; ++i) {
      KVTx_base::reffed_ptr<renderer::MetalEntity> entity(
          new MetalMarkupFillEntity(fill, color, pass, run_pipeline), KVTx_base::kAdoptReference);
      entity->SetRenderState(pipeline, pass);
      entity->SetRenderState(buffers, pass);
      entity->SetIndexBuffer(indices, pass);
      entity->SetDrawRange({0, indices->count()}, pass);
      entity->SetUniformState(uniform, pass);
      made.push_back(EntityPtr(entity));
    }
  } else {
    const math::Vector4f rgba = utils::kvtutils::VectorColorForUIColor(*style_->fillColor());
    if (rgba.w == 0) return 0;
    if (fill->indices.empty()) return 0;
    KVTx_base::reffed_ptr<renderer::EntityState> shader(new renderer::ColoredShaderState(rgba),
                                                        KVTx_base::kAdoptReference);
    for (int i = 0; i < copies; ++i) {
      // The fill makes its mesh when it first draws alone.
      KVTx_base::reffed_ptr<renderer::GLEntity> entity(new MarkupFillEntity(fill, rgba, pass),
                                                       KVTx_base::kAdoptReference);
      entity->SetState(shader, pass);
      if (shared->basicBlend() != nullptr) entity->SetState(shared->basicBlend(), pass);
      made.push_back(EntityPtr(entity));
    }
  }
  // Set first: the fills' keys put them before the outline.
  fill_entities_ = static_cast<uint32_t>(made.size());
  for (const EntityPtr& entity : made) AddEntity(entity, bin, behavior, renderer);
  return made.size();
}

std::optional<KVTMarkupInstance::RunExtent>
KVTMarkupPolygonInstance::RunExtentAt(const RunScale& scale) const {
  if (doubled() || polygon_ == nullptr || style_ == nullptr) return std::nullopt;
  const model::Rectangle2D& rings = bounds();
  if (rings == model::Rectangle2D::InvalidRectangle()) return std::nullopt;
  // A stroke reaches half its width beside its line, plus a fraction of a pixel of its own
  // widening and the pixels whose centres it covers; the fill stays within the rings.
  // (A stroke is never drawn wider than its width, or 1 in the scale mode of fixed widths.)
  const auto& stroke = style_->strokeStyle();
  double points = 1 + (stroke != nullptr ? 0.5 * std::max(1.0, stroke->strokeWidth()) : 0);
  // A steep camera widens strokes by up to about 9.3 pixels near the horizon.
  if (scale.widening) points += 5;
  const auto margin = static_cast<int64_t>(std::ceil(points * scale.world_per_point));
  return RunExtent{int64_t{rings.min_point().x()} - margin, int64_t{rings.min_point().y()} - margin,
                   int64_t{rings.max_point().x()} + margin,
                   int64_t{rings.max_point().y()} + margin};
}

void KVTMarkupPolygonInstance::CreateEntities(const CameraPtr& camera,
                                              renderer::EntityRenderer* renderer,
                                              const std::shared_ptr<KVTEntityResources>& resources,
                                              Bin* bin, renderer::Behavior* behavior,
                                              renderer::KVTPassID pass) {
  // The fills come first, so they draw under the outline (their keys sort first). Copies
  // alternate in the list, one world apart, which the transforms rely on.
  AddFillEntities(resources, renderer, bin, behavior, pass);
  KVTMarkupMultiZoomLinesInstance::CreateEntities(camera, renderer, resources, bin, behavior, pass);
}

}  // namespace kvtcore::vector
