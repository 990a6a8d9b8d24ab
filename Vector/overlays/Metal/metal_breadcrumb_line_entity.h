#pragma once

// kvtcore::vector::CreateBreadcrumbLineEntity: a breadcrumb line on Metal: every stamp of the line
// in one instanced draw of the shared unit quad. Each instance is a BreadcrumbQuad (centre,
// direction, distance); the entity's BreadcrumbStyle gives the half width and where the line
// and consumed images sit in the stroke atlas. The stamps are placed as on GL
// (StampCardinalSplineSegment), so both back ends draw the same stamps.
//
// Null, without a report, when the resources or the polyline are missing, the polyline has
// fewer than two vertices, the line texture is not in the stroke cache, or the line is too
// short to hold a stamp. A missing consumed texture draws the consumed part with the line
// texture. Lines of more than 65,535 stamps draw their first 65,535.
//
// Runs: neighbouring breadcrumb lines of a bin that sample one stroke atlas texture draw with one
// call (metal_entity_run.h): each stamp goes into the run's vertex stream with the line's number,
// and the line's record holds its matrix, its style and its distances; the run function
// (breadcrumbRunVertexShader) does for each stamp what breadcrumbVertexShader does, so a run
// draws the picture its lines draw one by one.
//
// Thread safety: rendering thread (it reads the stroke texture cache, which locks itself).

#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KVTMetalSharedVectorResources;
class KVTPolyline2D;

namespace kvtcore::model {
class Point2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {

// One stamp: centre relative to the origin, (d.x, -d.y) of the segment direction d, and the
// distance along the line.
struct BreadcrumbQuad {
  float x, y;
  float cosine, sine;
  float distance;
};
static_assert(sizeof(BreadcrumbQuad) == 20);

// Per entity: the half width, then (16-byte aligned) the line and consumed texture rectangles
// as (u, v, width, height) of the atlas, and their atlas slices.
struct alignas(16) BreadcrumbStyle {
  float half_width;
  alignas(16) float texture_rect[4];
  float consumed_texture_rect[4];
  uint16_t texture_slice;
  uint16_t consumed_texture_slice;
};
static_assert(offsetof(BreadcrumbStyle, texture_rect) == 16);
static_assert(offsetof(BreadcrumbStyle, texture_slice) == 48);

// The most instances one breadcrumb draw has.
inline constexpr uint64_t kMaximumBreadcrumbQuads = 65535;

// Buffer and texture indices of the breadcrumb functions.
inline constexpr uint64_t kBreadcrumbQuadBufferIndex = 1;
inline constexpr uint64_t kBreadcrumbStyleBufferIndex = 2;
inline constexpr int32_t kBreadcrumbVertexUniformIndex = 3;
inline constexpr int32_t kBreadcrumbFragmentUniformIndex = 0;
inline constexpr uint64_t kBreadcrumbTextureIndex = 0;

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateBreadcrumbLineEntity(KVTMetalSharedVectorResources* resources, KVTPolyline2D* polyline,
                           const model::Point2D& origin, float halfWidth, float startDistance,
                           const std::string& textureKey, const std::string& consumedTextureKey,
                           renderer::KVTPassID pass);

}  // namespace kvtcore::vector
