/*
 * Builds polylines from world points, degree coordinates, delta arrays and archive bytes, and
 * answers questions about distance, position and bounds along them. The factories here all end in
 * initWithVector and so in one constructor; after it the vertices are not changed, and reversed,
 * sliced or simplified lines are new objects unless simplifying drops nothing. The bounds, the
 * pair of distance tables and the segment sum are separate caches, each written through FillOnce
 * when first asked for. Most distance lookups search a table for the vertex at or before a value,
 * then work out the remainder inside the segment that follows.
 */
#include "model/polyline/kvt_polyline2d.h"

#include "base/report_error.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/string_printf.h"
#include "model/geometry/world_arithmetic.h"
#include "platform/foundation/kvt_exception.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;

namespace {

using kvtcore::model::world_arithmetic::TruncateToInt32;
using kvtcore::model::world_arithmetic::WrapAdd;
using kvtcore::model::world_arithmetic::WrapSub;

constexpr std::string_view kProtocols[] = {"Copying", "SecureCoding"};
// These keys are part of the archive format: encodeWithCoder writes under them and Decode reads
// them back, so changing one leaves existing archives unreadable.
constexpr char kPolylineDataKey[] = "polylineData";
constexpr char kSimplificationKey[] = "simplificationWorldUnits";

// Half a world in 1e-7 degree, and a whole one.
constexpr int64_t kHalfWorldE7 = 1800000000;
constexpr int64_t kWorldE7 = 3600000000;

// The E7 longitude sum or difference brought back within (-180, 180] degrees.
int32_t WrapLongitudeE7(int64_t v) {
  // One correction is enough for the callers here: a longitude already in range plus any int32
  // delta stays within about 3.95e9 of zero, and a difference of two longitudes within 3.6e9. For
  // example, 1799999999 + 2 gives 1800000001, which becomes -1799999999.
  if (v > kHalfWorldE7) v -= kWorldE7;
  // The + 1 makes the lower end exclusive, so exactly -1800000000 becomes 1800000000 and the
  // antimeridian has a single representation.
  if (v < -kHalfWorldE7 + 1) v += kWorldE7;
  return static_cast<int32_t>(v);
}

// Segment i needs vertices i and i + 1, so the test and the message both speak of the end vertex:
// segment 2 of a line with 3 vertices raises "index (3) out of range (2)".
void CheckSegmentIndex(size_t i, size_t count) {
  if (i + 1 < count) return;
  throw KVTException(kRangeException,
                     kvtcore::utils::kvtutils::StringPrintf("index (%u) out of range (%u)",
                                                            static_cast<unsigned>(i + 1),
                                                            static_cast<unsigned>(count - 1)));
}

// Runs `fill` once, on the first thread to ask; threads asking meanwhile wait for it, and all
// see what it wrote. The state is an atomic of our own rather than a library once flag so that
// the thread sanitizer sees the hand-over. A fill that throws leaves the state empty for the
// next caller.
constexpr uint8_t kLazyEmpty = 0, kLazyFilling = 1, kLazyFilled = 2;

// `fill` must not ask for the value guarded by the same state: its own thread would find
// kLazyFilling and wait for itself forever.
template <typename Fill>
void FillOnce(std::atomic<uint8_t>& state, const Fill& fill) {
  for (;;) {
    // The acquire load pairs with the release store made after a fill, so a thread that sees
    // kLazyFilled may read the plain cached members without a lock.
    uint8_t seen = state.load(std::memory_order_acquire);
    if (seen == kLazyFilled) return;
    if (seen == kLazyFilling) {
      // Waking says only that the state is no longer kLazyFilling. The fill may have thrown and
      // left it empty, so the loop looks again, and this thread may become the one that fills.
      state.wait(kLazyFilling, std::memory_order_acquire);
      continue;
    }
    // The weak exchange may fail without cause or because another thread got there first; either
    // way the loop reads the state afresh. Only the thread whose exchange succeeds goes on to run
    // the fill.
    if (!state.compare_exchange_weak(seen, kLazyFilling, std::memory_order_acquire)) continue;
    try {
      fill();
    } catch (...) {
      // The state must be reset before the waiters are notified: a waiter that still saw
      // kLazyFilling would go back to sleep, with nobody left to wake it.
      state.store(kLazyEmpty, std::memory_order_release);
      state.notify_all();
      throw;
    }
    // This store must stay after the fill, since from here on other threads read the cached
    // members without waiting.
    state.store(kLazyFilled, std::memory_order_release);
    state.notify_all();
    return;
  }
}

}  // namespace

