#pragma once

// KVTPaintZoomTables: the zoom tables that paint request templates give per paint tile type: the
// template's own supported zooms apply everywhere, regional overrides (a list of covering tiles
// with their own supported zooms) apply inside their tiles. A lookup takes the first entry, in
// template order, whose bounds hold the point (overrides come before their template's own
// entry). An entry whose zoom list was unusable holds no table.
//
// Immutable once built; any thread.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class KVTTileType;
class KVTZoomTable;
class ZRCObjectArray;

class KVTPaintZoomTables {
 public:
  struct ZoomBounds {
    kvtcore::model::Rectangle2D bounds;
    int32_t zoom;
  };
  struct BoundedZoomTable {
    std::vector<ZoomBounds> bounds;  // empty: everywhere
    std::shared_ptr<const KVTZoomTable> zoomTable;  // null: the zoom list was unusable
  };

  // `templates`: paint request templates (others are skipped).
  static std::shared_ptr<const KVTPaintZoomTables>
  initWithTemplates(const ZRCObjectArray* templates);
  explicit KVTPaintZoomTables(const ZRCObjectArray* templates);

  // Found: true with the entry's table (which may be null); false when no entry matches.
  bool zoomTableForCenterPoint(const kvtcore::model::Point2D& point, const KVTTileType& type,
                               std::shared_ptr<const KVTZoomTable>* table) const;

  const std::unordered_map<uint32_t, std::vector<BoundedZoomTable>>& typeLookup() const {
    return typeLookup_;
  }

 private:
  std::unordered_map<uint32_t, std::vector<BoundedZoomTable>> typeLookup_;
};
