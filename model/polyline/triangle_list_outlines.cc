#include "model/polyline/triangle_list_outlines.h"

#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/triangle_list2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/foundation/data.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <deque>
#include <map>

namespace kvtcore::model {
namespace {

// A run of joined edges under construction; points can be added at either end.
class LineSegment : public KVTx_base::ReferenceCounted {
 public:
  LineSegment(const Point2D& from, const Point2D& to) : points_{from, to} {}

  const Point2D& first() const { return points_.front(); }
  const Point2D& last() const { return points_.back(); }
  const std::deque<Point2D>& points() const { return points_; }
  bool merged() const { return merged_; }

  // Joins `other` head to tail: before this run when it ends where this one starts, else
  // after it when it starts where this one ends. False (nothing joined) otherwise.
  bool ExtendBy(LineSegment& other) {
    if (other.last() == first()) {
      points_.insert(points_.begin(), other.points_.begin(), other.points_.end() - 1);
    } else if (other.first() == last()) {
      points_.insert(points_.end(), other.points_.begin() + 1, other.points_.end());
    } else {
      return false;
    }
    other.merged_ = true;
    return true;
  }

 private:
  std::deque<Point2D> points_;
  bool merged_ = false;
};

struct PointLess {
  bool operator()(const Point2D& a, const Point2D& b) const {
    return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
  }
};

class OutlineBuilder {
 public:
  void AddEdge(const Point2D& from, const Point2D& to) {
    KVTx_base::reffed_ptr<LineSegment> segment(new LineSegment(from, to),
                                               KVTx_base::kAdoptReference);
    LineSegment* under_from = Find(from);
    if (under_from != nullptr && segment->ExtendBy(*under_from)) Forget(*under_from);
    LineSegment* under_to = Find(to);
    if (under_to != nullptr && under_to != under_from && segment->ExtendBy(*under_to)) {
      Forget(*under_to);
    }
    // An entry already present for a point stays.
    endpoints_.emplace(segment->first(), segment.get());
    endpoints_.emplace(segment->last(), segment.get());
    segments_.push_back(std::move(segment));
  }

  std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>> Polylines() const {
    if (segments_.empty()) return std::nullopt;
    std::vector<std::shared_ptr<KVTPolyline2D>> polylines;
    for (const KVTx_base::reffed_ptr<LineSegment>& segment : segments_) {
      if (segment->merged()) continue;
      polylines.push_back(KVTPolyline2D::initWithVector(
          std::vector<Point2D>(segment->points().begin(), segment->points().end())));
    }
    return polylines;
  }

 private:
  LineSegment* Find(const Point2D& p) const {
    const auto it = endpoints_.find(p);
    return it == endpoints_.end() ? nullptr : it->second;
  }

  // Drops the endpoint entries that name a segment just merged into another. An entry under
  // one of its points may name another segment (entries are never replaced): that one stays.
  void Forget(const LineSegment& segment) {
    for (const Point2D& p : {segment.first(), segment.last()}) {
      const auto it = endpoints_.find(p);
      if (it != endpoints_.end() && it->second == &segment) endpoints_.erase(it);
    }
  }

  std::map<Point2D, LineSegment*, PointLess> endpoints_;
  // Every segment made, in order; the merged ones live on inside the one they joined.
  std::vector<KVTx_base::reffed_ptr<LineSegment>> segments_;
};

}  // namespace

std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
TriangleList2DToPolylines(const TriangleList2D& triangles,
                          const platform::foundation::Data& flags) {
  const std::vector<Triangle2D>& list = triangles.triangles();
  if (flags.length() != list.size()) return std::nullopt;
  OutlineBuilder builder;
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t f = flags.bytes()[i];
    const Triangle2D& t = list[i];
    const Point2D a = t.VertexAtIndex(0), b = t.VertexAtIndex(1), c = t.VertexAtIndex(2);
    if (f & 1) builder.AddEdge(a, b);
    if (f & 2) builder.AddEdge(b, c);
    if (f & 4) builder.AddEdge(c, a);
  }
  return builder.Polylines();
}

std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
IndexedTriangleList2DToPolylines(const IndexedTriangleList2D& triangles,
                                 const std::vector<uint16_t>& edges) {
  const std::vector<Point2D>& vertices = triangles.vertices();
  OutlineBuilder builder;
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    if (edges[i] >= vertices.size() || edges[i + 1] >= vertices.size()) continue;
    builder.AddEdge(vertices[edges[i]], vertices[edges[i + 1]]);
  }
  return builder.Polylines();
}

vector::KVTContourList IndexedTriangleList2DToContourList(const IndexedTriangleList2D& triangles,
                                                          const std::vector<uint16_t>& indices) {
  const std::vector<Point2D>& vertices = triangles.vertices();
  std::vector<math::Vector2f> points;
  points.reserve(indices.size());
  for (uint16_t i : indices) {
    if (i < vertices.size()) {
      points.push_back({static_cast<float>(vertices[i].x()), static_cast<float>(vertices[i].y())});
    }
  }
  return vector::KVTContourList({0}, std::move(points));
}

}  // namespace kvtcore::model
