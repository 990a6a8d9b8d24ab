#include "Vector/markup/KVTPolygon2D.h"

#include "base/report_error.h"
#include "model/geometry/loop_geometry.h"
#include "model/geometry/point2d.h"
#include "model/geometry/ring_tessellator.h"
#include "model/polyline/kvt_polyline2d.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>

using kvtcore::math::Vector2f;
using kvtcore::model::Point2D;
using kvtcore::vector::KVTContourList;

namespace {

// World points wrap; relative points are taken with the same wrap-around.
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

std::vector<Point2D> RelativeTo(const KVTPoint2D* points, size_t count, KVTPoint2D origin) {
  std::vector<Point2D> relative;
  relative.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    relative.emplace_back(WrapSub(points[i].x, origin.x), WrapSub(points[i].y, origin.y));
  }
  return relative;
}

void AppendRing(KVTContourList& list, const std::vector<Point2D>& ring, uint32_t flags) {
  const int32_t start = 0;
  list.Append(ring.data(), ring.data() + ring.size(), &start, &start + 1, flags);
}

// Host rings whose edges do not cross are joined and triangulated by the ring tessellator on
// their exact integer points, at any size (GLU, given them, spent 24.7 s on a 32,005-point
// castle of upright teeth). Rings that cross go to GLU to be joined, judged all together as one
// tile loop is (loop_geometry.h: JudgeRings), so that a polygon's tessellation stays within a
// multiple of its point count (unbounded, a 1,001-point star ring took GLU 21 s and 260 MB, and
// a hole crossing the teeth of its outer ring held the main thread for half a second at 1,000
// points); past a budget they are refused, with the bound they passed.
// Each ring without the points that repeat the one before it (the closing one included).
std::vector<std::vector<Point2D>> DistinctRings(const std::vector<std::vector<Point2D>>& rings) {
  std::vector<std::vector<Point2D>> distinct(rings.size());
  for (size_t r = 0; r < rings.size(); ++r) {
    for (uint32_t at : kvtcore::model::DistinctRing(rings[r].data(), rings[r].size())) {
      distinct[r].push_back(rings[r][at]);
    }
  }
  return distinct;
}

// The boundary contours of `rings` (which do not cross) under `rule`, each turned the other way
// when `reversed`; nothing past the ring tessellator's work budget or once `cancelled` is set.
std::optional<std::vector<std::vector<Point2D>>>
Boundary(const std::vector<std::vector<Point2D>>& rings, kvtcore::model::WindingRule rule,
         bool reversed, const std::atomic<bool>* cancelled) {
  std::vector<Point2D> points;
  for (const std::vector<Point2D>& ring : rings) {
    points.insert(points.end(), ring.begin(), ring.end());
  }
  const std::vector<std::span<const Point2D>> spans(rings.begin(), rings.end());
  std::vector<std::vector<Point2D>> contours;
  // Rings that do not cross all together cross in no part of them.
  const auto swept =
      kvtcore::model::TessellateRings(spans, rule, kvtcore::model::kRingContours, cancelled);
  if (swept.sweep != kvtcore::model::RingSweep::kSwept) return std::nullopt;
  for (const std::vector<uint32_t>& contour : swept.area.contours) {
    contours.emplace_back();
    for (uint32_t at : contour) contours.back().push_back(points[at]);
    if (reversed) std::reverse(contours.back().begin(), contours.back().end());
  }
  return contours;
}

