#pragma once

// kvtcore::vector::RasterGroup: the raster features (encoded images) of one z-grade bin of a
// tile, each drawn as a textured square over the whole tile: a Metal entity when Metal is
// active, else a GL entity whose texture comes from the process's texture pool by image shape
// (PooledTextureState), so tiles that come and go reuse textures.
//
// Each raster is decoded once, at construction, with its style's colour transform and
// premultiplied alpha. A raster without a style at the tile zoom, with an all-off style, or
// whose bytes give no image (undecodable, or too large for a texture) gets no entity; the
// decoding failure is logged ("Failed to decode raster <tile> (raster.encoding=<n>)") and the
// group's other rasters still draw.
//
// Blending: an opaque image draws without blending, unless the group is in overlay mode; then,
// or for an image with alpha, it blends (premultiplied when its pixels are). Stencils, fades
// and visibility are ignored.
//
// Lifecycle: built on the tile-building queue (under GL with a pooled context current, since
// textures are uploaded), then driven on the rendering thread. AddEntitiesToRenderer has no
// guard against a second call; the render tile pairs it with RemoveEntitiesFromRenderer.

#include "Vector/base/entity_orderings.h"
#include "Vector/groups/feature_group.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class KVTRaster;
class KVTStyleTableProtocol;
class KVTTileCoords;
class KVTVectorMapSharedResources;

namespace kvtcore::renderer {
class BaseEntity;
class ImageData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class RasterGroup : public FeatureGroup {
 public:
  using Features = std::span<const std::shared_ptr<KVTRaster>>;

  RasterGroup(const std::shared_ptr<const KVTTileCoords>& tile_coords, Features range,
              const ZOrdering& z_ordering, const KVTStyleTableProtocol* style_table,
              std::shared_ptr<KVTEntityResources> entity_resources, renderer::KVTPassID pass_id,
              bool overlay_mode);

  // One group per z-grade bin of [first, last), appended to `output` in bin order.
  static void CreateGroups(const std::shared_ptr<KVTRaster>* first,
                           const std::shared_ptr<KVTRaster>* last,
                           const std::shared_ptr<const KVTTileCoords>& tile_coords,
                           const KVTStyleTableProtocol* style_table,
                           const std::shared_ptr<KVTEntityResources>& entity_resources,
                           renderer::KVTPassID pass_id, int32_t sub_pass, bool overlay_mode,
                           std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output);

  // The GL entity of one decoded image (gl_raster_group.cc), appended to the entities.
  void CreateRasterEntity(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                          const KVTEntityResources& entity_resources, const ZOrdering& z_ordering,
                          renderer::KVTPassID pass_id, bool overlay_mode, const std::string& name);

  void SetTransform(const math::Matrix4f& tile_transform,
                    const KVTx_base::reffed_ptr<Camera>& camera) override;
  void AddEntitiesToRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                             bool animate) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  renderer::Behavior* behavior) override;

  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& entities() const {
    return entities_;
  }

 protected:
  ~RasterGroup() override;

 private:
  // The Metal entity of one decoded image (Metal/metal_raster_group.cc), appended to the
  // entities; none without the Metal vector resources or for an image not decoded to pixels.
  void CreateMetalRasterEntity(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                               const KVTVectorMapSharedResources& shared,
                               const ZOrdering& z_ordering, renderer::KVTPassID pass_id,
                               bool overlay_mode, const std::string& name);

  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
};

}  // namespace kvtcore::vector
