#pragma once

// KVTPolyline2D: the immutable polyline of the map model, an ordered list of integer world
// points (2^30 units around the world, x wrapping) with the distance along the line to every
// vertex kept in world units and in metres. It never has exactly one vertex (a lone vertex is
// doubled), and segments are measured the shorter way around the world, each in metres at the
// scale of its mean latitude. It is built from world points, from coordinates (separating
// coordinates that fall on the same world point) and from the E7 delta arrays of the compact
// polyline messages (as arrays or as the messages themselves), and it can be archived.
//
// Messages come from servers: a null message, unset arrays and arrays of unequal lengths give
// no coordinates (a null polyline), never a failure.
//
// Lookups by an index out of range answer the zero point (vertices), raise kRangeException
// (segments) or are reported as internal errors and answer 0 (distances). Archived polylines
// come from files: their "polylineData" is read as whole 8-byte vertices (trailing bytes are
// ignored) and memory stays in proportion to the archive.
//
// The bounds and the distances along the line are measured on first use, not when the line is
// made: most polylines (area outlines, stroked lines) are only ever walked point by point, and
// the metre scale costs a projection per vertex.
//
// Thread safety: immutable after construction (bounds and distances are each filled once, by
// whichever thread asks first, while others asking wait); shared freely between threads.

#include "model/geometry/kvt_coordinate.h"
#include "model/geometry/point2d.h"
#include "model/geometry/polyline_span2d.h"
#include "model/geometry/rectangle2d.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class KVTWireContext;
class KVTx_RNVDCompactPolylineProto;
class KVTx_ZJTTDCompactPolyline;
class ZRCObjectArray;

class KVTPolyline2D : public platform::foundation::Object, public platform::foundation::Coding {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The designated initialiser: takes the vertices (doubling a lone one) and the tolerance the
  // line was simplified with (kept, never applied here).
  static std::shared_ptr<KVTPolyline2D>
  initWithVector(std::vector<kvtcore::model::Point2D> vertices, double simplification_world_units);
  static std::shared_ptr<KVTPolyline2D>
  initWithVector(std::vector<kvtcore::model::Point2D> vertices);
  // Empty.
  static std::shared_ptr<KVTPolyline2D> init();
  static std::shared_ptr<KVTPolyline2D> initWithPoints(const KVTPoint2D* points, size_t count);
  static std::shared_ptr<KVTPolyline2D> polylineWithPoint(const kvtcore::model::Point2D& a,
                                                          const kvtcore::model::Point2D& b);
  // Coordinates in degrees; a coordinate that lands on the previous vertex is moved 8 units
  // towards the next one (or 8 units east), so that no two consecutive vertices coincide.
  static std::shared_ptr<KVTPolyline2D> polylineWithCoordinates(const KVTCoordinate* coordinates,
                                                                size_t count,
                                                                double simplification_world_units);
  static std::shared_ptr<KVTPolyline2D> polylineWithCoordinates(const KVTCoordinate* coordinates,
                                                                size_t count);

  // The coordinates of two delta-coded arrays in 1e-7 degree (the first entries absolute),
  // longitudes kept above -180 and up to 180 degrees; empty when the arrays differ in length.
  static std::vector<KVTCoordinate>
  coordinatesWithLatE7DiffArray(const std::vector<int32_t>& latitude_e7_diffs,
                                const std::vector<int32_t>& longitude_e7_diffs);
  // Null when there are no coordinates.
  static std::shared_ptr<KVTPolyline2D>
  polylineWithLatE7DiffArray(const std::vector<int32_t>& latitude_e7_diffs,
                             const std::vector<int32_t>& longitude_e7_diffs,
                             double simplification_world_units);
  // One compact polyline message each, decoded as the delta arrays above; the directions form
  // carries its tolerance, the tactile form none (0). Null when there are no coordinates.
  static std::shared_ptr<KVTPolyline2D>
  polylineWithRNVDCompactPolylineProto(const KVTx_RNVDCompactPolylineProto* message);
  static std::shared_ptr<KVTPolyline2D>
  polylineWithZJTTDCompactPolyline(const KVTx_ZJTTDCompactPolyline* message);
  // The coordinates of every message in order, each message's deltas starting again from zero,
  // as one polyline with tolerance 0. Objects of other classes in the array are skipped. Null
  // when there are no coordinates.
  static std::shared_ptr<KVTPolyline2D>
  polylineWithZJTTDCompactPolylines(const ZRCObjectArray* messages);

