#pragma once

// For the building tests: footprints and meshes in tile units of one tile, a style table that
// answers each feature's style with a model style of given fill colours, and entity resources
// on GL or on a Metal device. Free of any test framework, so that the building benchmark
// shares it.

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/tiles/KVTBuilding.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/empty_style_table_test_util.h"
#include "platform/foundation/thread.h"
#include "platform/metal/system_default_device.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/utils/int32_array.h"
#include "tiles/KVTTileCoords.h"

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace kvt_building_testing {

// Zoom 16, odd x, even y: parity 2.
inline std::shared_ptr<const KVTTileCoords> Tile() {
  return KVTTileCoords::initWithZoom(16, 3, 4);
}

// The world point at tile units (u, v) of `tile`, and the world height of h tile units.
inline kvtcore::model::Point2D At(const KVTTileCoords& tile, double u, double v) {
  const auto bounds = tile.bound2D();
  const double w = static_cast<double>(bounds.max_point().x()) - bounds.min_point().x();
  return {static_cast<int32_t>(bounds.min_point().x() + u * w),
          static_cast<int32_t>(bounds.min_point().y() + v * w)};
}
// Tile units of `tile` to the camera's view space: world units relative to the look-at point,
// over the eye height.
inline kvtcore::math::Matrix4f TileTransform(const KVTTileCoords& tile,
                                             const kvtcore::vector::Camera& camera) {
  const auto bounds = tile.bound2D();
  const double h = camera.eye_offset().z;
  const double w = static_cast<double>(bounds.max_point().x()) - bounds.min_point().x();
  kvtcore::math::Matrix4f m = kvtcore::math::Matrix4f::Identity();
  m.columns[0][0] = m.columns[1][1] = m.columns[2][2] = static_cast<float>(w / h);
  m.columns[3][0] =
      static_cast<float>((double{1} * bounds.min_point().x() - camera.look_at_target().x()) / h);
  m.columns[3][1] =
      static_cast<float>((double{1} * bounds.min_point().y() - camera.look_at_target().y()) / h);
  return m;
}

inline int32_t Height(const KVTTileCoords& tile, double h) {
  const auto bounds = tile.bound2D();
  return static_cast<int32_t>(
      h * (static_cast<double>(bounds.max_point().x()) - bounds.min_point().x()));
}

struct StyleFixture {
  std::vector<uint32_t> fills;
  bool all_off = false;
  float diffuse = 0.3f;
  float ambient = 0.7f;
  uint32_t light = 0xFFFFFFFF;
};

// Style(n) answers with the n-th fixture; anything else with no style.
class BuildingStyleTable : public KVTEmptyStyleTable {
 public:
  explicit BuildingStyleTable(const std::vector<StyleFixture>& fixtures) {
    for (const StyleFixture& fixture : fixtures) {
      auto builder = KVTModelStyleBuilder::init();
      std::vector<uint32_t> fills = fixture.fills;
      builder->setFillColors(&fills);
      builder->setComponentFlags(kKVTModelStyleComponentFill);
      if (fixture.all_off) builder->setOffBits(0x4);
      builder->setLightDiffuseFactor(fixture.diffuse);
      builder->setLightAmbient(fixture.ambient);
      builder->setLightColor(fixture.light);
      styles_.push_back(builder->style());
    }
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    if (style == nullptr) return nullptr;
    const int32_t n = style->namedStyle() - 1;
    if (n < 0 || static_cast<size_t>(n) >= styles_.size()) return nullptr;
    return styles_[static_cast<size_t>(n)];
  }

 private:
  std::vector<std::shared_ptr<KVTModelStyle>> styles_;
};

// Named style 0 means none, so fixture n travels as named style n + 1.
inline KVTModelFeatureStylePtr Style(int32_t n) {
  return KVTModelFeatureStyle::styleWithNamedStyle(n + 1);
}

// A footprint from tile-unit points; heights in tile units.
inline std::shared_ptr<KVTBuilding> Footprint(const KVTTileCoords& tile,
                                              const std::vector<std::pair<double, double>>& roof,
                                              std::vector<int32_t> indices,
                                              std::vector<uint16_t> edges, double min_h,
                                              double max_h, int32_t style = 0) {
  std::vector<kvtcore::model::Point2D> points;
  for (const auto& [u, v] : roof) points.push_back(At(tile, u, v));
  kvtcore::model::IndexedTriangleList2D triangles(std::move(points), std::move(indices));
  return KVTBuilding::initWithRenderOpInfo(nullptr, triangles, edges, Height(tile, min_h),
                                           Height(tile, max_h), Style(style), nullptr, 0, 0);
}

// An axis-aligned box over [u0, u1] x [v0, v1]: the roof turns counter-clockwise seen from above
// and the walls run clockwise, so that every face turns outwards.
inline std::shared_ptr<KVTBuilding> Box(const KVTTileCoords& tile, double u0, double v0, double u1,
                                        double v1, double height, int32_t style = 0) {
  return Footprint(tile, {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, {0, 1, 2, 0, 2, 3},
                   {1, 0, 2, 1, 3, 2, 0, 3}, 0, height, style);
}

struct MeshFixture {
  std::vector<std::array<double, 3>> vertices;  // tile units
  std::vector<std::vector<int32_t>> strips;
  std::vector<int32_t> edges;
  std::vector<KVTStripifiedMesh::NormalVector> normals;
  std::vector<int32_t> normal_indices;
  bool smooth = false;
  int32_t style = 0;
};

inline std::shared_ptr<KVTStripifiedMesh> Mesh(const KVTTileCoords& tile,
                                               const MeshFixture& fixture) {
  KVTStripifiedMesh::Geometry geometry;
  for (const auto& v : fixture.vertices) {
    const auto p = At(tile, v[0], v[1]);
    geometry.vertices.emplace_back(p, Height(tile, v[2]));
  }
  for (const auto& strip : fixture.strips) {
    geometry.strips.push_back(KVTInt32Array::initWithBuffer(strip.data(), strip.size()));
  }
  geometry.edgeIndices = fixture.edges;
  geometry.normals = fixture.normals;
  geometry.normalIndices = fixture.normal_indices;
  return KVTStripifiedMesh::initWithRenderOpInfo(
      nullptr, geometry, Style(fixture.style), 0, nullptr,
      fixture.smooth ? kKVTVolumeAttributeSmoothShaded : 0, 0);
}

// GL: completed shared resources and the view's shader states (a GL context must be current).
inline std::shared_ptr<KVTEntityResources>
GLBuildingResources(const kvtcore::renderer::GLTestContext& context) {
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
  shared->completeInitialization();
  auto view = KVTVectorMapResources::initWithEntityRenderingViewContext(
      context.context(), platform::foundation::Thread::current());
  return KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, view, nullptr,
                                                     nullptr);
}

// Metal on a device of `kind` with the packed shader library; null without a device.
inline std::shared_ptr<KVTEntityResources>
MetalBuildingResources(platform::metal::SystemDeviceKind kind) {
  return kvt_vector_testing::MetalEntityResources(kind);
}

}  // namespace kvt_building_testing
