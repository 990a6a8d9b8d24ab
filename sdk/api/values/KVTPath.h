#pragma once

// KVTPath: the host's ordered list of coordinates that polylines, polygons and the geometry
// functions work on; KVTMutablePath adds editing. A path measures itself in three kinds of
// length (great circle, rhumb line, straight in the projected map plane), keeps the cumulative
// lengths of each kind once asked for, turns a length along itself into a fractional segment
// count, reads and writes the compact encoded-path text, and builds circle outlines.
//
// Threads: an immutable path's coordinates never change after creation, and its length caches
// fill under the path's own lock, so it may be read from any thread. A mutable path belongs to
// one thread at a time.
//
// Bad input: encoded text that ends inside a value decodes to null, never reading past its
// end; NaN or out-of-range coordinates are kept as given and measure as NaN.

#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using KVTLengthKind = uint32_t;
// Great-circle segments, metres on a sphere of radius 6371009 m.
inline constexpr KVTLengthKind kKVTLengthGeodesic = 0;
// Rhumb-line segments, metres.
inline constexpr KVTLengthKind kKVTLengthRhumb = 1;
// Straight segments in the projected map plane, in its units (2 per world width).
inline constexpr KVTLengthKind kKVTLengthProjected = 2;

class KVTCoordinateBounds;
class KVTMutablePath;

class KVTPath : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  using Coordinate = platform::corelocation::LocationCoordinate2D;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTPath(Private) {}
  KVTPath(Private, std::vector<Coordinate> coords) : coords_(std::move(coords)) {}

  static std::shared_ptr<KVTPath> path();
  // A copy of `other`'s coordinates (none for null).
  static std::shared_ptr<KVTPath> initWithPath(const KVTPath* other);
  // Takes over `coords`.
  static std::shared_ptr<KVTPath> pathWithVector(std::vector<Coordinate> coords);
  // Null when the text ends inside a value; the empty text is the empty path. Characters are
  // read one byte at a time.
  static std::shared_ptr<KVTPath> pathFromEncodedPath(std::string_view text);
  // A closed ring of 49, 97 or 193 points around `center` (more points for larger radii),
  // starting due north and turning clockwise; null for a negative or non-finite radius or an
  // invalid centre. Radii below 3 cm (at the equator) are drawn as 3 cm.
  static std::shared_ptr<KVTMutablePath> circlePathWithCenter(Coordinate center, double radius);

  // South-east, north-east, north-west, south-west and south-east again; null for invalid
  // bounds.
  static std::shared_ptr<KVTMutablePath> rectanglePathWithBounds(const KVTCoordinateBounds* bounds);

  std::string encodedPath() const;
  // The smallest bounds holding the path, grown along it the shorter way round at every step.
  std::shared_ptr<KVTCoordinateBounds> bounds() const;

  // Immutable paths are their own copies.
  virtual std::shared_ptr<KVTPath> copy() const;
  std::shared_ptr<KVTMutablePath> mutableCopy() const;

  size_t count() const { return coords_.size(); }
  // (-180, -180) past the end.
  Coordinate coordinateAtIndex(size_t index) const;
  // A new path of the receiver's class, every coordinate moved by the offsets, unwrapped and
  // unclamped.
  std::shared_ptr<KVTPath> pathOffsetByLatitude(double latitude, double longitude) const;

  // 0 for a kind above 2, for an empty path and for a single coordinate.
  double lengthOfKind(KVTLengthKind kind) const;
  // How many segments (with a fraction) `length` reaches from the start along the path: 0 for
  // a length that is not positive or a kind above 2, count - 1 past the end. For projected
  // lengths the fraction inside a segment follows the Mercator ordinate, so that the point it
  // names lies on the straight projected segment.
  double segmentsForLength(double length, KVTLengthKind kind) const;

  // One entry per coordinate (a single 0 for the empty path): the length from the first
  // coordinate to each. Computed on first request and kept until the path changes. `kind`
  // must be 0, 1 or 2.
  const std::vector<double>& cumulativeLengthsOfKind(KVTLengthKind kind) const;
  void clearCache();

  const std::vector<Coordinate>& coords() const { return coords_; }

  // One value of the encoded text (the signed form zig-zags first).
  static std::string polylineEncodedSigned(int32_t value);
  static std::string polylineEncodedUnsigned(uint32_t value);

  std::string description() const override;

 protected:
  // A new empty path of the receiver's class.
  virtual std::shared_ptr<KVTPath> makeOfSameClass(std::vector<Coordinate> coords) const;
  std::vector<Coordinate>& mutableCoords() { return coords_; }

 private:
  std::vector<Coordinate> coords_;
  mutable std::mutex cache_mutex_;
  // An empty list is one not computed yet.
  mutable std::array<std::vector<double>, 3> cumulative_lengths_;
};

class KVTMutablePath final : public KVTPath {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTMutablePath(Private p) : KVTPath(p) {}
  KVTMutablePath(Private p, std::vector<Coordinate> coords) : KVTPath(p, std::move(coords)) {}

  static std::shared_ptr<KVTMutablePath> path();
  static std::shared_ptr<KVTMutablePath> initWithPath(const KVTPath* other);
  static std::shared_ptr<KVTMutablePath> pathWithVector(std::vector<Coordinate> coords);
  static std::shared_ptr<KVTMutablePath> pathFromEncodedPath(std::string_view text);

  // A new immutable path with the same coordinates.
  std::shared_ptr<KVTPath> copy() const override;

  void addCoordinate(Coordinate coordinate);
  void addLatitude(double latitude, double longitude);
  // Before the coordinate at `index`; past the end, as replaceCoordinateAtIndex.
  void insertCoordinate(Coordinate coordinate, size_t index);
  // Past the end, (0, 0) coordinates fill the gap so that `coordinate` ends up at `index`.
  void replaceCoordinateAtIndex(size_t index, Coordinate coordinate);
  // An index past the end is ignored.
  void removeCoordinateAtIndex(size_t index);
  void removeLastCoordinate();
  void removeAllCoordinates();

  using KVTPath::mutableCoords;

 protected:
  std::shared_ptr<KVTPath> makeOfSameClass(std::vector<Coordinate> coords) const override;
};