  // A vector tile's packed vertex data (defined in model/tile/polyline_unpacking.cc beside the
  // vertex decoders, so only code linking kvt_model_tile may call these). The first gives one
  // polyline of every vertex the context's decoder finds. The break forms give one polyline
  // per break plus one for the rest, each of up to (break - previous break) further vertices
  // (fewer, or none, when the data or a descending break says so); every piece is kept, even
  // an empty one. The tile form decodes tile-relative vertices, the other latitude/longitude
  // (world-based) vertices.
  static std::shared_ptr<KVTPolyline2D> unpacked2DWithVertexData(const void* data, size_t length,
                                                                 const KVTWireContext& context);
  static std::vector<std::shared_ptr<KVTPolyline2D>>
  unpacked2DWithVertexData(const void* data, size_t length, std::span<const int32_t> vertexBreaks,
                           const KVTWireContext& context);
  static std::vector<std::shared_ptr<KVTPolyline2D>>
  unpacked2DWithLatLngVertexData(const void* data, size_t length,
                                 std::span<const int32_t> vertexBreaks,
                                 const KVTWireContext& context);

  // The vertices from `start` up to (not including) `end`.
  std::shared_ptr<KVTPolyline2D> polylineSliceWithStart(size_t start, size_t end) const;
  // The vertices at the given indices (ascending, without repeats; indices past the end are
  // skipped), with this polyline's tolerance.
  std::shared_ptr<KVTPolyline2D>
  polylineSubsequenceWithIndices(const std::vector<size_t>& indices) const;
  // Douglas-Peucker with `max_error` world units: this polyline itself when it keeps every
  // vertex (or has at most two). The result keeps this polyline's tolerance.
  std::shared_ptr<const KVTPolyline2D> simplifyWithMaxError(float max_error) const;
  // The vertices in reverse order.
  std::shared_ptr<KVTPolyline2D> invert() const;
  std::shared_ptr<KVTPolyline2D> copy() const;

  const std::vector<kvtcore::model::Point2D>& vertices() const { return components_; }
  size_t numberOfVertices() const { return components_.size(); }
  // Vertices minus one; 0 without vertices.
  size_t numberOfSegments() const { return components_.empty() ? 0 : components_.size() - 1; }
  double simplificationWorldUnits() const { return simplification_world_units_; }
  // A view of the vertices with fresh caches.
  kvtcore::model::PolylineSpan2D polylineSpan2D() const {
    return kvtcore::model::PolylineSpan2D(components_);
  }
  // The zero point without vertices.
  kvtcore::model::Point2D lastVertex() const { return pointAtIndex(components_.size() - 1); }
  kvtcore::model::Point2D lastPoint() const { return lastVertex(); }
  // The zero point for an index out of range.
  kvtcore::model::Point2D pointAtIndex(size_t i) const {
    return i < components_.size() ? components_[i] : kvtcore::model::Point2D();
  }
  KVTCoordinate coordinateAtIndex(size_t i) const { return pointAtIndex(i).coordinate(); }
  const kvtcore::model::Rectangle2D& bound2D() const;
  bool isLoop() const { return !components_.empty() && components_.front() == components_.back(); }
  // In order, until the block sets `*stop`.
  void enumerateCoordinatesUsingBlock(
      const std::function<void(KVTCoordinate coordinate, bool* stop)>& block) const;

  // The shortest world-unit length of segment i and its bearing in degrees; kRangeException
  // unless vertex i + 1 exists.
  float segmentLengthAtIndex(size_t i) const;
  double bearingForSegment(size_t i) const;

