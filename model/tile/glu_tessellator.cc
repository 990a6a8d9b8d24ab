/*
 * Turns polygon loops into one growing list of triangle indices, trying the ring sweep first and
 * using GLU for what the sweep doesn't settle. SetUp must come before AddLoop, which either
 * appends triangles, skips the loop or counts it as given up. On the GLU path, AddLoop fills a
 * coordinate array whose element addresses identify the vertices, and the callbacks turn those
 * addresses back into indices. Points that GLU creates are numbered after the input vertices and
 * collected across loops until the caller copies them out.
 */
#include "model/tile/glu_tessellator.h"

#include "maps/shared/vuvizar/core/int32_conversions.h"
#include "model/geometry/loop_geometry.h"
#include "model/geometry/ring_tessellator.h"

#include <GL/glu.h>

#include <algorithm>
#include <span>

namespace kvtcore::model {

namespace kvt_glu_tessellator {

// GLU declares its callbacks as taking no arguments and calls each with its own signature.
template <typename F>
_GLUfuncptr Callback(F* f) {
  // The cast drops the signature, so the compiler can't check that a callback fits the GLU
  // constant it is registered under. The _DATA constants pass the polygon data as an extra last
  // argument; the others don't.
  return reinterpret_cast<_GLUfuncptr>(f);
}

}  // namespace kvt_glu_tessellator

GLUTessellator::GLUTessellator() : tess_(gluNewTess()) {
  using kvt_glu_tessellator::Callback;
  if (tess_ == nullptr) return;  // out of memory: every loop is then skipped
  gluTessCallback(tess_, GLU_TESS_BEGIN, Callback(&OnBegin));
  gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, Callback(&OnVertex));
  // GLU needs this callback to create a vertex where edges cross; without it, such a loop ends in
  // an error.
  gluTessCallback(tess_, GLU_TESS_COMBINE_DATA, Callback(&OnCombine));
  gluTessCallback(tess_, GLU_TESS_ERROR, Callback(&OnError));
  // Having an edge-flag callback at all makes GLU emit independent triangles only.
  gluTessCallback(tess_, GLU_TESS_EDGE_FLAG, Callback(&OnEdgeFlag));
  // A fixed normal along +z saves GLU from deriving one from the points and keeps the orientation
  // the same for all loops.
  gluTessNormal(tess_, 0, 0, 1);
  // Under the odd rule, an area wound twice is outside: the centre of a five-pointed star drawn in
  // one stroke stays empty.
  gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
}

GLUTessellator::~GLUTessellator() {
  if (tess_ != nullptr) gluDeleteTess(tess_);
}

// Only the pointer is kept, so the array must stay alive and in place through the AddLoop calls
// that follow.
void GLUTessellator::SetUp(const Point2D* vertices, int count) {
  vertices_ = vertices;
  count_ = count;
}

void GLUTessellator::AddLoop(int start, int end) {
  if (tess_ == nullptr || start < 0 || end < 0 || start >= count_ || end > count_ ||
      end - start < 3) {
    return;
  }
  size_t count = static_cast<size_t>(end - start);
  const Point2D* points = vertices_ + start;
  // A loop may repeat its first vertex at the end; that copy is dropped, so a square given as five
  // points continues as four.
  if (points[count - 1] == points[0]) --count;
  // The odd rule of one loop is its inside whether it touches itself or not, and it is the
  // sweep's at any size; only crossings need GLU.
  const std::span<const Point2D> loop(points, count);
  const RingTessellation swept = TessellateRings({&loop, 1}, WindingRule::kOdd, kRingTriangles);
  if (swept.sweep == RingSweep::kSwept) {
    indices_.reserve(indices_.size() + swept.area.triangles.size());
    // The sweep numbers vertices from the loop's own start: in a loop starting at 10, its vertex 2
    // is 12 in the whole array.
    for (uint32_t at : swept.area.triangles) indices_.push_back(start + static_cast<int>(at));
    return;
  }
  if (swept.sweep == RingSweep::kPastWorkBudget) {
    ++past_work_budget_loops_;
    largest_past_work_budget_ = std::max(largest_past_work_budget_, count);
    return;
  }
  std::vector<Point2D> distinct;
  for (uint32_t at : DistinctRing(points, count)) distinct.push_back(points[at]);
  const std::span<const Point2D> ring(distinct);
  PassedGluBound passed;
  // Has to be decided before gluTessBeginPolygon, as the GLU run can't be interrupted afterwards.
  if (JudgeRings({&ring, 1}, &passed) != TessellationBudget::kWithinBudget) {
    ++given_up_loops_;
    if (passed.points > largest_given_up_.points) largest_given_up_ = passed;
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
  // GLU reads x, y and z through the first pointer as three consecutive doubles and hands the
  // second one back to OnVertex.
  for (Vector3d& v : loop_coordinates_) gluTessVertex(tess_, &v.x, &v);
  gluTessEndContour(tess_);
  gluTessEndPolygon(tess_);
  loop_coordinates_.clear();
}

void GLUTessellator::GetSyntheticVertices(Point2D* out) const {
  std::copy(synthetic_vertices_.begin(), synthetic_vertices_.end(), out);
}

// The caller provides room for GetIndicesCount() values; indices from V on refer to the synthetic
// vertices.
void GLUTessellator::GetIndices(int* out) const {
  std::copy(indices_.begin(), indices_.end(), out);
}

void GLUTessellator::OnBegin(unsigned int) {}

void GLUTessellator::OnVertex(void* vertex_data, void* polygon_data) {
  auto* self = static_cast<GLUTessellator*>(polygon_data);
  const auto* v = static_cast<const Vector3d*>(vertex_data);
  const Vector3d* begin = self->loop_coordinates_.data();
  // An address inside the current loop's array is an input vertex, and its offset is its place in
  // the loop. Other addresses are looked up among the synthetic vertices.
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
  // Must be computed before the vertex is appended: with 100 input vertices and two synthetic
  // ones, the next index is 102.
  const int index = self->count_ + static_cast<int>(self->synthetic_vertices_.size());
  self->synthetic_indices_.emplace(block.get(), index);
  // The origin is added before truncating because the order changes the result: origin -10 plus
  // 2.5 is -7.5, which truncates to -7, while truncating 2.5 first would give -8.
  self->synthetic_vertices_.emplace_back(
      vuvizar::internal::TruncateToInt32(coords[0] + self->origin_x_),
      vuvizar::internal::TruncateToInt32(coords[1] + self->origin_y_));
  *out = block.get();
  // Moving the unique_ptr leaves the block where it is, so the address given to GLU and used as
  // the map key stays valid as the vector grows.
  self->synthetic_blocks_.push_back(std::move(block));
}

void GLUTessellator::OnError(unsigned int) {}

void GLUTessellator::OnEdgeFlag(unsigned char) {}

}  // namespace kvtcore::model
