/*
 * Sorts a tile's rasters into z-grade bins and turns each bin into a group of textured quads.
 * CreateGroups makes the groups. The constructor resolves each raster's style, decodes its bytes
 * and hands the image to the Metal or the GL method, which appends to entities_. After that the
 * group only passes its transform to those entities and adds them to or removes them from a
 * renderer.
 */
#include "Vector/rasters/raster_group.h"

#include "Vector/groups/feature_z_ordering.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTRaster.h"
#include "base/report_error.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "platform/foundation/data.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/images/create_from_cf_data.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {

RasterGroup::RasterGroup(const std::shared_ptr<const KVTTileCoords>& tile_coords, Features range,
                         const ZOrdering& z_ordering, const KVTStyleTableProtocol* style_table,
                         std::shared_ptr<KVTEntityResources> entity_resources,
                         renderer::KVTPassID pass_id, bool overlay_mode)
    : FeatureGroup(std::move(entity_resources)) {
  // Read through the accessor, because the parameter has been moved into the base class and is now
  // empty.
  const KVTEntityResources* resources = this->entity_resources().get();
  // Leaving early gives a valid group without entities, whose other methods then loop over
  // nothing.
  if (resources == nullptr || resources->sharedResources() == nullptr || tile_coords == nullptr ||
      style_table == nullptr) {
    return;
  }
  const std::shared_ptr<KVTVectorMapSharedResources>& shared = resources->sharedResources();
  const bool metal_active = shared->isMetalActive();
  for (const std::shared_ptr<KVTRaster>& raster : range) {
    if (raster == nullptr) continue;
    // The style is taken at the tile's zoom and its colour transform goes into the decoded pixels,
    // so later camera zooming does not change it.
    const std::shared_ptr<KVTModelStyle> style =
        style_table->styleForFeatureStyle(raster->style(), tile_coords->zoom());
    if (style == nullptr || style->allOff()) continue;
    const KVTx_base::reffed_ptr<renderer::ImageData> image = renderer::ios::CreateFromCFData(
        platform::foundation::Data::create(raster->data()), renderer::ios::kFormatConversionNone,
        true, style->colorTransformMatrix(), renderer::ios::kMaxTileImageSide);
    if (image == nullptr) {
      KVTCLogInternal(__func__, __FILE__, __LINE__,
                      "Failed to decode raster %s (raster.encoding=%d)",
                      tile_coords->stringValue().c_str(), raster->encoding());
      // Skips only this raster.
      continue;
    }
    const std::string name = "RasterGroup";
    if (metal_active) {
      CreateMetalRasterEntity(image, *shared, z_ordering, pass_id, overlay_mode, name);
    } else {
      CreateRasterEntity(image, *resources, z_ordering, pass_id, overlay_mode, name);
    }
  }
}

// Defined here, where BaseEntity is a complete type. The header only declares it, and destroying
// entities_ has to release the references.
RasterGroup::~RasterGroup() = default;

void RasterGroup::CreateGroups(const std::shared_ptr<KVTRaster>* first,
                               const std::shared_ptr<KVTRaster>* last,
                               const std::shared_ptr<const KVTTileCoords>& tile_coords,
                               const KVTStyleTableProtocol* style_table,
                               const std::shared_ptr<KVTEntityResources>& entity_resources,
                               renderer::KVTPassID pass_id, int32_t sub_pass, bool overlay_mode,
                               std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output) {
  if (tile_coords == nullptr || output == nullptr) return;
  // Kept in a named local because the loop walks its bins while building the groups.
  const auto map =
      ordering::ZGradeBinGenerator<KVTRaster>()(first, last, style_table, *tile_coords);
  for (const auto& [key, run] : map.bins) {
    // Sub-pass 4, tile zoom 15 and a bin of plane 2, grade 1 give ZOrdering(4, 15, 2, 1, 0, 0).
    const ZOrdering ordering(sub_pass, tile_coords->zoom(), key.plane, key.grade, 0, 0);
    // The span points into the caller's features and is read only during construction. The group
    // keeps no view of them afterwards.
    output->emplace_back(
        new RasterGroup(tile_coords,
                        Features(&*run.first, static_cast<size_t>(run.end - run.first)), ordering,
                        style_table, entity_resources, pass_id, overlay_mode),
        KVTx_base::kAdoptReference);
  }
}

// The quads lie flat on the tile, so the tile transform is enough and the camera is ignored.
void RasterGroup::SetTransform(const math::Matrix4f& tile_transform,
                               const KVTx_base::reffed_ptr<Camera>&) {
  for (const auto& entity : entities_) entity->SetTransform(tile_transform);
}

// The renderer must not be null once the group has entities. The animate flag is ignored, as
// rasters do not fade.
void RasterGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                        renderer::Behavior* behavior, bool) {
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
}

// Walks the same list as AddEntitiesToRenderer. Since entities_ does not change after
// construction, it removes exactly what was added, given the same behavior.
void RasterGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                             renderer::Behavior* behavior) {
  for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
}

}  // namespace kvtcore::vector
