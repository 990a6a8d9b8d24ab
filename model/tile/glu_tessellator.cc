#include "model/tile/glu_tessellator.h"

#include "maps/shared/vuvizar/core/int32_conversions.h"
#include "model/tile/loop_geometry.h"
#include "model/tile/simple_loop_triangulator.h"

#include <GL/glu.h>

#include <algorithm>

namespace kvtcore::model {

namespace kvt_glu_tessellator {

// GLU declares its callbacks as taking no arguments and calls each with its own signature.
template <typename F>
_GLUfuncptr Callback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

// What a loop may cost, as multiples of its vertex count n, checked before GLU runs
// (kit/hostile_input_test.cc holds the worst shapes to them):
// - the simplicity sweep: O(n log n), always run;
// - a simple loop: GLU while its sweep work is within kSweepWorkPerVertex * n +
//   kSweepWorkSlack, else the O(n log n) monotone triangulator, so no simple loop loses its fill;
// - a loop that touches or crosses itself goes to GLU only if its crossing scan finds at most
//   kCrossingsPerLoop crossings within kScanWorkPerVertex * n + kScanWorkSlack edge
//   comparisons and its sweep work is in budget; otherwise it is given up.
//
// GLU splits edges at each crossing and walks what it split again at the next: its work grows
// with the crossings times the loop's size or worse (8,000 spikes across one long edge took
// seconds, and 4,000 crossings spread over a double zigzag as long). A loop that crosses itself
// a few times is a slightly broken polygon; one that crosses itself more is not a shape to fill.
constexpr size_t kCrossingsPerLoop = 64;
// Edge comparisons of the crossing scan per vertex.
constexpr size_t kScanWorkPerVertex = 1024;
constexpr size_t kScanWorkSlack = size_t{1} << 20;
// GLU's sweep looks up each vertex among the edges the sweep line crosses there, one by one;
// their sum over the vertices is what placing a loop costs it.
constexpr size_t kSweepWorkPerVertex = 64;
constexpr size_t kSweepWorkSlack = size_t{1} << 16;

// Each segment's ends strictly on both sides of the other's line.
bool CrossProperly(const Point2D& a, const Point2D& b, const Point2D& c, const Point2D& d) {
  const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
  const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
  return o1 * o2 < 0 && o3 * o4 < 0;
}

}  // namespace kvt_glu_tessellator

bool GLUTessellator::CrossingsWithinBudget(const Point2D* points, size_t count, size_t budget,
                                           size_t work_budget) {
  using kvt_glu_tessellator::CrossProperly;
  if (count < 4) return true;
  struct Edge {
    int32_t min_x, max_x, min_y, max_y;
    size_t from;
  };
  std::vector<Edge> edges(count);
  for (size_t i = 0; i < count; ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[(i + 1) % count];
    edges[i] = {std::min(a.x(), b.x()), std::max(a.x(), b.x()), std::min(a.y(), b.y()),
                std::max(a.y(), b.y()), i};
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& l, const Edge& r) { return l.min_x < r.min_x; });
  // Sweep in x: each edge is compared with the earlier edges whose x range still reaches it.
  std::vector<const Edge*> active;
  size_t crossings = 0, work = 0;
  for (const Edge& edge : edges) {
    size_t kept = 0;
    for (const Edge* other : active) {
      if (other->max_x < edge.min_x) continue;
      active[kept++] = other;
      if (++work > work_budget) return false;
      if (other->max_y < edge.min_y || edge.max_y < other->min_y) continue;
      const size_t i = edge.from, j = other->from;
      if (CrossProperly(points[i], points[(i + 1) % count], points[j], points[(j + 1) % count]) &&
          ++crossings > budget) {
        return false;
      }
    }
    active.resize(kept);
    active.push_back(&edge);
  }
  return true;
}

size_t GLUTessellator::SweepWork(const Point2D* points, size_t count) {
  std::vector<int32_t> starts(count), ends(count);
  for (size_t i = 0; i < count; ++i) {
    const Point2D& a = points[i];
    const Point2D& b = points[(i + 1) % count];
    starts[i] = std::min(a.x(), b.x());
    ends[i] = std::max(a.x(), b.x());
  }
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  // Edges the line x = v.x crosses or ends on: begun left of it, less those ended left of it.
  size_t work = 0;
  for (size_t i = 0; i < count; ++i) {
    const int32_t x = points[i].x();
    work +=
        static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), x) - starts.begin()) -
        static_cast<size_t>(std::lower_bound(ends.begin(), ends.end(), x) - ends.begin());
  }
  return work;
}