// constinit makes the class record a compile-time constant, so it is ready before any dynamic
// initialiser runs. It also registers Decode as the function that rebuilds an archived polyline.
constinit const platform::foundation::ObjectClass KVTPolyline2D::kClass{
    "KVTPolyline2D", &platform::foundation::Object::kClass, kProtocols, &KVTPolyline2D::Decode};

KVTPolyline2D::KVTPolyline2D(Private, std::vector<Point2D> vertices,
                             double simplification_world_units)
    : components_(std::move(vertices)), simplification_world_units_(simplification_world_units) {
  // Slices, index lists and archives that yield one vertex pass through here too, so they come
  // back as two equal vertices joined by a segment of zero length.
  if (components_.size() == 1) components_.push_back(components_[0]);
}

const Rectangle2D& KVTPolyline2D::bound2D() const {
  // An empty line leaves bound_ as default-constructed but still marks it filled, so later calls
  // return at once.
  FillOnce(bound_state_, [this] {
    if (!components_.empty()) bound_ = Rectangle2D(components_);
  });
  return bound_;
}

const KVTPolyline2D::Distances& KVTPolyline2D::distances() const {
  // Both tables are filled in one pass and share one state, so a question in metres also pays for
  // world units and the reverse. An empty line leaves both empty, which the callers must allow for
  // before indexing.
  FillOnce(distances_state_, [this] {
    if (components_.empty()) return;
    kvtcore::model::PointUtil2D::ComputeDistancesAlongPoints<double>(
        components_.data(), components_.data() + components_.size(),
        &distances_.worldUnitDistancesFromStart, &distances_.meterDistancesFromStart);
  });
  return distances_;
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::initWithVector(std::vector<Point2D> vertices,
                                                             double simplification_world_units) {
  // make_shared needs a public constructor; the protected Private tag marks it as meant for this
  // class and its subclasses.
  return std::make_shared<KVTPolyline2D>(Private{}, std::move(vertices),
                                         simplification_world_units);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::initWithVector(std::vector<Point2D> vertices) {
  return initWithVector(std::move(vertices), 0);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::init() {
  return initWithVector({}, 0);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::initWithPoints(const KVTPoint2D* points,
                                                             size_t count) {
  return initWithVector(std::vector<Point2D>(points, points + count), 0);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::polylineWithPoint(const Point2D& a,
                                                                const Point2D& b) {
  return initWithVector({a, b}, 0);
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineWithCoordinates(const KVTCoordinate* coordinates, size_t count,
                                       double simplification_world_units) {
  std::vector<Point2D> vertices;
  vertices.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Point2D p = Point2D::MakeWithCoordinate(coordinates[i]);
    // The comparison is with the vertex as stored, which may itself have been moved, not with the
    // previous input coordinate. A vertex pushed onto its successor's place therefore causes that
    // successor to be moved in turn.
    if (i > 0 && p == vertices.back()) {
      const bool has_next = i + 1 < count;
      if (has_next) {
        const Point2D next = Point2D::MakeWithCoordinate(coordinates[i + 1]);
        const float d = p.shortestDistanceToPoint(next);
        if (d > 8) {
          const float step = 8 / d;
          // Truncating towards zero keeps the move at 8 units or less, so it does not overshoot a
          // next vertex that is farther away. From (100, 100) towards (130, 140) the distance is
          // 50 and the step 0.16, so 4.8 and 6.4 become 4 and 6 and the vertex lands on (104,
          // 106).
          p = Point2D(WrapAdd(p.x(), TruncateToInt32(WrapSub(next.x(), p.x()) * step)),
                      WrapAdd(p.y(), TruncateToInt32(WrapSub(next.y(), p.y()) * step)));
        }
      }
      // Reached unmoved when the next vertex is 8 units away or nearer, or when there is none;
      // there is then no room or no direction to follow, so the shift goes east.
      if (!has_next || p == vertices.back()) p = Point2D(WrapAdd(p.x(), 8), p.y());
    }
    vertices.push_back(p);
  }
  return initWithVector(std::move(vertices), simplification_world_units);
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineWithCoordinates(const KVTCoordinate* coordinates, size_t count) {
  return polylineWithCoordinates(coordinates, count, 0);
}

std::vector<KVTCoordinate>
KVTPolyline2D::coordinatesWithLatE7DiffArray(const std::vector<int32_t>& latitude_e7_diffs,
                                             const std::vector<int32_t>& longitude_e7_diffs) {
  std::vector<KVTCoordinate> coordinates;
  if (latitude_e7_diffs.size() != longitude_e7_diffs.size()) return coordinates;
  coordinates.reserve(latitude_e7_diffs.size());
  AppendE7DiffCoordinates(latitude_e7_diffs.data(), longitude_e7_diffs.data(),
                          latitude_e7_diffs.size(), &coordinates);
  return coordinates;
}

void KVTPolyline2D::AppendE7DiffCoordinates(const int32_t* latitude_e7_diffs,
                                            const int32_t* longitude_e7_diffs, size_t count,
                                            std::vector<KVTCoordinate>* coordinates) {
  // Starting from zero on each call is what makes the first entries absolute. Latitude deltas
  // {374000000, -1000000} give 37.4 and then 37.3 degrees.
  int32_t latitude = 0, longitude = 0;
  for (size_t i = 0; i < count; ++i) {
    // Latitudes wrap as int32 instead of overflowing, so arbitrary deltas have a defined result,
    // though it need not be a real latitude. The longitude sum is made in 64 bits for the same
    // reason.
    latitude = WrapAdd(latitude, latitude_e7_diffs[i]);
    longitude = WrapLongitudeE7(int64_t{longitude} + longitude_e7_diffs[i]);
    coordinates->push_back({latitude * 1e-7, longitude * 1e-7});
  }
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineWithLatE7DiffArray(const std::vector<int32_t>& latitude_e7_diffs,
                                          const std::vector<int32_t>& longitude_e7_diffs,
                                          double simplification_world_units) {
  const std::vector<KVTCoordinate> coordinates =
      coordinatesWithLatE7DiffArray(latitude_e7_diffs, longitude_e7_diffs);
  if (coordinates.empty()) return nullptr;
  return polylineWithCoordinates(coordinates.data(), coordinates.size(),
                                 simplification_world_units);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::polylineSliceWithStart(size_t start,
                                                                     size_t end) const {
  std::vector<size_t> indices;
  // Stopping at the vertex count lets `end` be arbitrarily large. When `start` is at or past `end`
  // or the last vertex, the result is an empty polyline, not null.
  for (size_t i = start; i < end && i < components_.size(); ++i) indices.push_back(i);
  return polylineSubsequenceWithIndices(indices);
}

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::polylineSubsequenceWithIndices(const std::vector<size_t>& indices) const {
  std::vector<Point2D> vertices;
  // Indices out of range are dropped, so with ascending, unrepeated indices the vertex count is
  // enough however long the list is.
  vertices.reserve(std::min(indices.size(), components_.size()));
  for (size_t i : indices) {
    if (i < components_.size()) vertices.push_back(components_[i]);
  }
  return initWithVector(std::move(vertices), simplification_world_units_);
}

std::shared_ptr<const KVTPolyline2D> KVTPolyline2D::simplifyWithMaxError(float max_error) const {
  const size_t n = components_.size();
  // shared_from_this requires the object to be owned by a shared_ptr, which the factories ensure.
  auto self = std::static_pointer_cast<const KVTPolyline2D>(shared_from_this());
  if (n <= 2) return self;
  // The error is squared once here because the distances compared with it below are squared as
  // well.
  const float threshold = max_error * max_error;
  std::vector<bool> kept(n, false);
  kept[0] = kept[n - 1] = true;
  // Ranges still to split; a stack rather than recursion, whatever the line's length.
  std::vector<std::pair<size_t, size_t>> ranges = {{0, n - 1}};
  while (!ranges.empty()) {
    const auto [a, b] = ranges.back();
    ranges.pop_back();
    size_t farthest = 0;
    // Starting at the threshold with a strict comparison drops a vertex whose error equals
    // max_error. For (0, 0), (50, 1), (100, 0) the middle vertex has a squared error of 1: it is
    // dropped with max_error 2 (threshold 4) and kept with 0.5 (threshold 0.25).
    float largest = threshold;
    for (size_t i = a + 1; i < b; ++i) {
      const float d =
          components_[i].distanceToLineSegment2(components_[a], components_[b], nullptr);
      if (d > largest) {
        largest = d;
        farthest = i;
      }
    }
    // 0 can stand for "none found" because the scan starts at a + 1, which is at least 1. Every
    // vertex between a and b is then near enough to the chord and stays unmarked.
    if (farthest == 0) continue;
    kept[farthest] = true;
    // A range is pushed only when it has a vertex strictly inside, as neighbouring ends leave
    // nothing to test.
    if (farthest + 1 < b) ranges.push_back({farthest, b});
    if (farthest > a + 1) ranges.push_back({a, farthest});
  }
  std::vector<size_t> indices;
  for (size_t i = 0; i < n; ++i) {
    if (kept[i]) indices.push_back(i);
  }
  if (indices.size() == n) return self;
  return polylineSubsequenceWithIndices(indices);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::invert() const {
  return initWithVector(std::vector<Point2D>(components_.rbegin(), components_.rend()),
                        simplification_world_units_);
}

std::shared_ptr<KVTPolyline2D> KVTPolyline2D::copy() const {
  return initWithVector(components_, simplification_world_units_);
}

void KVTPolyline2D::enumerateCoordinatesUsingBlock(
    const std::function<void(KVTCoordinate coordinate, bool* stop)>& block) const {
  bool stop = false;
  for (const Point2D& p : components_) {
    block(p.coordinate(), &stop);
    if (stop) return;
  }
}

float KVTPolyline2D::segmentLengthAtIndex(size_t i) const {
  CheckSegmentIndex(i, components_.size());
  return components_[i].shortestDistanceToPoint(components_[i + 1]);
}

double KVTPolyline2D::sumOfSegmentLengths() const {
  // This has its own state and walks the vertices directly, so asking for the sum does not cause
  // the distance tables to be built.
  FillOnce(segment_lengths_state_, [this] {
    double sum = 0;
    for (size_t i = 1; i < components_.size(); ++i) {
      sum += components_[i - 1].shortestDistanceToPoint(components_[i]);
    }
    sum_of_segment_lengths_ = sum;
  });
  return sum_of_segment_lengths_;
}

double KVTPolyline2D::bearingForSegment(size_t i) const {
  CheckSegmentIndex(i, components_.size());
  return components_[i].bearingToPoint(components_[i + 1]);
}

double KVTPolyline2D::length() const {
  // The size is made signed before subtracting, so an empty line asks for index -1, which is
  // reported and answers 0.
  return distanceAlongPolylineToVertexIndex(static_cast<ptrdiff_t>(components_.size()) - 1);
}

double KVTPolyline2D::distanceAlongPolylineToVertexIndex(ptrdiff_t i) const {
  const std::vector<double>& units = distances().worldUnitDistancesFromStart;
  if (i < 0 || static_cast<size_t>(i) >= units.size()) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Unexpected out of bounds condition. vertexIndex: %zi", i);
    return 0;
  }
  return units[i];
}

double KVTPolyline2D::metersAlongPolylineToVertexIndex(ptrdiff_t i) const {
  const std::vector<double>& meters = distances().meterDistancesFromStart;
  if (meters.empty()) return 0;
  if (i < 0) return meters.front();
  if (static_cast<size_t>(i) >= meters.size()) return meters.back();
  return meters[i];
}

namespace {

// The last index whose entry is not greater than `value` (clamped to at least 0); 0 when even
// the first entry is greater, or without entries.
size_t LastNotExceeding(const std::vector<double>& table, double value) {
  value = std::max(value, 0.0);
  // upper_bound finds the first entry greater than the value, so the one before it is the last
  // that fits; the table must be ascending. Where vertices coincide the later index wins: in {0,
  // 10, 10, 25} the value 10 gives 2.
  const auto after = std::upper_bound(table.begin(), table.end(), value);
  return after == table.begin() ? 0 : static_cast<size_t>(after - table.begin()) - 1;
}

}  // namespace

size_t KVTPolyline2D::vertexIndexNotExceedingDistance(double distance) const {
  return LastNotExceeding(distances().worldUnitDistancesFromStart, distance);
}

size_t KVTPolyline2D::vertexIndexNotExceedingMeters(double meters) const {
  return LastNotExceeding(distances().meterDistancesFromStart, meters);
}

size_t KVTPolyline2D::vertexIndexNotExceedingMeters(double meters, size_t start) const {
  const std::vector<double>& table = distances().meterDistancesFromStart;
  const size_t n = table.size();
  // Covers an empty table as well: `start` comes back unchanged, even past the end, so a caller
  // must check it before using it as an index.
  if (start + 1 >= n) return start;
  size_t i = start;
  while (i + 1 < n && table[i + 1] <= meters) ++i;
  return i;
}

double KVTPolyline2D::distanceFromMeters(double meters) const {
  if (components_.empty()) return 0;
  const size_t i = vertexIndexNotExceedingMeters(meters);
  const Distances& d = distances();
  double distance = d.worldUnitDistancesFromStart[i];
  // False for negative metres, which clamp to vertex 0, and at or past the last vertex, so the
  // answer stays within the line's ends there. The remainder is converted at the scale of the
  // segment's end vertex, the same one metersFromDistanceInWorldUnits uses.
  if (i + 1 < components_.size() && meters > d.meterDistancesFromStart[i]) {
    distance += KVTPoint2DMetersToWorldUnits(components_[i + 1].point(),
                                             meters - d.meterDistancesFromStart[i]);
  }
  return distance;
}

double KVTPolyline2D::metersFromDistanceInWorldUnits(double distance) const {
  if (components_.empty()) return 0;
  const size_t i = vertexIndexNotExceedingDistance(distance);
  const Distances& d = distances();
  double meters = d.meterDistancesFromStart[i];
  // Mirrors distanceFromMeters: only a remainder beyond vertex i, with a segment following it, is
  // converted and added.
  if (i + 1 < components_.size() && distance > d.worldUnitDistancesFromStart[i]) {
    meters += (distance - d.worldUnitDistancesFromStart[i]) /
              KVTPoint2DWorldUnitsPerMeterAtPoint(components_[i + 1].point());
  }
  return meters;
}

Point2D KVTPolyline2D::interpolatedPointAtFractionAlongPolyline(float fraction) const {
  if (fraction <= 0) return pointAtIndex(0);
  if (fraction >= 1) return lastVertex();
  // Counts down as the segments are walked. With segments of 30 and 70 and a fraction of 0.5 it
  // starts at 50, drops to 20 after the first, and the point lies 20/70 of the way along the
  // second.
  float remaining = static_cast<float>(length() * fraction);
  // Written as i + 1 < size because size - 1 would wrap to a huge number on an empty line.
  for (size_t i = 0; i + 1 < components_.size(); ++i) {
    const float segment = components_[i].shortestDistanceToPoint(components_[i + 1]);
    if (segment >= remaining) {
      return KVTPoint2DInterpolateShortest(components_[i].point(), components_[i + 1].point(),
                                           remaining / segment);
    }
    remaining -= segment;
  }
  // Float rounding can leave a small remainder after the last segment; the end of the line is then
  // the answer.
  return lastVertex();
}

Point2D KVTPolyline2D::interpolatedPointAtMetersAlongPolyline(double meters,
                                                              size_t* vertex_index) const {
  const size_t i = vertexIndexNotExceedingMeters(meters);
  if (vertex_index != nullptr) *vertex_index = i;
  // Metres at or past the end give the last vertex; an empty line gives index 0 and the zero
  // point.
  if (i + 1 >= components_.size()) return pointAtIndex(i);
  const double from = distances().meterDistancesFromStart[i];
  const double to = distances().meterDistancesFromStart[i + 1];
  // Entry i + 1 is the first one greater than the value looked up, so to - from is above zero even
  // where vertices coincide. With the table {0, 10, 10, 25}, 16 metres gives i = 2 and a fraction
  // of 6/15 = 0.4.
  return KVTPoint2DInterpolateShortest(components_[i].point(), components_[i + 1].point(),
                                       static_cast<float>((meters - from) / (to - from)));
}

float KVTPolyline2D::distanceFromPoint(KVTPoint2D point) const {
  if (components_.size() < 2) return FLT_MAX;
  float best = FLT_MAX;
  for (size_t i = 0; i + 1 < components_.size(); ++i) {
    best = std::min(best, KVTPoint2DDistanceToLineSegment(point, components_[i].point(),
                                                          components_[i + 1].point(), nullptr));
  }
  return best;
}

Rectangle2D KVTPolyline2D::bound2DForPolylineSpanStartingAt(double start, double length) const {
  Rectangle2D bounds = Rectangle2D::InvalidRectangle();
  if (components_.size() < 2) return bounds;
  const double end = start + length;
  double before = 0;
  for (size_t i = 0; i + 1 < components_.size(); ++i) {
    const KVTPoint2D a = components_[i].point(), b = components_[i + 1].point();
    // Segments are measured as the walk goes, so this neither needs nor fills the distance tables.
    const double segment = KVTPoint2DShortestDistanceMeters(a, b);
    const double after = before + segment;
    // The half-open test gives a start lying exactly on a vertex to the segment after it, and a
    // segment of zero length can never match, so the division is by a positive length.
    if (before <= start && start < after) {
      bounds = bounds.UnionWithPoint(
          KVTPoint2DInterpolateShortest(a, b, static_cast<float>((start - before) / segment)));
    }
    // The stretch ends inside this segment. With three segments of 10 metres, start 5 and length
    // 10, the first adds its midpoint and its end vertex, and the second adds its midpoint and
    // returns.
    if (after > end) {
      return bounds.UnionWithPoint(
          KVTPoint2DInterpolateShortest(a, b, static_cast<float>((end - before) / segment)));
    }
    if (after > start) bounds = bounds.UnionWithPoint(b);
    before = after;
  }
  // Reached when the stretch runs to or past the end of the line, having added the vertices up to
  // the last. If `start` is at or past the end and the length is not negative, nothing was added
  // and the inverted rectangle is returned.
  return bounds;
}

std::pair<std::vector<int32_t>, std::vector<int32_t>> KVTPolyline2D::latLngE7DiffArrays() const {
  std::pair<std::vector<int32_t>, std::vector<int32_t>> arrays;
  arrays.first.reserve(components_.size());
  arrays.second.reserve(components_.size());
  int32_t latitude = 0, longitude = 0;
  for (const Point2D& p : components_) {
    const int32_t lat = KVTPoint2DLatitudeE7(p.point());
    const int32_t lng = KVTPoint2DLongitudeE7(p.point());
    // Differences are taken between values already in 1e-7 degree, so adding them up again
    // restores each one and conversion error does not build up along the line.
    arrays.first.push_back(WrapSub(lat, latitude));
    // From 1799999999 to -1799999999 the plain difference is -3599999998, which does not fit an
    // int32; wrapped, it is 2, and AppendE7DiffCoordinates wraps the sum back to -1799999999.
    arrays.second.push_back(WrapLongitudeE7(int64_t{lng} - longitude));
    latitude = lat;
    longitude = lng;
  }
  return arrays;
}

std::string KVTPolyline2D::stringValue() const {
  return polylineSpan2D().StringValue();
}

std::string KVTPolyline2D::description() const {
  return std::string(className()) + " " + platform::foundation::PointerString(this) + ": " +
         stringValue();
}

size_t KVTPolyline2D::hash() const {
  uint64_t h = 0;
  // Multiplying by 31 at each step makes the order of the vertices count. The tolerance is left
  // out because isEqual accepts slightly different ones, and equal objects must have equal hashes.
  for (const Point2D& p : components_) h = h * 31 + p.hash();
  return static_cast<size_t>(h);
}

bool KVTPolyline2D::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  if (!other->isKindOfClass(objectClass()) && !isKindOfClass(other->objectClass())) return false;
  // The class test above also lets through an object of a base class, which need not be a
  // polyline, so the cast can give null and must be checked.
  const auto* polyline = dynamic_cast<const KVTPolyline2D*>(other);
  return polyline != nullptr && polyline->components_ == components_ &&
         std::abs(polyline->simplification_world_units_ - simplification_world_units_) < 0.01;
}

void KVTPolyline2D::encodeWithCoder(platform::foundation::KeyedArchiver& coder) const {
  // Eight bytes a vertex, x before y, which is the layout Decode reads; the two must change
  // together. An empty line is written as zero bytes.
  std::string bytes(components_.size() * 8, '\0');
  for (size_t i = 0; i < components_.size(); ++i) {
    const int32_t xy[2] = {components_[i].x(), components_[i].y()};
    std::memcpy(&bytes[i * 8], xy, 8);  // the kit targets little-endian machines
  }
  coder.encodeBytes(bytes.data(), bytes.size(), kPolylineDataKey);
  coder.encodeDouble(simplification_world_units_, kSimplificationKey);
}

std::shared_ptr<platform::foundation::Object>
KVTPolyline2D::Decode(platform::foundation::KeyedUnarchiver& coder) {
  std::vector<Point2D> vertices;
  if (const std::shared_ptr<platform::foundation::Data> data = coder.decodeData(kPolylineDataKey)) {
    // The count comes from the bytes actually present, not from a stored number, so the archive
    // cannot ask for more vertices than it holds: 20 bytes give 2 vertices.
    vertices.resize(data->length() / 8);
    for (size_t i = 0; i < vertices.size(); ++i) {
      int32_t xy[2];
      // Copied rather than read through an int32 pointer, since the archive's bytes need not be
      // aligned for one.
      std::memcpy(xy, data->bytes() + i * 8, 8);
      vertices[i] = Point2D(xy[0], xy[1]);
    }
  }
  // Going through initWithVector keeps the rule against a lone vertex: 8 bytes decode to two equal
  // vertices, which archive again as 16 bytes and decode to an equal line.
  return initWithVector(std::move(vertices), coder.decodeDouble(kSimplificationKey));
}
