#pragma once

// For the area group tests and benchmark: a style table that answers each area's style from a
// list of fixtures (fill colours, strokes, a texture, the first zoom that has the style), areas
// in tile units of one tile, and areas of a given vertex count. Free of any test framework.
// Resources on GL or on a Metal device come from the building fixtures.

#include "Vector/buildings/building_test_util.h"
#include "Vector/tiles/KVTArea.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleTexture.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/empty_style_table_test_util.h"
#include "model/style/stroke.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_area_testing {

struct AreaTextureFixture {
  std::string url;
  int32_t type = 2;  // pattern
  int32_t blend_mode = 0;
  int32_t offset_mode = 0;
};

struct AreaStyleFixture {
  std::vector<uint32_t> fills;
  std::vector<kvtcore::model::Stroke> strokes = {};
  std::optional<AreaTextureFixture> texture = std::nullopt;
  uint8_t off_bits = 0;    // 0x2 fill off, 0x1 strokes off
  int32_t first_zoom = 0;  // no style below it
  int32_t plane = 0;
  int32_t fill_off_from = 99;  // from this zoom on the style's fill is switched off
};

// Style(n) answers with the n-th fixture from its first zoom on; anything else with none.
class AreaStyleTable : public KVTEmptyStyleTable {
 public:
  explicit AreaStyleTable(const std::vector<AreaStyleFixture>& fixtures) : fixtures_(fixtures) {
    for (const AreaStyleFixture& fixture : fixtures) {
      styles_.push_back(StyleOf(fixture, fixture.off_bits));
      fill_off_styles_.push_back(StyleOf(fixture, fixture.off_bits | 0x2));
    }
  }
  static std::shared_ptr<KVTModelStyle> StyleOf(const AreaStyleFixture& fixture, uint8_t off_bits) {
    auto builder = KVTModelStyleBuilder::init();
    std::vector<uint32_t> fills = fixture.fills;
    std::vector<kvtcore::model::Stroke> strokes = fixture.strokes;
    builder->setFillColors(&fills);
    builder->setStrokes(&strokes);
    builder->setComponentFlags(static_cast<uint8_t>(
        kKVTModelStyleComponentFill | (strokes.empty() ? 0 : kKVTModelStyleComponentStroke)));
    builder->setOffBits(off_bits);
    builder->setZPlane(fixture.plane);
    if (fixture.texture.has_value()) {
      builder->setTexture(KVTModelStyleTexture::initWithVersion(
          1, fixture.texture->url, fixture.texture->type, fixture.texture->blend_mode,
          fixture.texture->offset_mode));
    }
    return builder->style();
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    if (style == nullptr) return nullptr;
    const int32_t n = style->namedStyle() - 1;
    if (n < 0 || static_cast<size_t>(n) >= styles_.size()) return nullptr;
    const AreaStyleFixture& fixture = fixtures_[static_cast<size_t>(n)];
    if (zoom < fixture.first_zoom) return nullptr;
    return zoom >= fixture.fill_off_from ? fill_off_styles_[static_cast<size_t>(n)]
                                         : styles_[static_cast<size_t>(n)];
  }

 private:
  const std::vector<AreaStyleFixture> fixtures_;
  std::vector<std::shared_ptr<KVTModelStyle>> styles_;
  std::vector<std::shared_ptr<KVTModelStyle>> fill_off_styles_;
};

// The same styles as a render tile's table: what a tile built from the fixtures is given; it
// answers nothing of the server's tables.
class AreaStyleTableInternals final : public KVTEmptyStyleTableInternals {
 public:
  explicit AreaStyleTableInternals(std::vector<AreaStyleFixture> fixtures)
      : inner_(std::move(fixtures)) {}
  bool isStyle(const KVTFeatureStylePtr& style, int32_t zoom) const override {
    return inner_.styleForFeatureStyle(style, zoom) != nullptr;
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t zoom,
                                                      const KVTStyleTransformTags* tags,
                                                      int64_t substyle, bool off) const override {
    return inner_.styleForFeatureStyle(style, zoom, tags, substyle, off);
  }
  std::string description() const override { return "AreaStyleTableInternals"; }

 private:
  const AreaStyleTable inner_;
};

inline KVTModelFeatureStylePtr AreaStyle(int32_t n) {
  return KVTModelFeatureStyle::styleWithNamedStyle(n + 1);
}

inline std::shared_ptr<KVTArea> AreaOf(std::vector<kvtcore::model::Point2D> points,
                                       std::vector<int32_t> indices, std::vector<uint16_t> edges,
                                       int32_t style, float min_zoom_extra = 0,
                                       float max_zoom_extra = 0) {
  kvtcore::model::IndexedTriangleList2D triangles(std::move(points), std::move(indices));
  std::shared_ptr<const KVTRenderOpInfo> info;
  if (min_zoom_extra != 0 || max_zoom_extra != 0) {
    info = KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, 0, 0,
                                                    min_zoom_extra, max_zoom_extra, nullptr);
  }
  return KVTArea::initWithRenderOpInfo(info, {}, nullptr, triangles, edges, AreaStyle(style), 0,
                                       {});
}

// The rectangle [u0, u1] x [v0, v1] of `tile` as two triangles, its outline as four edges.
inline std::shared_ptr<KVTArea> Rect(const KVTTileCoords& tile, double u0, double v0, double u1,
                                     double v1, int32_t style) {
  using kvt_building_testing::At;
  return AreaOf({At(tile, u0, v0), At(tile, u1, v0), At(tile, u1, v1), At(tile, u0, v1)},
                {0, 1, 2, 0, 2, 3}, {0, 1, 1, 2, 2, 3, 3, 0}, style);
}

// An area of `vertex_count` vertices (at least 3) along the tile's lower edge, filled by one
// triangle: its fill size is `vertex_count` vertices and 3 indices.
inline std::shared_ptr<KVTArea> AreaWithVertices(const KVTTileCoords& tile, int32_t vertex_count,
                                                 int32_t style) {
  std::vector<kvtcore::model::Point2D> points;
  points.reserve(static_cast<size_t>(vertex_count));
  for (int32_t i = 0; i < vertex_count; ++i) {
    points.push_back(kvt_building_testing::At(tile, 0.1 + 0.8 * i / vertex_count, 0.1));
  }
  points[2] = kvt_building_testing::At(tile, 0.5, 0.9);
  return AreaOf(std::move(points), {0, 1, 2}, {}, style);
}

// A fan of `triangle_count` triangles around (u, v), by default the tile's centre: triangle_count +
// 1 vertices on a circle and the centre, 3 x triangle_count indices, the rim as outline edges.
inline std::shared_ptr<KVTArea> Fan(const KVTTileCoords& tile, int32_t triangle_count,
                                    int32_t style, double radius = 0.3, double u = 0.5,
                                    double v = 0.5) {
  std::vector<kvtcore::model::Point2D> points{kvt_building_testing::At(tile, u, v)};
  for (int32_t i = 0; i <= triangle_count; ++i) {
    const double a = 6.283185307179586 * i / triangle_count;
    points.push_back(
        kvt_building_testing::At(tile, 0.5 + radius * std::cos(a), 0.5 + radius * std::sin(a)));
  }
  std::vector<int32_t> indices;
  std::vector<uint16_t> edges;
  for (int32_t i = 1; i <= triangle_count; ++i) {
    indices.insert(indices.end(), {0, i, i + 1});
    edges.insert(edges.end(), {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1)});
  }
  return AreaOf(std::move(points), std::move(indices), std::move(edges), style);
}

}  // namespace kvt_area_testing
