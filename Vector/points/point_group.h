#pragma once

// kvtcore::vector::PointGroup: the point-geometry features of one z-grade bin of a tile, drawn
// as styled dots (a fill disc and a stroke ring) by the Metal point pipeline. Under GL a group
// is made but builds nothing, draws nothing, and every operation is harmless.
//
// Everything is built at construction into three buffers: four vertices per point (its tile
// position, the corner number 0-3, its style slot and its zoom range in quarter levels), two
// triangles per point, and 23 style records (zooms 0 to 22) per distinct feature style, so that
// zooming changes only uniforms. Batches of at most 16,383 points share the buffers and move
// only the vertex binding's offset, which keeps every index below 65,532.
//
// A style record counts as no style (all zero: nothing drawn) for a zoom whose style is missing
// or has no positive radius. A feature style without a style one level below the tile zoom but
// with one at the tile zoom draws the tile zoom's record at both levels, so that points do not
// blink out just below the zoom they were built for.
//
// Lifecycle: built on the tile-building queue, then driven on the rendering thread only; entities
// go in and out of the renderer only through Add/RemoveEntitiesToRenderer, both idempotent.

#include "Vector/base/entity_orderings.h"
#include "Vector/groups/feature_group.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class KVTPointFeature;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class PointUniformState;

// One vertex of the point vertex buffer (16 bytes).
struct PointVertex {
  float position[2];  // in tile units, 0 to 1 inside the tile
  uint16_t corner;
  uint16_t style_index;  // records start at style_index x 23
  uint8_t min_zoom_quarters;
  uint8_t max_zoom_quarters;
  uint8_t padding[2];
};
static_assert(sizeof(PointVertex) == 16);

// One style record (24 bytes); colours premultiplied R, G, B, A.
struct PointStyle {
  float radius;        // tile pixels: radius eighths / 8 / 256
  float stroke_width;  // first stroke's width / 256; 0 without strokes
  uint8_t fill_color[4];
  uint8_t stroke_color[4];
  float fill_visible;
  float stroke_visible;
};
static_assert(sizeof(PointStyle) == 24);

inline constexpr int kPointStyleZoomCount = 23;

class PointGroup : public FeatureGroup {
 public:
  using Features = std::span<const std::shared_ptr<KVTPointFeature>>;

  PointGroup(std::shared_ptr<const KVTTileCoords> tile_coords, Features range,
             const ZOrdering& z_ordering, const KVTStyleTableProtocol* style_table,
             std::shared_ptr<KVTEntityResources> entity_resources, renderer::KVTPassID pass_id);

  // One group per z-grade bin of [first, last), appended to `output` in bin order.
  static void CreateGroups(const std::shared_ptr<KVTPointFeature>* first,
                           const std::shared_ptr<KVTPointFeature>* last,
                           const std::shared_ptr<const KVTTileCoords>& tile_coords,
                           const KVTStyleTableProtocol* style_table,
                           const std::shared_ptr<KVTEntityResources>& entity_resources,
                           renderer::KVTPassID pass_id, int32_t sub_pass,
                           std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output);

  void SetTransform(const math::Matrix4f& tile_transform,
                    const KVTx_base::reffed_ptr<Camera>& camera) override;
  void AddEntitiesToRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                             bool animate) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  renderer::Behavior* behavior) override;
  // Fade-in starts transparent; every other state is opaque.
  void SetFadeState(FadeState state) override;
  void SetFadeAlpha(float alpha) override;
  void SetVisible(bool visible) override;

  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& entities() const {
    return entities_;
  }
  const std::shared_ptr<PointUniformState>& uniform_state() const { return uniform_state_; }

 protected:
  ~PointGroup() override;

 private:
  void InitializeMetal(const KVTStyleTableProtocol* style_table, Features range);

  const std::shared_ptr<const KVTTileCoords> tile_coords_;
  const ZOrdering z_ordering_;
  const renderer::KVTPassID pass_id_;
  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
  std::shared_ptr<PointUniformState> uniform_state_;
  bool entities_added_ = false;
};

}  // namespace kvtcore::vector
