#pragma once

// KVTCoordinateBounds: a latitude-longitude rectangle given by its south-west and north-east
// corners. The longitude range runs eastwards from west to east, so a bounds whose west
// longitude is greater than its east one crosses the antimeridian. Bounds grow by including
// coordinates, other bounds and paths, always the shorter way round in longitude.
//
// A bounds is valid when both corners are valid coordinates (latitude in [-90, 90], longitude
// in [-180, 180]); `init` gives invalid corners (-180, -180). The corners may be set directly and
// are then kept as given. The `including...` members leave the receiver alone and answer a new
// bounds (or the receiver itself where nothing changes); the `update...` members change it.
//
// Threads: not synchronised; one thread at a time (the host's main thread in practice).

#include "model/geometry/wrapped_rectangle2d.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/object.h"

#include <algorithm>
#include <cstddef>
#include <memory>

struct KVTVisibleRegion;

// The gap kept below 180 when bounds cover every longitude.
inline constexpr double kKVTCoordinateBoundsEpsilon = 1e-06;

class KVTCoordinateBounds : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;

  KVTCoordinateBounds(Private, Coordinate southWest, Coordinate northEast)
      : southWest_(southWest), northEast_(northEast) {}

  // Both corners invalid.
  static std::shared_ptr<KVTCoordinateBounds> init();
  // The corners exactly as given.
  static std::shared_ptr<KVTCoordinateBounds> initWithSouthWest(Coordinate southWest,
                                                                Coordinate northEast);
  // The smallest bounds holding both; invalid when either is invalid.
  static std::shared_ptr<KVTCoordinateBounds> initWithCoordinate(Coordinate a, Coordinate b);
  // The bounds of a path: its first coordinate, then each consecutive pair in order, so the
  // longitude range follows the path the shorter way round at every step. `Path` answers
  // count() and coordinateAtIndex(i); a null path gives invalid bounds.
  template <typename Path>
  static std::shared_ptr<KVTCoordinateBounds> initWithPath(const std::shared_ptr<Path>& path);
  // The bounds of the ground a view shows. The corners may lie in different copies of the
  // world once longitudes wrap, so this looks for the most compact consistent quadrilateral.
  static std::shared_ptr<KVTCoordinateBounds> initWithRegion(const KVTVisibleRegion& region);

  Coordinate northEast() const { return northEast_; }
  Coordinate southWest() const { return southWest_; }
  void setNorthEast(Coordinate northEast) { northEast_ = northEast; }
  void setSouthWest(Coordinate southWest) { southWest_ = southWest; }
  bool isValid() const;

  bool containsCoordinate(Coordinate coordinate) const;
  // False when either is invalid.
  bool intersectsBounds(const KVTCoordinateBounds* other) const;
  // Halfway in latitude and along the longitude range; the invalid coordinate for invalid
  // bounds.
  Coordinate center() const;

  // The receiver itself for an invalid coordinate.
  std::shared_ptr<KVTCoordinateBounds> includingCoordinate(Coordinate coordinate) const;
  // When only one of the two is valid, that one itself (the other when neither is).
  std::shared_ptr<KVTCoordinateBounds>
  includingBounds(const std::shared_ptr<KVTCoordinateBounds>& other) const;
  template <typename Path>
  std::shared_ptr<KVTCoordinateBounds> includingPath(const std::shared_ptr<Path>& path) const {
    return includingBounds(initWithPath(path));
  }
  // Latitudes clamped to [-85, 85] for fitting a camera (the projection ends near there); the
  // receiver itself when invalid or already inside.
  std::shared_ptr<KVTCoordinateBounds> clampLatitudeCopy() const;
  // The bounds in world units, the east edge moved a world east when the range crosses the
  // antimeridian. Invalid bounds give an empty rectangle.
  kvtcore::model::WrappedRectangle2D rectangle() const;

  // Grows to hold both coordinates; nothing when either is invalid.
  void updateIncludingCoordinate(Coordinate a, Coordinate b);
  // Grows to hold the other bounds; invalid bounds simply take the other corners.
  void updateIncludingBoundsSouthWest(Coordinate southWest, Coordinate northEast);

  // Two invalid bounds are equal; otherwise the four corner values must be.
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;

 private:
  std::shared_ptr<KVTCoordinateBounds> self() const;
  // Whether the step from `a` to `b` lies inside these bounds without crossing the
  // antimeridian, so that including it would leave them as they are: most steps of a long path,
  // taken here without a call. Holds only for bounds that are valid, or invalid as init() makes
  // them (no valid coordinate lies between those corners). A NaN that slips through the
  // comparisons is a coordinate that including would skip anyway.
  bool holdsStep(Coordinate a, Coordinate b) const {
    const double lo = std::min(a.longitude, b.longitude);
    const double hi = std::max(a.longitude, b.longitude);
    return hi - lo <= 180 && southWest_.longitude <= lo && hi <= northEast_.longitude &&
           southWest_.latitude <= std::min(a.latitude, b.latitude) &&
           std::max(a.latitude, b.latitude) <= northEast_.latitude;
  }

  // updateIncludingCoordinate for a path's step from `a` to `b`, most of which go on from a
  // coordinate inside the bounds. For bounds that are valid, or invalid as init() makes them.
  void updateIncludingStep(Coordinate a, Coordinate b);

  Coordinate southWest_;
  Coordinate northEast_;
};

template <typename Path>
std::shared_ptr<KVTCoordinateBounds>
KVTCoordinateBounds::initWithPath(const std::shared_ptr<Path>& path) {
  auto bounds = init();
  const size_t count = path == nullptr ? 0 : path->count();
  if (count == 0) return bounds;
  Coordinate previous = path->coordinateAtIndex(0);
  bounds->updateIncludingCoordinate(previous, previous);
  for (size_t i = 1; i < count; ++i) {
    const Coordinate next = path->coordinateAtIndex(i);
    if (!bounds->holdsStep(previous, next)) bounds->updateIncludingStep(previous, next);
    previous = next;
  }
  return bounds;
}
