#pragma once

// KVTPolyline2f: a polyline of float vectors in screen pixels or another local float frame:
// the path a label is laid out along, a leader line, the outline of a screen rectangle. Its
// vertices never change; its length and bounding rectangle are computed on first use and kept
// (clearCachedData forgets them). It offers lookups by fraction of the length, sub-lines
// between two distances, translation and bearings, and projects a world polyline onto the
// screen through the map camera.
//
// A polyline without vertices answers length 0, the zero vector and null.
//
// Thread safety: the caches are filled without locking; a polyline is used by one thread at a
// time.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/vector2f.h"
#include "platform/foundation/object.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KVTPolyline2D;

namespace kvtcore::model {
class Region2f;
}  // namespace kvtcore::model

namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

class KVTPolyline2f : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The direction of v in radians in [0, 2 pi), counter-clockwise from +x; 0 for (0, 0).
  static double bearingForVector(const kvtcore::math::Vector2f* v);
  static std::shared_ptr<KVTPolyline2f> polylineFrom(const kvtcore::math::Vector2f& from,
                                                     const kvtcore::math::Vector2f& to);
  // The region's vertices and its first vertex again: a closed ring.
  static std::shared_ptr<KVTPolyline2f> polylineWithRegion(const kvtcore::model::Region2f& region);
  // low, (high.x, low.y), high, (low.x, high.y), low.
  static std::shared_ptr<KVTPolyline2f>
  polylineWithRectangle(const kvtcore::model::Rectangle2f& rectangle);
  // The world polyline in screen pixels, repeated vertices skipped, its last segment extended
  // so that the line is at least `content_length` long; null when a vertex cannot be projected
  // or fewer than two remain.
  static std::shared_ptr<KVTPolyline2f> polylineForPolyline2D(const KVTPolyline2D& polyline,
                                                              const kvtcore::vector::Camera& camera,
                                                              float content_length);
  // The same through any projection; an empty answer means the vertex cannot be projected.
  static std::shared_ptr<KVTPolyline2f> polylineForPolyline2D(
      const KVTPolyline2D& polyline,
      const std::function<std::optional<kvtcore::math::Vector2f>(const kvtcore::model::Point2D&)>&
          project,
      float content_length);

  static std::shared_ptr<KVTPolyline2f>
  initWithVertices(std::vector<kvtcore::math::Vector2f> vertices);

  // The sum of the segments' lengths.
  float length() const;
  // The length of segments 0 to i - 1 (i is clamped to the last vertex).
  float lengthToVertexIndex(size_t i) const;
  // The midpoint of the first and the last vertex (the vertex itself for one).
  kvtcore::math::Vector2f center() const;
  kvtcore::model::Rectangle2f bound2D() const;
  size_t vertexCount() const { return components_.size(); }
  // The caller keeps i below vertexCount().
  const kvtcore::math::Vector2f& vertexAtIndex(size_t i) const { return components_[i]; }
  const std::vector<kvtcore::math::Vector2f>& vertices() const { return components_; }
  size_t segmentCount() const { return components_.empty() ? 0 : components_.size() - 1; }
  // The vector from vertex i to vertex i + 1 (i below segmentCount()).
  kvtcore::math::Vector2f segmentAtIndex(size_t i) const;
  // The zero vector without segments.
  kvtcore::math::Vector2f lastSegment() const;
  float segmentLengthAtIndex(size_t i) const;
  // Of the vector from the first vertex to the last; 0 without vertices.
  double bearing() const;
  double segmentBearingAtIndex(size_t i) const;
  // The segment holding the point at `fraction` of the length; a joint belongs to the earlier
  // segment.
  size_t segmentIndexAtFraction(float fraction) const;
  kvtcore::math::Vector2f interpolatedVertexAtFraction(float fraction) const;
  // The stretch between two distances from the first vertex, ends snapping to a vertex within
  // 0.1 of it; null when it would have fewer than two vertices or starts past the end.
  std::shared_ptr<KVTPolyline2f> sublineFrom(float start, float end) const;
  // This polyline itself when there are no vertices or d is (0, 0).
  std::shared_ptr<const KVTPolyline2f> polylineOffsetBy(const kvtcore::math::Vector2f* d) const;
  void clearCachedData();
  std::shared_ptr<KVTPolyline2f> copy() const;

  size_t hash() const override;
  // The same float vertices (NaN never equal), between objects of one class or of classes
  // where one inherits from the other.
  bool isEqual(const platform::foundation::Object* other) const override;

  KVTPolyline2f(Private, std::vector<kvtcore::math::Vector2f> vertices);

 private:
  std::vector<kvtcore::math::Vector2f> components_;
  mutable float cachedLength_ = -1;
  // Empty (low not below high) until computed.
  mutable kvtcore::model::Rectangle2f cachedBound_;
};
