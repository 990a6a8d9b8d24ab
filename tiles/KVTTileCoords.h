#pragma once

// KVTTileCoords: one map tile by zoom, column and row, optionally with request parameters that
// select a variant of its content (an indoor level, a layer description, a time of week). It is
// the key of every tile request, cache and render tile.
//
// World units: a square of 2^30 units a side centred on 0, x east and y north, both in
// [-2^29, 2^29). At zoom z the world is 2^z columns (0 at the west edge) by 2^z rows (0 at the
// north edge) of edge 2^30 >> z. Geometry inside a tile uses 4096 local units to the edge at
// every zoom (scale shift 18 - zoom).
//
// No range is enforced: columns, rows and zooms from outside (server replies, stored records)
// are kept as given and every derived value is computed without overflow (wrapping to 32 bits
// where the value is a 32-bit world coordinate).
//
// Immutable; shared freely between threads. Equality: the same hash, zoom, x and y and equal
// (or both absent) request parameters; the hash is computed once.

#include "model/geometry/point2d.h"
#include "model/geometry/point3d.h"
#include "model/geometry/rectangle2d.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace kvtcore::model {
class WrappedRectangle2D;
}  // namespace kvtcore::model

// Request parameter keys.
inline constexpr char kKVTMapTileServiceCoordsIndoorLevelID[] =
    "kKVTMapTileServiceCoordsIndoorLevelID";
inline constexpr char kKVTMapTileServiceCoordsSpotlightDescription[] =
    "kKVTMapTileServiceCoordsSpotlightDescription";
inline constexpr char kKVTTileCoordsPipeMetadataKey[] = "kKVTTileCoordsPipeMetadata";
inline constexpr char kKVTTileCoordsLayerDescriptionKey[] = "kKVTTileCoordsLayerDescription";
inline constexpr char kKVTMapTileServiceCoordsSecondsIntoWeek[] = "seconds_into_week";

using KVTTileRequestParams = platform::foundation::Dictionary;