GLUTessellator::GLUTessellator() : tess_(gluNewTess()) {
  using kvt_glu_tessellator::Callback;
  if (tess_ == nullptr) return;  // out of memory: every loop is then skipped
  gluTessCallback(tess_, GLU_TESS_BEGIN, Callback(&OnBegin));
  gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, Callback(&OnVertex));
  gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, Callback(&OnCombine));
  gluTessCallback(tess_, GLU_TESS_ERROR, Callback(&OnError));
  // Having an edge-flag callback at all makes GLU emit independent triangles only.
  gluTessCallback(tess_, GLU_TESS_EDGE_FLAG, Callback(&OnEdgeFlag));
  gluTessNormal(tess_, 0, 0, 1);
  gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
}

GLUTessellator::~GLUTessellator() {
  if (tess_ != nullptr) gluDeleteTess(tess_);
}

void GLUTessellator::SetUp(const Point2D* vertices, int count) {
  vertices_ = vertices;
  count_ = count;
}

void GLUTessellator::AddLoop(int start, int end) {
  if (tess_ == nullptr || start < 0 || end < 0 || start >= count_ || end > count_ ||
      end - start < 3) {
    return;
  }
  using namespace kvt_glu_tessellator;
  size_t count = static_cast<size_t>(end - start);
  const Point2D* points = vertices_ + start;
  if (points[count - 1] == points[0]) --count;
  const bool sweep_in_budget =
      SweepWork(points, count) <= kSweepWorkPerVertex * count + kSweepWorkSlack;
  const std::vector<uint32_t> ring = DistinctRing(points, count);
  if (IsSimpleLoop(points, ring)) {
    if (!sweep_in_budget) {
      std::vector<uint32_t> triangles;
      TriangulateSimpleLoop(points, ring, &triangles);
      indices_.reserve(indices_.size() + triangles.size());
      for (uint32_t at : triangles) indices_.push_back(start + static_cast<int>(at));
      return;
    }
  } else if (!sweep_in_budget ||
             !CrossingsWithinBudget(points, count, kCrossingsPerLoop,
                                    kScanWorkPerVertex * count + kScanWorkSlack)) {
    ++given_up_loops_;
    return;
  }
  loop_start_ = start;
  loop_end_ = end;
  origin_x_ = points[0].x();
  origin_y_ = points[0].y();
  for (size_t i = 1; i < count; ++i) {
    origin_x_ = std::min<double>(origin_x_, points[i].x());
    origin_y_ = std::min<double>(origin_y_, points[i].y());
  }
  loop_coordinates_.clear();
  loop_coordinates_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    loop_coordinates_.push_back({points[i].x() - origin_x_, points[i].y() - origin_y_, 0.0});
  }

  // The array is complete before GLU sees it: its addresses stay put for the whole polygon.
  gluTessBeginPolygon(tess_, this);
  gluTessBeginContour(tess_);
  for (Vector3d& v : loop_coordinates_) gluTessVertex(tess_, &v.x, &v);
  gluTessEndContour(tess_);
  gluTessEndPolygon(tess_);
  loop_coordinates_.clear();
}

void GLUTessellator::GetSyntheticVertices(Point2D* out) const {
  std::copy(synthetic_vertices_.begin(), synthetic_vertices_.end(), out);
}

void GLUTessellator::GetIndices(int* out) const {
  std::copy(indices_.begin(), indices_.end(), out);
}

void GLUTessellator::OnBegin(unsigned int) {}

void GLUTessellator::OnVertex(void* vertex_data, void* polygon_data) {
  auto* self = static_cast<GLUTessellator*>(polygon_data);
  const auto* v = static_cast<const Vector3d*>(vertex_data);
  const Vector3d* begin = self->loop_coordinates_.data();
  if (v >= begin && v < begin + self->loop_coordinates_.size()) {
    self->indices_.push_back(self->loop_start_ + static_cast<int>(v - begin));
    return;
  }
  const auto found = self->synthetic_indices_.find(v);
  if (found != self->synthetic_indices_.end()) self->indices_.push_back(found->second);
}

void GLUTessellator::OnCombine(double coords[3], void* [4], float[4], void** out,
                               void* polygon_data) {
  auto* self = static_cast<GLUTessellator*>(polygon_data);
  auto block = std::make_unique<Vector3d>(Vector3d{coords[0], coords[1], coords[2]});
  const int index = self->count_ + static_cast<int>(self->synthetic_vertices_.size());
  self->synthetic_indices_.emplace(block.get(), index);
  self->synthetic_vertices_.emplace_back(
      vuvizar::internal::TruncateToInt32(coords[0] + self->origin_x_),
      vuvizar::internal::TruncateToInt32(coords[1] + self->origin_y_));
  *out = block.get();
  self->synthetic_blocks_.push_back(std::move(block));
}

void GLUTessellator::OnError(unsigned int) {}

void GLUTessellator::OnEdgeFlag(unsigned char) {}

}  // namespace kvtcore::model