  double length() const;
  // The sum of segmentLengthAtIndex over every segment, in double: the length as strokes
  // measure it, without the distances to every vertex (16 bytes a vertex) that length() keeps.
  // Measured on the first call.
  double sumOfSegmentLengths() const;
  // The world-unit distance to vertex i; an index out of range is reported and answers 0.
  double distanceAlongPolylineToVertexIndex(ptrdiff_t i) const;
  // Clamped into the vertices (0 without vertices).
  double metersAlongPolylineToVertexIndex(ptrdiff_t i) const;
  // The last vertex whose distance is not greater than the value (clamped to at least 0).
  size_t vertexIndexNotExceedingDistance(double distance) const;
  size_t vertexIndexNotExceedingMeters(double meters) const;
  // Scanning forward from `start`; `start` itself when it is at or past the last vertex or
  // already beyond the value.
  size_t vertexIndexNotExceedingMeters(double meters, size_t start) const;
  double distanceFromMeters(double meters) const;
  double metersFromDistanceInWorldUnits(double distance) const;
  kvtcore::model::Point2D interpolatedPointAtFractionAlongPolyline(float fraction) const;
  // The index of the vertex at or before the point goes to `*vertex_index` when given.
  kvtcore::model::Point2D interpolatedPointAtMetersAlongPolyline(double meters,
                                                                 size_t* vertex_index) const;
  // The distance to the nearest segment; the largest float with fewer than two vertices.
  float distanceFromPoint(KVTPoint2D point) const;
  // The bounds of the stretch from `start` metres along the line, `length` metres long; the
  // inverted rectangle (lows at the largest, highs at the smallest int32) with fewer than two
  // vertices.
  kvtcore::model::Rectangle2D bound2DForPolylineSpanStartingAt(double start, double length) const;

  // The delta arrays of the compact polyline form: the first vertex's latitude and longitude in
  // 1e-7 degree, then the differences, longitudes taken the short way across the antimeridian.
  std::pair<std::vector<int32_t>, std::vector<int32_t>> latLngE7DiffArrays() const;
  // Those arrays as a new tactile compact polyline message; null without vertices.
  ZRCRef<KVTx_ZJTTDCompactPolyline> ZJTTDCompactPolylineValue() const;

  // "{(x, y), ...}".
  std::string stringValue() const;
  // "KVTPolyline2D 0x...: {(x, y), ...}".
  std::string description() const override;
  size_t hash() const override;
  // The same vertices and tolerances within 0.01, between objects of one class or of classes
  // where one inherits from the other.
  bool isEqual(const platform::foundation::Object* other) const override;
  // "polylineData": the vertices as int32 x, int32 y little-endian; "simplificationWorldUnits".
  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;

  KVTPolyline2D(Private, std::vector<kvtcore::model::Point2D> vertices,
                double simplification_world_units);

 private:
  static std::shared_ptr<platform::foundation::Object>
  Decode(platform::foundation::KeyedUnarchiver& coder);
  // Appends the coordinates of `count` latitude and longitude deltas to *coordinates (the
  // caller reserves).
  static void AppendE7DiffCoordinates(const int32_t* latitude_e7_diffs,
                                      const int32_t* longitude_e7_diffs, size_t count,
                                      std::vector<KVTCoordinate>* coordinates);
  // The coordinates of every compact message (null ones and those with arrays of unequal
  // lengths add none) as one polyline; null without coordinates. Defined and instantiated in
  // kvt_polyline2d_messages.cc only.
  template <typename Message>
  static std::shared_ptr<KVTPolyline2D>
  PolylineWithCompactMessages(std::span<const Message* const> messages,
                              double simplification_world_units);

  // The distances to every vertex, in world units and in metres, measured on the first call.
  struct Distances {
    std::vector<double> worldUnitDistancesFromStart;
    std::vector<double> meterDistancesFromStart;
  };
  const Distances& distances() const;

  std::vector<kvtcore::model::Point2D> components_;
  double simplification_world_units_;
  // Empty, being filled or filled (see FillOnce in the source).
  mutable std::atomic<uint8_t> bound_state_{0};
  mutable kvtcore::model::Rectangle2D bound_;
  mutable std::atomic<uint8_t> distances_state_{0};
  mutable Distances distances_;
  mutable std::atomic<uint8_t> segment_lengths_state_{0};
  mutable double sum_of_segment_lengths_ = 0;
};