bool IsSet(const std::atomic<bool>* flag) {
  return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// A point as a contour list holds it once appended.
Vector2f ContourVertex(const Point2D& p) {
  return Vector2f(static_cast<float>(p.x()), static_cast<float>(p.y()));
}

Point2D WorldPoint(KVTPoint2D origin, const Vector2f& v) {
  return Point2D(WrapAdd(origin.x, static_cast<int32_t>(v.x)),
                 WrapAdd(origin.y, static_cast<int32_t>(v.y)));
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTPolygon2D::kClass{
    "KVTPolygon2D", &platform::foundation::Object::kClass};

KVTPolygon2D::KVTPolygon2D(Private, KVTContourList positive, KVTContourList negative,
                           KVTPoint2D origin)
    : positive_contours_(std::move(positive)), negative_contours_(std::move(negative)),
      origin_(origin) {}

std::shared_ptr<KVTPolygon2D> KVTPolygon2D::initWithPositiveContours(KVTContourList positive,
                                                                     KVTContourList negative,
                                                                     KVTPoint2D origin) {
  return std::make_shared<KVTPolygon2D>(Private{}, std::move(positive), std::move(negative),
                                        origin);
}

std::shared_ptr<KVTPolygon2D> KVTPolygon2D::polygonForPoints(const KVTPoint2D* points,
                                                             size_t count) {
  return polygonForPoints(points, count, {});
}

std::shared_ptr<KVTPolygon2D>
KVTPolygon2D::polygonForPoints(const KVTPoint2D* points, size_t count,
                               const std::vector<std::vector<KVTPoint2D>>& holes,
                               const std::vector<KVTPoint2D>& seam_points, const HostShape& host) {
  KVTPoint2D origin{0, 0};
  if (count > 0) {
    int64_t min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
    for (size_t i = 1; i < count; ++i) {
      min_x = std::min<int64_t>(min_x, points[i].x);
      max_x = std::max<int64_t>(max_x, points[i].x);
      min_y = std::min<int64_t>(min_y, points[i].y);
      max_y = std::max<int64_t>(max_y, points[i].y);
    }
    origin = {static_cast<int32_t>(min_x + (max_x - min_x) / 2),
              static_cast<int32_t>(min_y + (max_y - min_y) / 2)};
  }
  std::vector<std::vector<Point2D>> rings;
  rings.push_back(RelativeTo(points, count, origin));
  for (const std::vector<KVTPoint2D>& hole : holes) {
    rings.push_back(RelativeTo(hole.data(), hole.size(), origin));
  }
  const std::vector<std::vector<Point2D>> distinct = DistinctRings(rings);
  const std::vector<std::span<const Point2D>> spans(distinct.begin(), distinct.end());
  size_t all_points = 0;
  for (const std::vector<Point2D>& ring : distinct) all_points += ring.size();
  auto refuse = [&](const std::string& why) {
    // The budgets count the points the rings came to; the host knows its own.
    const std::string points = host.host_points != 0 && host.host_points != count
                                   ? std::to_string(host.host_points) + " points (" +
                                         std::to_string(count) + " along its great circles)"
                                   : std::to_string(count) + " points";
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Refused a host polygon of %s and %zu holes (no fill): %s",
                            points.c_str(), holes.size(), why.c_str());
    return initWithPositiveContours({}, {}, origin);
  };
  const auto past_work_budget = [&] {
    return refuse("the ring tessellator's work passed its budget of " +
                  std::to_string(kvtcore::model::RingWorkBudget(all_points)) + " steps (" +
                  std::to_string(kvtcore::model::kRingWorkPerPoint) + " n (1 + log2 n) + " +
                  std::to_string(kvtcore::model::kRingWorkSlack) +
                  " for its n = " + std::to_string(all_points) + " points)");
  };
  const kvtcore::model::RingSweep swept = kvtcore::model::SweepRings(spans, host.cancelled);
  if (swept == kvtcore::model::RingSweep::kCancelled) return nullptr;
  if (swept == kvtcore::model::RingSweep::kPastWorkBudget) return past_work_budget();
  const bool cross = swept == kvtcore::model::RingSweep::kCrossing;
  if (cross) {
    kvtcore::model::PassedGluBound passed;
    if (kvtcore::model::JudgeRings(spans, &passed) !=
        kvtcore::model::TessellationBudget::kWithinBudget) {
      return refuse(passed.Describe());
    }
  }
  std::shared_ptr<KVTPolygon2D> polygon;
  if (cross) {
    KVTContourList positive;
    AppendRing(positive, rings.front(), kvtcore::vector::kContourAppendNormalize);
    KVTContourList negative;
    for (size_t i = 1; i < rings.size(); ++i) {
      AppendRing(negative, rings[i], kvtcore::vector::kContourAppendNormalizeReversed);
    }
    polygon = initWithPositiveContours(std::move(positive), std::move(negative), origin);
  } else {
    polygon = sweptPolygon(distinct, origin, host.cancelled);
    if (polygon == nullptr) return IsSet(host.cancelled) ? nullptr : past_work_budget();
  }
  for (const Point2D& seam : RelativeTo(seam_points.data(), seam_points.size(), origin)) {
    polygon->seam_points_.push_back(ContourVertex(seam));
  }
  return polygon;
}

std::shared_ptr<KVTPolygon2D>
KVTPolygon2D::sweptPolygon(const std::vector<std::vector<Point2D>>& rings, KVTPoint2D origin,
                           const std::atomic<bool>* cancelled) {
  using kvtcore::model::WindingRule;
  // As contourList joins rings: the outer ring's area by the non-zero rule less the holes' by
  // the same rule, their boundaries then taken by the positive rule (holes turned the other
  // way); the boundary is made of the rings' own points, so all of it stays exact.
  auto outer = Boundary({rings.front()}, WindingRule::kNonZero, false, cancelled);
  auto holes = Boundary(std::vector<std::vector<Point2D>>(rings.begin() + 1, rings.end()),
                        WindingRule::kNonZero, true, cancelled);
  if (!outer.has_value() || !holes.has_value()) return nullptr;
  std::vector<std::vector<Point2D>> joined = std::move(*outer);
  for (std::vector<Point2D>& hole : *holes) joined.push_back(std::move(hole));
  std::vector<Point2D> points;
  for (const std::vector<Point2D>& ring : joined) {
    points.insert(points.end(), ring.begin(), ring.end());
  }
  const std::vector<std::span<const Point2D>> spans(joined.begin(), joined.end());
  const auto swept = kvtcore::model::TessellateRings(
      spans, WindingRule::kPositive, kvtcore::model::kRingContours | kvtcore::model::kRingTriangles,
      cancelled);
  if (swept.sweep == kvtcore::model::RingSweep::kPastWorkBudget ||
      swept.sweep == kvtcore::model::RingSweep::kCancelled) {
    return nullptr;
  }
  // The fill's tessellation is this sweep: fillTriangles only hands its triangles over.
  KVTContourList::CountTriangulation();
  auto polygon = initWithPositiveContours({}, {}, origin);
  std::vector<uint32_t> triangles;
  if (swept.sweep == kvtcore::model::RingSweep::kSwept) {
    const kvtcore::model::RingArea* area = &swept.area;
    // Contours and triangles name a point by the same position; the contours' vertices are
    // what the triangles index.
    std::vector<uint32_t> vertex_of(points.size(), UINT32_MAX);
    for (const std::vector<uint32_t>& contour : area->contours) {
      std::vector<Point2D> ring;
      for (uint32_t at : contour) {
        if (vertex_of[at] == UINT32_MAX) {
          vertex_of[at] =
              static_cast<uint32_t>(polygon->all_contours_.vertices().size() + ring.size());
        }
        ring.push_back(points[at]);
      }
      AppendRing(polygon->all_contours_, ring, 0);
      polygon->tap_contours_.Add(ring);
    }
    triangles.reserve(area->triangles.size());
    for (size_t t = 0; t + 2 < area->triangles.size(); t += 3) {
      const uint32_t a = vertex_of[area->triangles[t]], b = vertex_of[area->triangles[t + 1]],
                     c = vertex_of[area->triangles[t + 2]];
      if (a != UINT32_MAX && b != UINT32_MAX && c != UINT32_MAX) {
        triangles.insert(triangles.end(), {a, b, c});
      }
    }
  }
  polygon->simple_triangles_ = std::move(triangles);
  polygon->swept_ = true;
  polygon->contours_unioned_.store(true, std::memory_order_release);
  return polygon;
}

std::shared_ptr<const KVTPolygon2D::FillTriangles>
KVTPolygon2D::fillTriangles(const Point2D& shift) const {
  const KVTContourList& contours = contourList();
  std::lock_guard<std::mutex> lock(mutex_);
  if (fill_triangles_ != nullptr && fill_triangles_->shift == shift) return fill_triangles_;
  auto made = std::make_shared<FillTriangles>();
  made->shift = shift;
  const KVTContourList shifted(contours, shift);
  if (!swept_) {
    made->filled = shifted.Triangulate(&made->pieces);
  } else if (simple_triangles_.has_value()) {
    shifted.TakeTriangles(*simple_triangles_, &made->pieces);
    made->filled = true;
    // A shift moves the vertices alone: one piece holds every vertex in order, and its indices
    // serve every later shift, so the sweep's wider copy of the triangles goes. Pieces are cut
    // from that copy again.
    if (made->pieces.size() <= 1) simple_triangles_.reset();
  } else {
    made->filled = fill_triangles_->filled;
    if (!fill_triangles_->pieces.empty()) {
      made->pieces.push_back({shifted.vertices(), fill_triangles_->pieces.front().indices});
    }
  }
  fill_triangles_ = made;
  return made;
}

bool KVTPolygon2D::prepare(bool gl_outlines, const std::atomic<bool>* cancelled) const {
  // The outline instance measures its lines' lengths and bounds, which each line keeps once
  // measured: here, off the thread that draws.
  const auto measure = [](const std::vector<std::shared_ptr<KVTPolyline2D>>& rings) {
    for (const std::shared_ptr<KVTPolyline2D>& ring : rings) {
      if (ring == nullptr) continue;
      ring->bound2D();
      ring->sumOfSegmentLengths();
    }
  };
  // The area first: GLU joins rings that cross here, and can be neither counted nor stopped.
  const size_t vertices = contourList().vertices().size();
  if (IsSet(cancelled)) return false;
  if (gl_outlines) measure(strokePolylinesGL());
  if (IsSet(cancelled)) return false;
  // A GL map's outline instance reads the plain set only while it places the polygon: made
  // again there for a small polygon, kept for a large one, whose making would hold the thread
  // that draws (some 10 ms for a million points).
  const bool keep = !gl_outlines || vertices > kPlainOutlinesMadeAgain;
  const std::vector<std::shared_ptr<KVTPolyline2D>> rings =
      keep ? strokePolylines() : strokePolylinesKeptOrMade();
  if (keep) measure(rings);
  if (IsSet(cancelled)) return false;
  for (const std::shared_ptr<KVTPolyline2D>& ring : rings) {
    if (ring == nullptr || ring->numberOfVertices() == 0) continue;
    // Overlay instances are placed at their first outline vertex, and fill relative to it.
    const Point2D first = ring->pointAtIndex(0);
    fillTriangles(Point2D(WrapSub(first.x(), origin_.x), WrapSub(first.y(), origin_.y)));
    break;
  }
  return true;
}

const KVTContourList& KVTPolygon2D::contourList() const {
  if (contours_unioned_.load(std::memory_order_acquire)) return all_contours_;
  std::lock_guard<std::mutex> lock(mutex_);
  if (contours_unioned_.load(std::memory_order_relaxed)) return all_contours_;
  using kvtcore::vector::kWindingNonZero;
  positive_contours_.PerformOperation(kWindingNonZero, &all_contours_, false);
  positive_contours_ = KVTContourList();
  const int32_t holes_from = all_contours_.contour_count();
  negative_contours_.PerformOperation(kWindingNonZero, &all_contours_, false);
  negative_contours_ = KVTContourList();
  // Holes turn the other way, so the positive rule keeps what only outer rings cover.
  all_contours_.ReverseContoursFrom(holes_from);
  all_contours_.PerformOperation(kvtcore::vector::kWindingPositive, &all_contours_, true);
  tap_contours_ = TapContours::Rounded(all_contours_);
  contours_unioned_.store(true, std::memory_order_release);
  return all_contours_;
}

namespace {

// The lines that stroke one contour (`first` to `last`, which may repeat its first vertex at the
// end): the closed ring, or with seam vertices, one open line per run of edges that meet none.
// `lead_in` starts and ends a closed ring a tenth of the way into its closing edge.
void AppendStrokeLines(const Vector2f* first, const Vector2f* last, KVTPoint2D origin,
                       const std::vector<Vector2f>& seams, bool lead_in,
                       std::vector<std::shared_ptr<KVTPolyline2D>>& out) {
  const ptrdiff_t count = last - first;
  if (count < 2) return;
  const ptrdiff_t n = last[-1] == *first ? count - 1 : count;  // distinct vertices
  const auto is_seam = [&](ptrdiff_t i) {
    return std::find(seams.begin(), seams.end(), first[i % n]) != seams.end();
  };
  ptrdiff_t seam = -1;
  for (ptrdiff_t i = 0; i < n && !seams.empty() && seam < 0; ++i) {
    if (is_seam(i)) seam = i;
  }
  if (seam < 0) {
    std::vector<Point2D> ring;
    ring.reserve(static_cast<size_t>(count) + 2);
    if (lead_in) {
      const Vector2f& start = *first;
      const Vector2f& previous = last[-1] == start ? last[-2] : last[-1];
      const Vector2f inside{start.x - 0.1f * (start.x - previous.x),
                            start.y - 0.1f * (start.y - previous.y)};
      ring.push_back(WorldPoint(origin, inside));
      for (const Vector2f* v = first; v != last; ++v) ring.push_back(WorldPoint(origin, *v));
      ring.push_back(WorldPoint(origin, inside));
    } else {
      for (const Vector2f* v = first; v != last; ++v) ring.push_back(WorldPoint(origin, *v));
      if (!(last[-1] == *first)) ring.push_back(WorldPoint(origin, *first));
    }
    out.push_back(KVTPolyline2D::initWithVector(std::move(ring)));
    return;
  }
  // Once round from a seam vertex: each run of vertices that are no seams, with the edges
  // between them, is a line of its own.
  std::vector<Point2D> run;
  const auto flush = [&] {
    if (run.size() >= 2) out.push_back(KVTPolyline2D::initWithVector(std::move(run)));
    run.clear();
  };
  for (ptrdiff_t k = 1; k <= n; ++k) {
    if (is_seam(seam + k)) {
      flush();
    } else {
      run.push_back(WorldPoint(origin, first[(seam + k) % n]));
    }
  }
  flush();
}

}  // namespace

const std::vector<std::shared_ptr<KVTPolyline2D>>& KVTPolygon2D::strokePolylines() const {
  if (stroke_polylines_made_.load(std::memory_order_acquire)) return stroke_polylines_;
  const KVTContourList& contours = contourList();
  std::lock_guard<std::mutex> lock(mutex_);
  if (stroke_polylines_made_.load(std::memory_order_relaxed)) return stroke_polylines_;
  AppendAllStrokeLines(contours, false, stroke_polylines_);
  stroke_polylines_made_.store(true, std::memory_order_release);
  return stroke_polylines_;
}

std::vector<std::shared_ptr<KVTPolyline2D>> KVTPolygon2D::strokePolylinesKeptOrMade() const {
  if (stroke_polylines_made_.load(std::memory_order_acquire)) return stroke_polylines_;
  std::vector<std::shared_ptr<KVTPolyline2D>> made;
  AppendAllStrokeLines(contourList(), false, made);
  return made;
}

const std::vector<std::shared_ptr<KVTPolyline2D>>& KVTPolygon2D::strokePolylinesGL() const {
  if (stroke_polylines_gl_made_.load(std::memory_order_acquire)) return stroke_polylines_gl_;
  const KVTContourList& contours = contourList();
  std::lock_guard<std::mutex> lock(mutex_);
  if (stroke_polylines_gl_made_.load(std::memory_order_relaxed)) return stroke_polylines_gl_;
  AppendAllStrokeLines(contours, true, stroke_polylines_gl_);
  stroke_polylines_gl_made_.store(true, std::memory_order_release);
  return stroke_polylines_gl_;
}

void KVTPolygon2D::AppendAllStrokeLines(const KVTContourList& contours, bool lead_in,
                                        std::vector<std::shared_ptr<KVTPolyline2D>>& out) const {
  for (int32_t c = 0; c < contours.contour_count(); ++c) {
    const auto [first, last] = contours.contour(c).Vertices();
    AppendStrokeLines(first, last, origin_, seam_points_, lead_in, out);
  }
}

namespace {

// Twice the signed area of the triangle a, b, c: positive when c lies to the left of a to b.
// Exact: points relative to an origin differ by less than 2^33, so the products fit 128 bits.
__int128 Turn(const Point2D& a, const Point2D& b, const Point2D& c) {
  return static_cast<__int128>(int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
         static_cast<__int128>(int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
}

// Whether the segment a-b meets the inside of the convex ring (turning left for `turn` 1,
// right for -1). Both are convex, so they share no point inside the ring exactly when a line
// of one of them separates them: the line of an edge of the ring with the segment on its
// outside (or on it), or the segment's own line with the whole ring on one side.
bool SegmentMeetsInside(const Point2D& a, const Point2D& b, std::span<const Point2D> ring,
                        int turn) {
  const size_t size = ring.size();
  for (size_t i = 0; i < size; ++i) {
    const Point2D& p = ring[i];
    const Point2D& q = ring[(i + 1) % size];
    if (p == q) continue;
    const __int128 fa = Turn(p, q, a), fb = Turn(p, q, b);
    if (turn > 0 ? fa <= 0 && fb <= 0 : fa >= 0 && fb >= 0) return false;
  }
  if (a == b) return true;
  bool left = false, right = false;
  for (const Point2D& c : ring) {
    const __int128 t = Turn(a, b, c);
    left = left || t > 0;
    right = right || t < 0;
  }
  return left && right;
}

// A contour's vertices to the nearest world unit, as `ring`.
void RoundedRing(const kvtcore::vector::KVTContour& contour, std::vector<Point2D>& ring) {
  const auto rounded = [](float f) {
    return static_cast<int32_t>(
        std::clamp(std::nearbyint(static_cast<double>(f)),
                   static_cast<double>(std::numeric_limits<int32_t>::min()),
                   static_cast<double>(std::numeric_limits<int32_t>::max())));
  };
  const auto [first, last] = contour.Vertices();
  ring.clear();
  for (const Vector2f* v = first; v != last; ++v) ring.emplace_back(rounded(v->x), rounded(v->y));
}

}  // namespace

void KVTPolygon2D::TapContours::Add(std::span<const Point2D> ring) {
  starts.push_back(static_cast<uint32_t>(vertices.size()));
  vertices.insert(vertices.end(), ring.begin(), ring.end());
}

KVTPolygon2D::TapContours KVTPolygon2D::TapContours::Rounded(const KVTContourList& contours) {
  TapContours rounded;
  std::vector<Point2D> ring;
  for (int32_t c = 0; c < contours.contour_count(); ++c) {
    RoundedRing(contours.contour(c), ring);
    rounded.Add(ring);
  }
  return rounded;
}

template <typename EdgeFn>
bool KVTPolygon2D::TapContours::AnyEdge(EdgeFn&& edge) const {
  for (size_t c = 0; c < starts.size(); ++c) {
    const size_t first = starts[c];
    const size_t last = c + 1 < starts.size() ? starts[c + 1] : vertices.size();
    for (size_t i = first; i < last; ++i) {
      if (edge(vertices[i], vertices[i + 1 < last ? i + 1 : first])) return true;
    }
  }
  return false;
}

bool KVTPolygon2D::TapContours::Contains(int64_t x, int64_t y, int64_t scale) const {
  bool inside = false;
  AnyEdge([&](const Point2D& v, const Point2D& w) {
    const int64_t vy = scale * v.y(), wy = scale * w.y();
    if ((vy > y) == (wy > y)) return false;
    // The edge meets the ray's line at x + along / rise, right of the point when along / rise
    // is positive.
    const int64_t vx = scale * v.x(), wx = scale * w.x();
    const __int128 rise = wy - vy;
    const __int128 along =
        static_cast<__int128>(vx - x) * rise + static_cast<__int128>(y - vy) * (wx - vx);
    if (along != 0 && (along > 0) == (rise > 0)) inside = !inside;
    return false;
  });
  return inside;
}

bool KVTPolygon2D::overlapsRing(std::span<const Point2D> ring) const {
  contourList();
  __int128 twice_area = 0;
  int64_t sum_x = 0, sum_y = 0;
  int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2D &p = ring[i], &q = ring[(i + 1) % ring.size()];
    twice_area += static_cast<__int128>(p.x()) * q.y() - static_cast<__int128>(q.x()) * p.y();
    sum_x += p.x();
    sum_y += p.y();
    min_x = std::min(min_x, p.x());
    max_x = std::max(max_x, p.x());
    min_y = std::min(min_y, p.y());
    max_y = std::max(max_y, p.y());
  }
  if (twice_area == 0) return false;
  const int turn = twice_area > 0 ? 1 : -1;
  // An edge of the polygon through the ring's inside has the polygon's own inside on one side
  // of it, within the ring. With none, the ring's inside is all in the polygon or all out, as
  // its centre is (which, inside a convex ring with area, lies on no such edge). An edge beside
  // the ring's box, or on its side, meets no inside: most are passed over by their ends alone.
  if (tap_contours_.AnyEdge([&](const Point2D& v, const Point2D& w) {
        if ((v.x() <= min_x && w.x() <= min_x) || (v.x() >= max_x && w.x() >= max_x) ||
            (v.y() <= min_y && w.y() <= min_y) || (v.y() >= max_y && w.y() >= max_y)) {
          return false;
        }
        return SegmentMeetsInside(v, w, ring, turn);
      })) {
    return true;
  }
  return tap_contours_.Contains(sum_x, sum_y, static_cast<int64_t>(ring.size()));
}

bool KVTPolygon2D::overlapsContours(const KVTContourList& other) const {
  std::vector<Point2D> ring;
  for (int32_t c = 0; c < other.contour_count(); ++c) {
    RoundedRing(other.contour(c), ring);
    if (overlapsRing(ring)) return true;
  }
  return false;
}
