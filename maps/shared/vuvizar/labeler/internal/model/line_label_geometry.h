#pragma once

// Screen geometry of line labels: a label's world polyline projected to view pixels, the flip
// that keeps its text reading left to right (judged on the ground, as a view of the same bearing
// without tilt shows the line, so that parallel lines read one way), where along the line the
// content fits without crossing a sharp bend, the curvature test, and the ribbon polygon
// placement tests. Pure functions (the two updaters write only the record they are given);
// labeling thread.
//
// Outside data (projected coordinates, seeds, offsets) may be anything: a failed projection, a
// line of fewer than two distinct points, a seed past the line's end or NaN sizes give "no
// bounds" or a status, never a crash; every search ends.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vuvizar::camera {
class ProjectionCallbacks;
}  // namespace vuvizar::camera

namespace vuvizar::labeler {

using Vec3d = KVTx_lumen::math::TVec3<double>;

// A view of a run of points with its length and bounds. CalculateLengthBounds must run before
// Interpolate, length() or the bounds.
template <typename P>
class PolylineSpan {
 public:
  PolylineSpan(const P* points, size_t size) : points_(points), size_(size) {}
  explicit PolylineSpan(const std::vector<P>& points)
      : PolylineSpan(points.data(), points.size()) {}

  void CalculateLengthBounds();
  // The point `fraction` (clamped to [0, 1]) of the way along. `out_angle`: the direction of
  // the segment it lies on, in [0, 2 pi). `out_segment`: that segment, written only when the
  // fraction was within [0, 1]; -1 otherwise set first.
  P Interpolate(float fraction, float* out_angle, int* out_segment) const;

  size_t size() const { return size_; }
  const P& operator[](size_t i) const { return points_[i]; }
  float length() const { return length_; }
  const P& min() const { return min_; }
  const P& max() const { return max_; }

 private:
  const P* points_;
  size_t size_;
  float length_ = 0;
  P min_{};
  P max_{};
};

extern template class PolylineSpan<Vec2f>;
extern template class PolylineSpan<Vec3d>;

// What the screen-bound updaters fill for one line candidate.
struct LineLabelScreenBoundInfo {
  enum Status : int32_t { kNotComputed = 0, kPlacedAtSeed = 1, kDoesNotFit = 2 };

  std::optional<Polygon<Vec2f>> bounds;
  Vec2f top_left{0, 0};
  // Along the screen polyline; set by the op updater, -1 after a run of the seed updater.
  float fraction = 0;
  // Along the world polyline; -1 until the seed updater first places the content.
  float seed_fraction = -1;
  bool too_curvy = false;
  bool flipped = false;
  int32_t status = kNotComputed;
};

using PolylineAnchor = dive_raved_client::PolylineLabelPosition_Anchor;

namespace internal {

// The distances along a screen polyline at which its vertices lie (each segment's length in
// float, summed in double), so that windows of the line are found by search instead of a walk
// from its start: a window costs the log of the line's length plus the points it holds, however
// often a fit slides it along.
class PolylineDistances {
 public:
  explicit PolylineDistances(const PolylineSpan<Vec2f>& span);
  // The sub-line from `start` to `end` (distances along the line): the points in between,
  // led by the start point and closed by the end point where these lie more than a tenth of a
  // pixel inside a segment, else snapped to its vertex. None past the line's end or for fewer
  // than two points.
  std::optional<std::vector<Vec2f>> Subline(float start, float end) const;

 private:
  const PolylineSpan<Vec2f>& span_;
  // Distance of vertex i from the first; as many as the points.
  std::vector<double> at_;
};

std::optional<std::vector<Vec2f>> GetPolylineSubline(const PolylineSpan<Vec2f>& span, float start,
                                                     float end);
// Distance along the line to the first turn of 60 degrees or more, looking at steps of at least
// half `min_step`; 0 when there is none.
float DistanceToFirstSharpBend(const std::vector<Vec2f>& points, float min_step);
bool ShouldFlipLine(const std::vector<Vec2f>& points, double margin);
// Near vertical lines keep the previous decision.
bool ShouldFlipLineWithFlipHysteresis(const std::vector<Vec2f>& points,
                                      std::optional<bool> previous);
std::optional<std::vector<Vec2f>>
FitContentOnPolyline(const LabelerOptions& options, const std::vector<Vec3d>& world,
                     const camera::ProjectionCallbacks& projection, float content_width,
                     const RenderOpInfo& info, float content_height, bool is_icon,
                     LineLabelFlipStrategy strategy, std::optional<bool> previous_flip,
                     float* fraction_out, bool* flipped_out);

}  // namespace internal

// Bearing of (dx, dy) in [0, 2 pi); 0 for the zero vector.
float GetBearingInRadiansAndEastCounterclockConvention(Vec2f d);
bool IsTooCurvyToDrawV1(const std::vector<Vec2f>& points);
bool IsTooCurvyToDrawV2(const std::vector<Vec2f>& points, int look_back);
bool IsTooCurvyToDraw(const LabelerOptions& options, const std::vector<Vec2f>& points,
                      int look_back);

std::optional<std::vector<Vec2f>> ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
    const LabelerOptions& options, const RenderOpInfo& info, const std::vector<Vec3d>& world,
    const camera::ProjectionCallbacks& projection, float needed_length,
    LineLabelFlipStrategy strategy, std::optional<bool> previous_flip, PolylineAnchor* anchor_out,
    bool* flipped_out);

// The ribbon of `thickness` around the points: left side forward, right side back.
Polygon<Vec2f> ComputeBounds(const std::vector<Vec2f>& points, float thickness);
Vec2f ComputeTopLeft(const RenderOpInfo::SeedPoint& seed, Vec2f size, bool flipped);

// Equal within 1e-10, or within a millionth of the larger; NaN equals only NaN, an infinity
// only an infinity.
bool AlmostEqualHelper(float a, float b);

// The two screen-bound updaters of line candidates: from a label op (content fitted along the
// line), and from a candidate-set entry (content placed at the info's seed point).
void UpdateLineLabelScreenBound(const LabelerOptions& options, const std::vector<Vec3d>& world,
                                const camera::ProjectionCallbacks& projection,
                                const RenderOpInfo& info, float width, float height, float offset,
                                bool is_icon, int look_back, LineLabelFlipStrategy strategy,
                                std::optional<bool> previous_flip, LineLabelScreenBoundInfo& out);
void UpdateLineLabelCandidateScreenBound(
    const LabelerOptions& options, const std::vector<Vec3d>& world,
    const camera::ProjectionCallbacks& projection, const RenderOpInfo& info, float width,
    float height, float offset, bool is_icon, int look_back, LineLabelFlipStrategy strategy,
    std::optional<bool> previous_flip, LineLabelScreenBoundInfo& out);

}  // namespace vuvizar::labeler
