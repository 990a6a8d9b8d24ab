/*
 * Turns paint request templates into one ordered list of zoom tables per paint tile type, then
 * answers lookups by walking that list. All the work on messages happens in the constructor, so a
 * lookup only tests points against ready rectangles. The order in which entries are appended
 * decides which table wins.
 */
#include "tiles/KVTPaintZoomTables.h"

#include "platform_messages/object_array.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTZoomTable.h"

namespace kvt_paint_zoom_tables {

std::shared_ptr<const KVTZoomTable> TableFromZooms(const KVTx_ZRCInt32Array* zooms) {
  if (zooms == nullptr) return nullptr;
  return KVTZoomTable::tableWithSupportedZooms(zooms->data(), static_cast<size_t>(zooms->count()));
}

}  // namespace kvt_paint_zoom_tables

std::shared_ptr<const KVTPaintZoomTables>
KVTPaintZoomTables::initWithTemplates(const ZRCObjectArray* templates) {
  return std::make_shared<const KVTPaintZoomTables>(templates);
}

// Null templates leave the lookup empty, so every query answers false.
KVTPaintZoomTables::KVTPaintZoomTables(const ZRCObjectArray* templates) {
  if (templates == nullptr) return;
  for (uint64_t i = 0; i < templates->count(); ++i) {
    const auto* paintTemplate = dynamic_cast<const KVTx_LQVPaintRequestTemplate*>(
        templates->objectAtIndex(i));
    // A template without zooms of its own is skipped whole, its regional overrides included.
    if (paintTemplate == nullptr || paintTemplate->tileType() == 0 ||
        paintTemplate->supportedTileZoomsArray_Count() == 0) {
      continue;
    }
    // Templates of the same type share one list. The first one's own entry matches every point, so
    // a search ends there before it reaches entries of later templates.
    std::vector<BoundedZoomTable>& list =
        typeLookup_[static_cast<uint32_t>(paintTemplate->tileType())];
    if (const ZRCObjectArray* overrides = paintTemplate->supportedTileZoomsRegionalOverrideArray()) {
      for (uint64_t k = 0; k < overrides->count(); ++k) {
        const auto* override =
            dynamic_cast<const KVTx_LQVZoomTableOverride*>(overrides->objectAtIndex(k));
        if (override == nullptr) continue;
        BoundedZoomTable entry;
        if (const ZRCObjectArray* tiles = override->coveringTileArray()) {
          for (uint64_t t = 0; t < tiles->count(); ++t) {
            const auto* tile = dynamic_cast<const ZJUTileCoordinateProto*>(tiles->objectAtIndex(t));
            if (tile == nullptr) continue;
            const auto coords = KVTTileCoords::initWithZoom(tile->zoom(), tile->x(), tile->y());
            entry.bounds.push_back(ZoomBounds{coords->bound2D(), tile->zoom()});
          }
        }
        entry.zoomTable =
            kvt_paint_zoom_tables::TableFromZooms(override->supportedTileZoomsArray());
        // Added even when its table is null: inside its tiles such an entry still wins over the
        // template's own zooms.
        list.push_back(std::move(entry));
      }
    }
    // Has to come after the overrides, since its empty bounds match every point. A template with
    // two overrides that have covering tiles gives three entries: the two bounded ones, then this.
    list.push_back(BoundedZoomTable{
        {}, kvt_paint_zoom_tables::TableFromZooms(paintTemplate->supportedTileZoomsArray())});
  }
}

bool KVTPaintZoomTables::zoomTableForCenterPoint(const kvtcore::model::Point2D& point,
                                                 const KVTTileType& type,
                                                 std::shared_ptr<const KVTZoomTable>* table) const {
  auto it = typeLookup_.find(type.paintTileType());
  if (it == typeLookup_.end()) return false;
  for (const BoundedZoomTable& entry : it->second) {
    bool matches = entry.bounds.empty();
    for (const ZoomBounds& b : entry.bounds) {
      if (b.bounds.ContainsPoint(point)) {
        matches = true;
        break;
      }
    }
    if (matches) {
      *table = entry.zoomTable;
      // True means that an entry matched, not that there is a table, so callers must still test
      // the pointer.
      return true;
    }
  }
  // `*table` keeps whatever the caller put there.
  return false;
}
