/*
 * Holds a line of float points, such as a world polyline projected to screen pixels, and measures,
 * cuts and shifts it. The factories all end in initWithVertices(), and operations that change the
 * shape return a new object. length() and bound2D() fill caches on first use, and the lookups by
 * fraction build on length(). Code that changed the vertices in place would have to call
 * clearCachedData() afterwards, or the old values would remain.
 */
#include "model/polyline/kvt_polyline2f.h"

#include "model/geometry/region2f.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using kvtcore::math::Vector2f;

namespace {

constexpr std::string_view kProtocols[] = {"Copying"};
constexpr double kTwoPi = 6.283185307179586;
// How close to a vertex a sub-line's end snaps to it, in the line's units.
constexpr float kSnap = 0.1f;

Vector2f Subtract(const Vector2f& a, const Vector2f& b) {
  return {a.x - b.x, a.y - b.y};
}

float Norm(const Vector2f& v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

// a + (b - a) * t.
Vector2f Along(const Vector2f& a, const Vector2f& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

// constinit makes this a constant initialisation, so the class record is ready before dynamic
// initialisers in other files run.
constinit const platform::foundation::ObjectClass KVTPolyline2f::kClass{
    "KVTPolyline2f", &platform::foundation::Object::kClass, kProtocols};

KVTPolyline2f::KVTPolyline2f(Private, std::vector<Vector2f> vertices)
    : components_(std::move(vertices)) {}

std::shared_ptr<KVTPolyline2f> KVTPolyline2f::initWithVertices(std::vector<Vector2f> vertices) {
  return std::make_shared<KVTPolyline2f>(Private{}, std::move(vertices));
}

double KVTPolyline2f::bearingForVector(const Vector2f* v) {
  // Without this, atan2 could return pi for a zero vector whose x is -0.0.
  if (v->x == 0 && v->y == 0) return 0;
  const double angle = std::atan2(v->y, v->x);
  // Radians counted from the positive x axis: {0, -1} gives -pi/2 from atan2, returned as 3pi/2,
  // about 4.71.
  return angle < 0 ? angle + kTwoPi : angle;
}

std::shared_ptr<KVTPolyline2f> KVTPolyline2f::polylineFrom(const Vector2f& from,
                                                           const Vector2f& to) {
  return initWithVertices({from, to});
}

std::shared_ptr<KVTPolyline2f>
KVTPolyline2f::polylineWithRegion(const kvtcore::model::Region2f& region) {
  std::vector<Vector2f> vertices;
  const size_t n = region.NumberOfVertices();
  vertices.reserve(n + 1);
  for (size_t i = 0; i < n; ++i) vertices.push_back(region.VertexAtIndex(i));
  // Repeats the first vertex to close the outline, so a region of n vertices gives n segments. An
  // empty region gives an empty polyline.
  if (n > 0) vertices.push_back(vertices.front());
  return initWithVertices(std::move(vertices));
}

std::shared_ptr<KVTPolyline2f>
KVTPolyline2f::polylineWithRectangle(const kvtcore::model::Rectangle2f& rectangle) {
  const Vector2f lo = rectangle.min_point(), hi = rectangle.max_point();
  // Five vertices, the first repeated at the end, so that the fourth side is a segment too.
  return initWithVertices({lo, {hi.x, lo.y}, hi, {lo.x, hi.y}, lo});
}

std::shared_ptr<KVTPolyline2f>
KVTPolyline2f::polylineForPolyline2D(const KVTPolyline2D& polyline,
                                     const kvtcore::vector::Camera& camera, float content_length) {
  return polylineForPolyline2D(
      polyline,
      [&camera](const kvtcore::model::Point2D& p) -> std::optional<Vector2f> {
        bool visible = false;
        const Vector2f screen = camera.GetScreenCoordinatesPx(p, &visible);
        // One vertex that is not visible makes the whole result null; the line is not clipped.
        if (!visible) return std::nullopt;
        return screen;
      },
      content_length);
}

std::shared_ptr<KVTPolyline2f> KVTPolyline2f::polylineForPolyline2D(
    const KVTPolyline2D& polyline,
    const std::function<std::optional<Vector2f>(const kvtcore::model::Point2D&)>& project,
    float content_length) {
  const std::vector<kvtcore::model::Point2D>& world = polyline.vertices();
  std::vector<Vector2f> screen;
  screen.reserve(world.size());
  for (size_t i = 0; i < world.size(); ++i) {
    // Equal neighbours in the world are dropped before projecting, so they add no zero-length
    // segment on screen.
    if (i > 0 && world[i] == world[i - 1]) continue;
    const std::optional<Vector2f> p = project(world[i]);
    if (!p.has_value()) return nullptr;
    screen.push_back(*p);
  }
  if (screen.size() < 2) return nullptr;
  float length = 0;
  for (size_t i = 1; i < screen.size(); ++i) length += Norm(Subtract(screen[i], screen[i - 1]));
  // A line shorter than its content is lengthened by moving its last point along the last segment.
  // For (0, 0), (30, 40) and a content length of 60, the length is 50 and 10 are missing, so the
  // end moves by (6, 8) to (36, 48).
  const float missing = content_length - length;
  if (missing > 0) {
    const Vector2f last = Subtract(screen.back(), screen[screen.size() - 2]);
    const float n = Norm(last);
    // Different world points can project to the same place. The last segment then has no
    // direction, and the line keeps its length.
    if (n > 0) {
      screen.back().x += last.x / n * missing;
      screen.back().y += last.y / n * missing;
    }
  }
  return initWithVertices(std::move(screen));
}

float KVTPolyline2f::length() const {
  // A negative value marks the length as not yet measured, since a real one is at least 0.
  if (cachedLength_ < 0) {
    float sum = 0;
    for (size_t i = 1; i < components_.size(); ++i) sum += segmentLengthAtIndex(i - 1);
    cachedLength_ = sum;
  }
  return cachedLength_;
}

float KVTPolyline2f::lengthToVertexIndex(size_t i) const {
  float sum = 0;
  // An index past the end is clamped and gives the length of the whole line.
  const size_t end = std::min(i, segmentCount());
  for (size_t s = 0; s < end; ++s) sum += segmentLengthAtIndex(s);
  return sum;
}

Vector2f KVTPolyline2f::center() const {
  if (components_.empty()) return {};
  if (components_.size() == 1) return components_[0];
  // The middle between the two ends, not the point halfway along: for (0, 0), (10, 0), (10, 10) it
  // is (5, 5), off the line.
  return Along(components_.front(), components_.back(), 0.5f);
}

kvtcore::model::Rectangle2f KVTPolyline2f::bound2D() const {
  const Vector2f lo = cachedBound_.min_point(), hi = cachedBound_.max_point();
  const bool computed = lo.x < hi.x && lo.y < hi.y;
  if (!computed && !components_.empty()) cachedBound_ = kvtcore::model::Rectangle2f(components_);
  return cachedBound_;
}

Vector2f KVTPolyline2f::segmentAtIndex(size_t i) const {
  // The index is not checked: i + 1 must be a valid vertex index.
  return Subtract(components_[i + 1], components_[i]);
}

Vector2f KVTPolyline2f::lastSegment() const {
  if (components_.size() < 2) return {};
  return segmentAtIndex(components_.size() - 2);
}

float KVTPolyline2f::segmentLengthAtIndex(size_t i) const {
  return Norm(segmentAtIndex(i));
}

double KVTPolyline2f::bearing() const {
  if (components_.empty()) return 0;
  // Looks from the first vertex straight to the last, whatever lies between; a closed line
  // therefore has bearing 0.
  const Vector2f v = Subtract(components_.back(), components_.front());
  return bearingForVector(&v);
}

double KVTPolyline2f::segmentBearingAtIndex(size_t i) const {
  const Vector2f v = segmentAtIndex(i);
  return bearingForVector(&v);
}

size_t KVTPolyline2f::segmentIndexAtFraction(float fraction) const {
  if (fraction <= 0 || components_.size() < 2) return 0;
  const size_t last = components_.size() - 2;
  if (fraction >= 1) return last;
  const float target = length() * fraction;
  float through = 0;
  // The last segment is not tested, so a sum that rounding leaves just under the target still ends
  // there. With lengths 10 and 30, fraction 0.25 has target 10 and gives segment 0: a point on a
  // vertex belongs to the segment before it.
  for (size_t i = 0; i < last; ++i) {
    through += segmentLengthAtIndex(i);
    if (through >= target) return i;
  }
  return last;
}

Vector2f KVTPolyline2f::interpolatedVertexAtFraction(float fraction) const {
  if (components_.empty()) return {};
  if (fraction <= 0 || components_.size() == 1) return components_.front();
  if (fraction >= 1) return components_.back();
  float remaining = length() * fraction;
  for (size_t i = 0; i + 1 < components_.size(); ++i) {
    const float segment = segmentLengthAtIndex(i);
    if (segment >= remaining) return Along(components_[i], components_[i + 1], remaining / segment);
    remaining -= segment;
  }
  // Reached when rounding leaves a small remainder after the last segment.
  return components_.back();
}

std::shared_ptr<KVTPolyline2f> KVTPolyline2f::sublineFrom(float start, float end) const {
  const size_t segments = segmentCount();
  if (segments == 0) return nullptr;
  // The start: the first segment after which at most kSnap of the start distance remains.
  size_t first = segments;
  for (size_t i = 0; i < segments; ++i) {
    // Afterwards start is counted from the segment's end: negative means the cut lies that far
    // before it. With vertices at 0, 10, 20, 30 and a cut from 5 to 25, start becomes -5 in
    // segment 0.
    start -= segmentLengthAtIndex(i);
    if (start <= kSnap) {
      first = i;
      break;
    }
    // Runs only for segments wholly before the start. The start's own segment is left for the
    // second loop to subtract, so its length is not taken off twice.
    end -= segmentLengthAtIndex(i);
  }
  // The start lies beyond the end of the line.
  if (first == segments) return nullptr;
  std::vector<Vector2f> vertices;
  if (start < -kSnap) {
    // Turns the negative remainder into a fraction from the segment's beginning: -5 / 10 + 1 =
    // 0.5. A start within kSnap of the segment's end adds no point, and the line begins with that
    // vertex itself.
    vertices.push_back(
        Along(components_[first], components_[first + 1], start / segmentLengthAtIndex(first) + 1));
  }
  // The end, likewise, from the start's segment on.
  size_t last = segments;
  for (size_t j = first; j < segments; ++j) {
    end -= segmentLengthAtIndex(j);
    if (end <= kSnap) {
      last = j;
      break;
    }
  }
  // If the end lies past the line, all remaining vertices are taken. Otherwise they stop at the
  // beginning of the end's segment, and the cut point follows: in the example 10 and 20, then 25.
  const size_t through = last == segments ? components_.size() - 1 : last;
  for (size_t v = first + 1; v <= through; ++v) vertices.push_back(components_[v]);
  if (last != segments && end < kSnap) {
    vertices.push_back(
        Along(components_[last], components_[last + 1], end / segmentLengthAtIndex(last) + 1));
  }
  if (vertices.size() < 2) return nullptr;
  return initWithVertices(std::move(vertices));
}

std::shared_ptr<const KVTPolyline2f> KVTPolyline2f::polylineOffsetBy(const Vector2f* d) const {
  if (components_.empty() || (d->x == 0 && d->y == 0)) {
    // Nothing would move, so this same object is returned, which is why the result is const. It
    // must be owned by a shared_ptr, as initWithVertices() ensures. For an empty line d is not
    // read.
    return std::static_pointer_cast<const KVTPolyline2f>(shared_from_this());
  }
  std::vector<Vector2f> moved = components_;
  for (Vector2f& v : moved) {
    v.x += d->x;
    v.y += d->y;
  }
  return initWithVertices(std::move(moved));
}

void KVTPolyline2f::clearCachedData() {
  // Both values are the marks for "not measured" that length() and bound2D() look for: a negative
  // length and a rectangle without extent.
  cachedLength_ = -1;
  cachedBound_ = kvtcore::model::Rectangle2f(0, 0, 0, 0);
}

std::shared_ptr<KVTPolyline2f> KVTPolyline2f::copy() const {
  return initWithVertices(components_);
}

size_t KVTPolyline2f::hash() const {
  uint64_t h = 0;
  for (const Vector2f& v : components_) {
    uint32_t x, y;
    // Takes the bits of the floats, not their rounded values, so that small differences in
    // position also change the hash.
    std::memcpy(&x, &v.x, 4);
    std::memcpy(&y, &v.y, 4);
    // Signed 32-bit mixing: an arithmetic shift right, and wrapping differences.
    const uint32_t a = (x - y) ^ static_cast<uint32_t>(static_cast<int32_t>(y) >> 13);
    const uint32_t b = (y - a) ^ (a << 8);
    // Multiplying before adding makes the order of the vertices count; the unsigned arithmetic
    // wraps on overflow.
    h = h * 31 + b;
  }
  return static_cast<size_t>(h);
}

bool KVTPolyline2f::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  // Either class may derive from the other, so that the answer does not depend on which object is
  // asked.
  if (!other->isKindOfClass(objectClass()) && !isKindOfClass(other->objectClass())) return false;
  const auto* polyline = dynamic_cast<const KVTPolyline2f*>(other);
  // Only the vertices count; whether length or bound has been measured makes no difference.
  return polyline != nullptr && polyline->components_ == components_;
}
