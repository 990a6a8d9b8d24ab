#include "Vector/overlays/Metal/metal_breadcrumb_line_entity.h"

#include "Vector/base/Metal/metal_breadcrumb_uniform_state.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/breadcrumb_geometry.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/metal/types.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kvtcore::vector {

namespace metal_breadcrumb_line_entity {

// 2^-23: the smallest distance the fragment stage tells from "no distance".
constexpr float kLeastDistance = 1.1920929e-7f;
// Shorter segments have no direction worth stamping along.
constexpr double kShortestSegment = 0.001;

void SetTextureRect(const MetalTextureAtlasElement& element, float (&rect)[4]) {
  const math::Vector2f top_left = element.TopLeftTextureCoordinate();
  const math::Vector2f bottom_right = element.BottomRightTextureCoordinate();
  rect[0] = top_left.x;
  rect[1] = top_left.y;
  rect[2] = bottom_right.x - top_left.x;
  rect[3] = bottom_right.y - top_left.y;
}

}  // namespace metal_breadcrumb_line_entity

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateBreadcrumbLineEntity(KVTMetalSharedVectorResources* resources, KVTPolyline2D* polyline,
                           const model::Point2D& origin, float halfWidth, float startDistance,
                           const std::string& textureKey, const std::string& consumedTextureKey,
                           renderer::KVTPassID pass) {
  using namespace metal_breadcrumb_line_entity;
  if (resources == nullptr || resources->resources() == nullptr || polyline == nullptr ||
      polyline->numberOfVertices() < 2 || resources->strokeTextureCache() == nullptr ||
      !(halfWidth > 0) || !std::isfinite(halfWidth)) {
    return {};
  }
  MetalStrokeTextureCache* cache = resources->strokeTextureCache();
  const auto texture = cache->ElementForKey(textureKey, MetalStrokeTextureCache::kColor);
  if (texture == nullptr) return {};
  auto consumed = cache->ElementForKey(consumedTextureKey, MetalStrokeTextureCache::kColor);
  if (consumed == nullptr) consumed = texture;

  const size_t count = polyline->numberOfVertices();
  std::vector<double> distances(count);
  for (size_t k = 0; k < count; ++k) {
    distances[k] = polyline->distanceAlongPolylineToVertexIndex(static_cast<ptrdiff_t>(k));
  }
  // Stamps lie at least a width apart, so this is room for all of them; a draw takes no more
  // than kMaximumBreadcrumbQuads, so neither does the buffer.
  const double estimate = static_cast<double>(count) + std::trunc(distances.back() / halfWidth) + 1;
  const auto capacity = static_cast<uint64_t>(
      std::clamp(estimate, 1.0, static_cast<double>(kMaximumBreadcrumbQuads)));
  auto quads = std::make_shared<renderer::MetalTypedBufferObject<BreadcrumbQuad>>(
      resources->resources()->device(), capacity, "Breadcrumb Quads");

  std::vector<math::Vector2f> points(count);
  for (size_t k = 0; k < count; ++k)
    points[k] = BreadcrumbPointFromOrigin(polyline->pointAtIndex(k), origin);
  const auto tangent = [&](size_t k) {
    return k + 1 < count ? math::Vector2f{(points[k + 1].x - points[k].x) * 0.05f,
                                          (points[k + 1].y - points[k].y) * 0.05f}
                         : math::Vector2f{0, 0};
  };
  math::Vector2f last_stamp{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  std::vector<math::Vector2f> stamps;
  for (size_t k = 0; k + 1 < count && quads->count() < quads->capacity(); ++k) {
    const double length = distances[k + 1] - distances[k];
    if (!(length >= kShortestSegment)) continue;
    const math::Vector2f& p0 = points[k];
    const math::Vector2f& p1 = points[k + 1];
    stamps.clear();
    StampCardinalSplineSegment(p0, p1, tangent(k), tangent(k + 1), static_cast<float>(length),
                               halfWidth, &last_stamp, k + 2 == count, &stamps);
    const float dx = static_cast<float>((p1.x - p0.x) / length);
    const float dy = static_cast<float>((p1.y - p0.y) / length);
    const float segment_start = startDistance + static_cast<float>(distances[k]);
    for (const math::Vector2f& stamp : stamps) {
      const float along = std::hypot(stamp.x - p0.x, stamp.y - p0.y);
      quads->AddElement(
          {stamp.x, stamp.y, dx, -dy, std::max(segment_start + along, kLeastDistance)});
    }
  }
  if (quads->count() == 0) return {};

  BreadcrumbStyle style{};
  style.half_width = halfWidth;
  SetTextureRect(*texture, style.texture_rect);
  SetTextureRect(*consumed, style.consumed_texture_rect);
  style.texture_slice = static_cast<uint16_t>(texture->slice());
  style.consumed_texture_slice = static_cast<uint16_t>(consumed->slice());
  auto style_buffer = std::make_shared<renderer::MetalTypedBufferObject<BreadcrumbStyle>>(
      resources->resources()->device(), &style, 1, "Breadcrumb Style");

  const auto unit_quad = resources->breadcrumbVertexBuffer();
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity(),
                                                      KVTx_base::kAdoptReference);
  if (auto pipeline = resources->breadcrumbPipelineRenderState()) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(
                             std::vector<Binding>{{unit_quad, 0, 0},
                                                  {quads, 0, kBreadcrumbQuadBufferIndex},
                                                  {style_buffer, 0, kBreadcrumbStyleBufferIndex}},
                             std::vector<Binding>{}),
                         pass);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  entity->SetDrawRange({0, unit_quad != nullptr ? unit_quad->count() : 0}, pass);
  entity->SetInstanceCount(std::min(quads->count(), kMaximumBreadcrumbQuads), pass);
  if (texture->texture() != nullptr) {
    entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(
                               texture->texture(), kBreadcrumbTextureIndex),
                           pass);
  }
  entity->SetUniformState(std::make_shared<MetalBreadcrumbUniformState>(
                              kBreadcrumbVertexUniformIndex, kBreadcrumbFragmentUniformIndex),
                          pass);
  return entity;
}

}  // namespace kvtcore::vector