class KVTTileCoords final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<const KVTTileCoords> initWithZoom(int32_t zoom, int32_t x, int32_t y);
  static std::shared_ptr<const KVTTileCoords>
  initWithZoom(int32_t zoom, int32_t x, int32_t y, std::optional<KVTTileRequestParams> params);
  // x = (southwestX + 2^29) / L, y = (southwestY - 2^29) / -L - 1, truncating; the corner is kept
  // as given.
  static std::shared_ptr<const KVTTileCoords>
  initWithZoomSouthwest(int32_t zoom, int32_t southwestX, int32_t southwestY,
                        std::optional<KVTTileRequestParams> params);

  KVTTileCoords(Private, int32_t zoom, int32_t x, int32_t y, int32_t southwestX,
                int32_t southwestY, std::optional<KVTTileRequestParams> params);

  std::shared_ptr<const KVTTileCoords>
  coordsWithRequestParams(std::optional<KVTTileRequestParams> params) const;
  // At a lower zoom, the ancestor with the same parameters; otherwise the receiver itself.
  std::shared_ptr<const KVTTileCoords> coordsForParentZoom(int32_t zoom) const;

  int32_t zoom() const { return zoom_; }
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t scaleShift() const { return scaleShift_; }
  const std::optional<KVTTileRequestParams>& requestParams() const { return requestParams_; }
  // The parameter's value, or null.
  const platform::foundation::Value* requestParam(std::string_view key) const;

  bool isEqual(const platform::foundation::Object* other) const override;
  bool isEqualToCoords(const KVTTileCoords& other) const;
  size_t hash() const override { return static_cast<size_t>(hash_); }
  uint64_t hashValue() const { return hash_; }
  bool isEqualWithoutParams(const KVTTileCoords* other) const;
  uint64_t hashWithoutParams() const;
  // -1, 0 or 1 by zoom, then x, then y.
  int compare(const KVTTileCoords& other) const;
  // "[z,x,y]" or "[z,x,y (n params)]".
  std::string stringValue() const;
  std::string description() const override;

  // ----- World geometry
  kvtcore::model::Point2D southwestCorner() const { return {southwestX_, southwestY_}; }
  kvtcore::model::Point2D northeastCorner() const;
  kvtcore::model::Point2D center2D() const;
  KVTPoint2D centerPoint2D() const { return center2D().point(); }
  kvtcore::model::Rectangle2D bound2D() const;
  kvtcore::model::Point3D convertLocalPointToWorld(const kvtcore::model::Point3D& p) const;
  kvtcore::model::Point3D convertWorldPointToLocal(const kvtcore::model::Point3D& p) const;
  kvtcore::model::Point2D convertLocalPoint2DToWorld(const kvtcore::model::Point2D& p) const;
  kvtcore::model::Point2D convertWorldPoint2DToLocal(const kvtcore::model::Point2D& p) const;
  void convertLocalToWorldPoint2D(kvtcore::model::Point2D* a, kvtcore::model::Point2D* b,
                                  kvtcore::model::Point2D* c) const;

  // The tile at `zoom` containing the point; null for a zoom outside 0-30 or a point beyond the
  // north or south edge.
  static std::shared_ptr<const KVTTileCoords> coordsContainingZoom(int32_t zoom,
                                                                   const kvtcore::model::Point2D& p);
  // The nearest tile, clamped to the world; (0, 0, 0) below zoom 1.
  static std::shared_ptr<const KVTTileCoords>
  coordsClosestToZoom(int32_t zoom, const kvtcore::model::Point2D& p,
                      std::optional<KVTTileRequestParams> params = std::nullopt);
  // The tile under the point without wrapping or clamping.
  static std::shared_ptr<const KVTTileCoords>
  unboundedCoordsClosestToZoom(int32_t zoom, const kvtcore::model::Point2D& p);
  static std::shared_ptr<const KVTTileCoords>
  coordsContainingBounds(const kvtcore::model::Rectangle2D& bounds);
  // The tiles covering a wrapped rectangle, column by column, north to south; none below zoom 1
  // or for a negative count.
  static std::optional<std::vector<std::shared_ptr<const KVTTileCoords>>>
  coordsOverlappingWrappedRectangle2D(const kvtcore::model::WrappedRectangle2D& rect,
                                      int32_t zoom,
                                      std::optional<KVTTileRequestParams> params = std::nullopt);
  // How many tiles the query above would list (0 when it gives none), without listing them.
  static int64_t countOfCoordsOverlappingWrappedRectangle2D(
      const kvtcore::model::WrappedRectangle2D& rect, int32_t zoom);
  // The tiles north and south of the world that the rectangle reaches; none when both probe
  // tiles lie inside the world.
  static std::optional<std::vector<std::shared_ptr<const KVTTileCoords>>>
  outOfBoundsCoordsOverlappingWrappedRectangle2D(const kvtcore::model::WrappedRectangle2D& rect,
                                                 int32_t zoom);

  // The indoor level of the parameter kKVTMapTileServiceCoordsIndoorLevelID; invalid when absent
  // or empty.
  KVTFeatureID kvt_indoorID() const;

 private:
  const int32_t zoom_;
  const int32_t x_;
  const int32_t y_;
  const int32_t scaleShift_;
  const int32_t southwestX_;
  const int32_t southwestY_;
  const uint64_t hash_;
  const std::optional<KVTTileRequestParams> requestParams_;
};

using KVTTileCoordsPtr = std::shared_ptr<const KVTTileCoords>;

// Hash-map key functions for coordinates held by pointer (with parameters).
struct KVTTileCoordsHash {
  size_t operator()(const KVTTileCoordsPtr& c) const { return c->hash(); }
};
struct KVTTileCoordsEqual {
  bool operator()(const KVTTileCoordsPtr& a, const KVTTileCoordsPtr& b) const {
    return a == b || (a != nullptr && b != nullptr && a->isEqualToCoords(*b));
  }
};

using KVTTileCoordsSet = std::unordered_set<KVTTileCoordsPtr, KVTTileCoordsHash, KVTTileCoordsEqual>;

// The edge of a tile at `zoom` in world units (0 above zoom 30).
int64_t KVTTileEdgeLength64(int32_t zoom);
// A hash of a property-list value, consistent with its equality.
uint64_t KVTValueHash(const platform::foundation::Value& value);
