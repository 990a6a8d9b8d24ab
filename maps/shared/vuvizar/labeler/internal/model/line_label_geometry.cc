/*
 * Turns a label's world line into screen geometry: the stretch of line the label covers, whether
 * it reads against the line's direction, and the polygon around it. There are two ways in.
 * UpdateLineLabelScreenBound projects the line, turns it to the reading direction and slides a
 * window along it until no sharp bend is left inside, while UpdateLineLabelCandidateScreenBound
 * cuts the stretch at a given seed and does not search. Both share the flip choice, the subline
 * cutter, the curviness test and ComputeBounds. A PolylineSpan has to run CalculateLengthBounds
 * before its length, bounds or Interpolate are used.
 */
#include "maps/shared/vuvizar/labeler/internal/model/line_label_geometry.h"

#include "maps/shared/vuvizar/core/projection_callbacks.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vuvizar::labeler {
namespace {

// Screen vectors: component-wise, each product rounded on its own.
Vec2f operator+(Vec2f a, Vec2f b) {
  return Vec2f(a.x + b.x, a.y + b.y);
}
Vec2f operator-(Vec2f a, Vec2f b) {
  return Vec2f(a.x - b.x, a.y - b.y);
}
Vec2f operator*(Vec2f a, float s) {
  return Vec2f(a.x * s, a.y * s);
}

// In pixels: a cut closer than this to a vertex counts as having reached it.
constexpr float kSublineTolerance = 0.1f;
// In radians; it shifts both ends of the flip window the same way, so the window keeps its width
// of half a turn.
constexpr float kFlipMargin = 0.025f;
// In radians, about 15 degrees to either side of the vertical.
constexpr double kFlipHysteresisBand = 0.261799;
// In radians, about 35 degrees.
constexpr double kCurvatureLimit = 0.61086524;
// Below this squared length a segment or a step between world vertices counts as no step.
constexpr double kTiny = 2.220446049250313e-16;  // 2^-52
constexpr double kPi = std::numbers::pi;

// The length itself, not its square.
float Length2(Vec2f d) {
  return std::sqrt(d.x * d.x + d.y * d.y);
}

// This one is squared. Coordinates are narrowed to float before the subtraction, so 16777217 and
// 16777216 measure as no distance apart.
float DistanceSqr3(const Vec3d& a, const Vec3d& b) {
  const float dx = static_cast<float>(a.x) - static_cast<float>(b.x);
  const float dy = static_cast<float>(a.y) - static_cast<float>(b.y);
  const float dz = static_cast<float>(a.z) - static_cast<float>(b.z);
  return dx * dx + dy * dy + dz * dz;
}

float ScreenLength(const std::vector<Vec2f>& points) {
  PolylineSpan<Vec2f> span(points);
  span.CalculateLengthBounds();
  return span.length();
}

// The smaller angle between two bearings of one turn. For 0.1 and 6.2 the difference is 6.1, more
// than pi, so the result is 2 * pi - 6.1, about 0.18.
double Turn(double a, double b) {
  double t = std::fabs(a - b);
  if (t > kPi) t = 2 * kPi - t;
  return t;
}

// How far from a line's first end the view's right and up are taken onto the ground, pixels.
constexpr float kGroundAxisStep = 16;

// The screen line's ends as a view of the same bearing without tilt shows them: the first end
// at the origin, the other at its step along the ground's screen-right and screen-up axes (the
// ground under a step right and a step up from the first end). A tilted view leans parallel
// lines toward their vanishing point, those left of it one way and those right of it the
// other, so that the names of parallel streets running into the view would read some up and
// some down the screen; on the ground the lines share one direction. Without tilt the two are
// one direction. None where a point misses the ground (at or above the horizon): the screen
// line decides then.
std::optional<std::vector<Vec2f>> UntiltedEnds(const std::vector<Vec2f>& points,
                                               const camera::ProjectionCallbacks& projection) {
  using Vec2d = KVTx_lumen::math::TVec2<double>;
  if (points.size() < 2) return std::nullopt;
  auto ground = [&](Vec2f p) -> std::optional<Vec2d> {
    const std::optional<camera::ProjectionCallbacks::Vec2i> g =
        projection.RouteVoMercatorPixelFromViewPixel(p);
    if (!g) return std::nullopt;
    // Widened to double, so the differences and dot products below are not computed in the ground
    // pixel's own type.
    return Vec2d(g->x, g->y);
  };
  const Vec2f first = points.front();
  const Vec2f last = points.back();
  // A projection may hand back NaN: no pixel to look the ground up under.
  if (!std::isfinite(first.x) || !std::isfinite(first.y) || !std::isfinite(last.x) ||
      !std::isfinite(last.y)) {
    return std::nullopt;
  }
  const std::optional<Vec2d> a = ground(first);
  const std::optional<Vec2d> b = ground(last);
  const std::optional<Vec2d> right = ground(Vec2f(first.x + kGroundAxisStep, first.y));
  // Screen y grows downward, so a step up subtracts.
  const std::optional<Vec2d> up = ground(Vec2f(first.x, first.y - kGroundAxisStep));
  if (!a || !b || !right || !up) return std::nullopt;
  auto dot = [](Vec2d p, Vec2d q) { return p.x * q.x + p.y * q.y; };
  const Vec2d r(right->x - a->x, right->y - a->y);
  const double rr = dot(r, r);
  // Written as a negated comparison so that NaN is turned away along with a step too short to give
  // a direction.
  if (!(rr > kTiny)) return std::nullopt;
  // Up on the ground, square to right: a step up the screen of a tilted view also runs right
  // or left where it is off the view's middle.
  const Vec2d step_up(up->x - a->x, up->y - a->y);
  // Takes out of the up step the part that runs along r. With r = (4, 0) and step_up = (1, 3),
  // along is 4 / 16 = 0.25 and u becomes (0, 3).
  const double along = dot(step_up, r) / rr;
  const Vec2d u(step_up.x - r.x * along, step_up.y - r.y * along);
  const double uu = dot(u, u);
  if (!(uu > kTiny)) return std::nullopt;
  const Vec2d d(b->x - a->x, b->y - a->y);
  // Measures the line along the two axes, with up negated to match screen y. With r = (4, 0), u =
  // (0, 3) and d = (8, 6) the end is (8, -6).
  const Vec2f end(static_cast<float>(dot(d, r) / std::sqrt(rr)),
                  static_cast<float>(-dot(d, u) / std::sqrt(uu)));
  if (!std::isfinite(end.x) || !std::isfinite(end.y)) return std::nullopt;
  // Two points are enough, because the flip tests look only at the first and last one.
  return std::vector<Vec2f>{Vec2f(0, 0), end};
}

// A label that may not flip never does, whatever the previous choice. Otherwise the untilted ends
// decide, or the screen points where those can't be had. The previous choice counts only for
// strategy 1 with the bias option on.
bool FlipChoice(const LabelerOptions& options, const RenderOpInfo& info,
                const std::vector<Vec2f>& screen, const camera::ProjectionCallbacks& projection,
                LineLabelFlipStrategy strategy, std::optional<bool> previous) {
  if (!info.CanFlip()) return false;
  const std::optional<std::vector<Vec2f>> untilted = UntiltedEnds(screen, projection);
  const std::vector<Vec2f>& points = untilted ? *untilted : screen;
  if (static_cast<int32_t>(strategy) == 1 && options.enable_line_label_flip_bias_update()) {
    return internal::ShouldFlipLineWithFlipHysteresis(points, previous);
  }
  return internal::ShouldFlipLine(points, kFlipMargin);
}

bool FlipWindow(float b) {
  return kPi / 2 - kFlipMargin < b && b < 3 * kPi / 2 - kFlipMargin;
}

// The centre of the bounding box, which need not lie on the line.
Vec3d WorldCenter(const std::vector<Vec3d>& world) {
  PolylineSpan<Vec3d> span(world);
  span.CalculateLengthBounds();
  return Vec3d((span.min().x + span.max().x) / 2, (span.min().y + span.max().y) / 2,
               (span.min().z + span.max().z) / 2);
}

}  // namespace

// Fills the length and the bounds in one pass; an empty span gets zeros for all of them. The
// length is summed in double and narrowed once at the end, so that many short segments lose less
// to rounding.
template <typename P>
void PolylineSpan<P>::CalculateLengthBounds() {
  length_ = 0;
  min_ = P{};
  max_ = P{};
  if (size_ == 0) return;
  // Starting from the first point and not from zero keeps the origin out of the box.
  min_ = max_ = points_[0];
  double sum = 0;
  for (size_t i = 0; i < size_; ++i) {
    const P& p = points_[i];
    min_.x = std::min(min_.x, p.x);
    min_.y = std::min(min_.y, p.y);
    max_.x = std::max(max_.x, p.x);
    max_.y = std::max(max_.y, p.y);
    if constexpr (std::is_same_v<P, Vec3d>) {
      min_.z = std::min(min_.z, p.z);
      max_.z = std::max(max_.z, p.z);
      if (i > 0) sum += std::sqrt(static_cast<double>(DistanceSqr3(points_[i - 1], p)));
    } else {
      if (i > 0) sum += Length2(p - points_[i - 1]);
    }
  }
  length_ = static_cast<float>(sum);
}

// Finds the point at a fraction of the stored length, and on request the angle and index of its
// segment. For (0, 0), (10, 0), (10, 10) and 0.75 the distance is 15: the first segment uses up
// 10, and the remaining 5 gives (10, 5) in segment 1. A fraction outside 0 to 1 is clamped for the
// point, but the segment is then reported as -1.
template <typename P>
P PolylineSpan<P>::Interpolate(float fraction, float* out_angle, int* out_segment) const {
  if (out_angle != nullptr) *out_angle = 0;
  if (out_segment != nullptr) *out_segment = -1;
  if (size_ == 0) return P{};
  if (size_ == 1) return points_[0];
  const bool in_range = fraction >= 0 && fraction <= 1;
  float d = std::clamp(fraction, 0.0f, 1.0f) * length_;
  // The last segment and last point stand if rounding leaves a little distance over after the
  // loop.
  size_t segment = size_ - 2;
  P result = points_[size_ - 1];
  for (size_t i = 0; i + 1 < size_; ++i) {
    float l;
    if constexpr (std::is_same_v<P, Vec3d>) {
      l = static_cast<float>(
          std::sqrt(static_cast<double>(DistanceSqr3(points_[i], points_[i + 1]))));
    } else {
      l = Length2(points_[i + 1] - points_[i]);
    }
    // The second test passes over segments of no length, where the division would be 0 / 0.
    if (l >= d && l >= kTiny) {
      const float t = d / l;
      if constexpr (std::is_same_v<P, Vec3d>) {
        result = points_[i] + (points_[i + 1] - points_[i]) * static_cast<double>(t);
      } else {
        result = points_[i] + (points_[i + 1] - points_[i]) * t;
      }
      segment = i;
      break;
    }
    d -= l;
  }
  if (in_range && out_segment != nullptr) *out_segment = static_cast<int>(segment);
  if (out_angle != nullptr) {
    const P dir = points_[segment + 1] - points_[segment];
    float dx = static_cast<float>(dir.x);
    float dy = static_cast<float>(dir.y);
    float len = Length2(Vec2f(dx, dy));
    if constexpr (std::is_same_v<P, Vec3d>) {
      const float dz = static_cast<float>(dir.z);
      len = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    float angle = std::acos(std::clamp(dx / len, -1.0f, 1.0f));
    // acos covers only half a turn, so a negative y takes the angle from the other half.
    if (dy / len < 0) angle = static_cast<float>(2 * kPi) - angle;
    *out_angle = angle;
  }
  return result;
}

// The member bodies are in this .cc, so other translation units can link only against the point
// types instantiated here.
template class PolylineSpan<Vec2f>;
template class PolylineSpan<Vec3d>;

// atan2's negative half is raised by a full turn, so (0, -1) gives 3 * pi / 2. The zero vector
// counts as bearing 0.
float GetBearingInRadiansAndEastCounterclockConvention(Vec2f d) {
  if (d.x == 0 && d.y == 0) return 0;
  float b = std::atan2(d.y, d.x);
  if (b < 0) b += static_cast<float>(2 * kPi);
  return b;
}

namespace internal {

// Stores the distance of each vertex from the start. The values never decrease, which the binary
// search in Subline relies on.
PolylineDistances::PolylineDistances(const PolylineSpan<Vec2f>& span) : span_(span) {
  at_.reserve(span.size());
  double d = 0;
  for (size_t i = 0; i < span.size(); ++i) {
    if (i > 0) d += Length2(span[i] - span[i - 1]);
    at_.push_back(d);
  }
}

// Cuts out the stretch between two distances and keeps the vertices inside it. For (0, 0), (10,
// 0), (10, 10) a cut from 5 to 15 gives (5, 0), (10, 0), (10, 5). There is no result when fewer
// than two points remain.
std::optional<std::vector<Vec2f>> PolylineDistances::Subline(float start, float end) const {
  const size_t n = span_.size();
  if (n < 2) return std::nullopt;
  // The start lies in the first segment i whose far end is no more than the tolerance short of
  // it; remainders are measured back from that far end (negative inside the segment).
  const auto first_reaching = [&](size_t from, double distance) {
    return static_cast<size_t>(
        std::partition_point(at_.begin() + static_cast<std::ptrdiff_t>(from) + 1, at_.end(),
                             [&](double v) { return distance - v > kSublineTolerance; }) -
        at_.begin() - 1);
  };
  const size_t i = first_reaching(0, start);
  // The start lies beyond the line's end by more than the tolerance.
  if (i + 1 >= n) return std::nullopt;
  // The point `remainder` back from the segment's far end, in float as the walk computes it.
  const auto point_in = [&](size_t segment, double remainder) {
    const float l = Length2(span_[segment + 1] - span_[segment]);
    return span_[segment] +
           (span_[segment + 1] - span_[segment]) * (static_cast<float>(remainder) / l + 1);
  };
  std::vector<Vec2f> out;
  const double start_remainder = start - at_[i + 1];
  // A start within the tolerance of the far vertex adds no point of its own; the vertex opens the
  // result, which avoids a tiny first segment.
  if (start_remainder < -kSublineTolerance) out.push_back(point_in(i, start_remainder));
  const size_t j = first_reaching(i, end);
  // An end beyond the line is not extended: the result stops at the last vertex and is shorter
  // than asked for.
  if (j + 1 >= n) {
    out.insert(out.end(), &span_[i + 1], &span_[0] + n);
  } else {
    // When both ends lie in one segment this range is empty and the result is just the two cut
    // points.
    out.insert(out.end(), &span_[i + 1], &span_[j + 1]);
    const double end_remainder = end - at_[j + 1];
    if (end_remainder < kSublineTolerance) out.push_back(point_in(j, end_remainder));
  }
  if (out.size() < 2) return std::nullopt;
  return out;
}

std::optional<std::vector<Vec2f>> GetPolylineSubline(const PolylineSpan<Vec2f>& span, float start,
                                                     float end) {
  return PolylineDistances(span).Subline(start, end);
}

// Returns the distance to the first vertex where the line turns by 60 degrees or more, or 0 when
// there is none, which is why callers test for <= 0. For (0, 0), (10, 0), (10, 10) it returns 10.
float DistanceToFirstSharpBend(const std::vector<Vec2f>& points, float min_step) {
  const size_t n = points.size();
  if (n < 3) return 0;
  const float half = 0.5f * min_step;
  Vec2f r = points[1] - points[0];
  float distance = Length2(r);
  float accumulated = 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    const Vec2f s = points[i + 1] - points[i];
    const float l = Length2(s);
    // Steps adding up to less than half of min_step are passed over, with r left at the direction
    // before them, so small jitter is not taken for a bend. The last segment is always compared.
    if (i + 2 < n) {
      accumulated += l;
      if (accumulated < half) {
        distance += l;
        continue;
      }
    }
    accumulated = 0;
    // The dot product is |r| * |s| * cos(turn), and cos(60 degrees) is 0.5.
    if (r.x * s.x + r.y * s.y <= 0.5f * Length2(r) * l) return distance;
    r = s;
    distance += l;
  }
  return 0;
}

// Only the bearing from first to last point counts. With screen y pointing down, a line straight
// down has bearing pi / 2 and flips, while one straight up has 3 * pi / 2 and does not, so
// vertical labels read upward.
bool ShouldFlipLine(const std::vector<Vec2f>& points, double margin) {
  if (points.size() < 2) return false;
  const float b = GetBearingInRadiansAndEastCounterclockConvention(points.back() - points.front());
  return kPi / 2 - margin < b && b < 3 * kPi / 2 - margin;
}

// Near the vertical the previous choice is kept, so a label does not turn back and forth as the
// view moves. A bearing of 1.7 is 0.13 from pi / 2 and keeps it; 2.0 is 0.43 away and is decided
// afresh, as a flip.
bool ShouldFlipLineWithFlipHysteresis(const std::vector<Vec2f>& points,
                                      std::optional<bool> previous) {
  if (!previous) return ShouldFlipLine(points, kFlipMargin);
  if (points.size() < 2) return false;
  const float b = GetBearingInRadiansAndEastCounterclockConvention(points.back() - points.front());
  if (std::fabs(kPi / 2 - b) <= kFlipHysteresisBand ||
      std::fabs(3 * kPi / 2 - b) <= kFlipHysteresisBand) {
    return *previous;
  }
  return FlipWindow(b);
}

// Places a window of width w by the anchor, then moves it first towards the line's start and, if
// that fails, towards its end, until it holds no sharp bend. The result already runs in reading
// direction. The fraction is written only on success, but the flip can be written even when
// nothing fits.
std::optional<std::vector<Vec2f>>
FitContentOnPolyline(const LabelerOptions& options, const std::vector<Vec3d>& world,
                     const camera::ProjectionCallbacks& projection, float w,
                     const RenderOpInfo& info, float h, bool /*is_icon*/,
                     LineLabelFlipStrategy strategy, std::optional<bool> previous_flip,
                     float* fraction_out, bool* flipped_out) {
  PolylineAnchor anchor{};
  const std::optional<std::vector<Vec2f>> screen =
      ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
          options, info, world, projection, w, strategy, previous_flip, &anchor, flipped_out);
  if (!screen) return std::nullopt;
  PolylineSpan<Vec2f> span(*screen);
  span.CalculateLengthBounds();
  const float total = span.length();
  if (!(total > 0)) return std::nullopt;
  const float o = static_cast<float>(info.GetLinePosition().anchor_offset() * 0.125);
  float start;
  float reference;
  // The anchor is the one after flipping. With total 100, w 30 and o 5, the window starts at 65
  // for anchor 3, at 35 for anchor 1, which ignores the offset, and at 5 otherwise.
  if (anchor == 3) {
    start = total - w - o;
    reference = total;
  } else if (anchor == 1) {
    start = 0.5f * total - 0.5f * w;
    reference = 0.5f * total;
  } else {
    start = o;
    reference = 0;
  }
  const float end = start + w;
  // Every step of the search slides the same window along the same line.
  const PolylineDistances distances(span);
  std::optional<std::vector<Vec2f>> sub = distances.Subline(start, end);
  if (!sub) return std::nullopt;
  const float bend = DistanceToFirstSharpBend(*sub, h);
  float shift = 0;
  bool accepted = bend <= 0;
  // Each step moves the window past at least one vertex, so a search never needs more steps
  // than the line has points; the cap also ends searches whose steps vanish in float rounding.
  const size_t max_steps = screen->size() + 2;
  if (!accepted) {
    // Puts the window's end one pixel before the bend. With start 35, w 30 and a bend at 10 the
    // bend lies at 45; back is 21 and the window becomes 14 to 44.
    float back = w - bend + 1;
    for (size_t step = 0; step < max_steps && start - back >= 0; ++step) {
      sub = distances.Subline(start - back, end - back);
      if (!sub) return std::nullopt;
      const float b = DistanceToFirstSharpBend(*sub, h);
      if (b <= 0) {
        shift = -back;
        accepted = true;
        break;
      }
      back += w - b + 1;
    }
  }
  if (!accepted) {
    // Starts again from the first window's bend, not from where the backward search ended, and
    // puts the window's start one pixel past it.
    float forward = bend + 1;
    for (size_t step = 0; step < max_steps && end + forward <= total; ++step) {
      sub = distances.Subline(start + forward, end + forward);
      if (!sub) return std::nullopt;
      const float b = DistanceToFirstSharpBend(*sub, h);
      if (b <= 0) {
        shift = forward;
        accepted = true;
        break;
      }
      forward += b + 1;
    }
  }
  if (!accepted) return std::nullopt;
  // The fraction is rounded to steps of 1 / p, with p the power of two at or above the length, so
  // a step is at most one pixel. With total 100, reference 50 and shift -21, p is 128 and the
  // fraction 37 / 128.
  const float p = std::ldexp(1.0f, static_cast<int>(std::ceil(std::log2(total))));
  const float fraction = std::round(p * (reference + shift) / total) / p;
  if (fraction_out != nullptr) *fraction_out = std::clamp(fraction, 0.0f, 1.0f);
  return sub;
}

}  // namespace internal

// Compares neighbouring segments only, so a line that bends a little at many vertices passes
// however far it turns in all.
bool IsTooCurvyToDrawV1(const std::vector<Vec2f>& points) {
  if (points.size() < 3) return false;
  float previous = GetBearingInRadiansAndEastCounterclockConvention(points[1] - points[0]);
  for (size_t k = 1; k + 1 < points.size(); ++k) {
    const float b = GetBearingInRadiansAndEastCounterclockConvention(points[k + 1] - points[k]);
    if (Turn(previous, b) > kCurvatureLimit) return true;
    previous = b;
  }
  return false;
}

// Compares each segment with the chord from an earlier vertex to its start, which also catches
// bends spread over several short segments. With look_back 10 and segments of length 6, three are
// needed, as 3 * 36 = 108 reaches 100; from vertex 4 the chord starts at vertex 1.
bool IsTooCurvyToDrawV2(const std::vector<Vec2f>& points, int look_back) {
  const size_t n = points.size();
  if (n < 3) return false;
  // squared[m]: the sum of the squared lengths of the segments before vertex m. The look-back
  // from vertex i reaches back to the nearest vertex k >= 1 whose segments up to i hold at
  // least look_back^2 of squared length (vertex 0 when none does); as i moves on, k never moves
  // back, so one pass finds every k.
  std::vector<double> squared(n);
  for (size_t m = 1; m < n; ++m) {
    const Vec2f d = points[m - 1] - points[m];
    squared[m] = squared[m - 1] + (d.x * d.x + d.y * d.y);
  }
  const uint32_t lb = static_cast<uint32_t>(look_back);
  const float limit = static_cast<float>(lb * lb);
  size_t reach = 1;
  for (size_t i = 1; i + 1 < n; ++i) {
    const float b = GetBearingInRadiansAndEastCounterclockConvention(points[i + 1] - points[i]);
    size_t k = 0;
    if (i >= 2 && squared[i] - squared[1] >= limit) {
      while (reach + 1 <= i - 1 && squared[i] - squared[reach + 1] >= limit) ++reach;
      k = reach;
    }
    const float c = GetBearingInRadiansAndEastCounterclockConvention(points[i] - points[k]);
    if (Turn(b, c) > kCurvatureLimit) return true;
  }
  return false;
}

bool IsTooCurvyToDraw(const LabelerOptions& options, const std::vector<Vec2f>& points,
                      int look_back) {
  return options.use_curviness_test_v2() ? IsTooCurvyToDrawV2(points, look_back)
                                         : IsTooCurvyToDrawV1(points);
}

// Projects the line, turns it to reading direction and lengthens it if allowed. One vertex that
// can't be projected gives up the whole line.
std::optional<std::vector<Vec2f>> ProjectAndMaybeExtendPolylineFromWorldToScreenSpace(
    const LabelerOptions& options, const RenderOpInfo& info, const std::vector<Vec3d>& world,
    const camera::ProjectionCallbacks& projection, float needed_length,
    LineLabelFlipStrategy strategy, std::optional<bool> previous_flip, PolylineAnchor* anchor_out,
    bool* flipped_out) {
  std::vector<Vec2f> screen;
  screen.reserve(world.size());
  const Vec3d* last = nullptr;
  for (const Vec3d& p : world) {
    // Compared with the last vertex kept, not the one just before, so a run of tiny steps is kept
    // once it adds up.
    if (last != nullptr) {
      const Vec3d d = p - *last;
      if (d.x * d.x + d.y * d.y + d.z * d.z < kTiny) continue;
    }
    const std::optional<Vec2f> v = projection.ViewPixelFromWorldPoint(p);
    if (!v) return std::nullopt;
    screen.push_back(*v);
    last = &p;
  }
  if (screen.size() < 2) return std::nullopt;
  const dive_raved_client::PolylineLabelPosition& position = info.GetLinePosition();
  PolylineAnchor anchor = position.anchor();
  const bool flipped = FlipChoice(options, info, screen, projection, strategy, previous_flip);
  if (flipped) {
    std::reverse(screen.begin(), screen.end());
    // Reversing swaps the line's ends, so the two end anchors swap as well; the others stay.
    if (anchor == 2) {
      anchor = static_cast<PolylineAnchor>(3);
    } else if (anchor == 3) {
      anchor = static_cast<PolylineAnchor>(2);
    }
  }
  // Both outputs are written before the length is checked, so they can be set although no line is
  // returned.
  if (anchor_out != nullptr) *anchor_out = anchor;
  if (flipped_out != nullptr) *flipped_out = flipped;
  float needed = needed_length;
  if (anchor != 1) needed += static_cast<float>(position.anchor_offset() * 0.125);
  const float length = ScreenLength(screen);
  if (needed > length) {
    if (!options.extend_short_lines()) return std::nullopt;
    const Vec2f tail = screen.back() - screen[screen.size() - 2];
    const float tail_length = Length2(tail);
    if (!(tail_length > 0)) return std::nullopt;
    // Extends along the last segment. With length 50, 60 needed and a last segment of (0, -20),
    // the new point lies (0, -10) further on. After a flip this is the original line's first end.
    screen.push_back(screen.back() + tail * ((needed - length) / tail_length));
  }
  return screen;
}

// Goes along one side and back along the other, half the thickness from the line. For (0, 0), (10,
// 0) and thickness 4 the corners are (0, 2), (10, 2), (10, -2), (0, -2). An inner vertex uses the
// normal of the segment that leads to it.
Polygon<Vec2f> ComputeBounds(const std::vector<Vec2f>& points, float thickness) {
  const size_t n = points.size();
  std::vector<Vec2f> v(2 * n, Vec2f(0, 0));
  if (n >= 2) {
    for (size_t k = 0; k + 1 < n; ++k) {
      const Vec2f d = points[k + 1] - points[k];
      const float l = Length2(d);
      const Vec2f o = Vec2f(-d.y, d.x) * (thickness / (2 * l));
      if (k == 0) {
        v[0] = points[0] + o;
        v[2 * n - 1] = points[0] - o;
      }
      v[k + 1] = points[k + 1] + o;
      v[2 * n - 2 - k] = points[k + 1] - o;
    }
  }
  return Polygon<Vec2f>(std::move(v));
}

// The result is relative to the seed. For size (40, 10), anchor 3 gives (-40, -5) unflipped and
// (0, -5) flipped, since flipping swaps the side on which the label extends.
Vec2f ComputeTopLeft(const RenderOpInfo::SeedPoint& seed, Vec2f size, bool flipped) {
  float x = 0;
  if (seed.anchor == 3) {
    x = flipped ? 0 : -size.x;
  } else if (seed.anchor == 2) {
    x = flipped ? -size.x : 0;
  } else if (seed.anchor == 1) {
    x = -0.5f * size.x;
  }
  return Vec2f(x, -0.5f * size.y);
}

bool AlmostEqualHelper(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return std::isinf(a) && std::isinf(b);
  const double diff = std::fabs(a - b);
  // The absolute limit serves values near zero, where the relative one shrinks to almost nothing.
  return diff <= 1e-10 || diff <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// Fills the output for a label that may slide along its line. A curvy result still gets bounds
// here, with too_curvy set, so callers have to look at both.
void UpdateLineLabelScreenBound(const LabelerOptions& options, const std::vector<Vec3d>& world,
                                const camera::ProjectionCallbacks& projection,
                                const RenderOpInfo& info, float width, float height, float offset,
                                bool is_icon, int look_back, LineLabelFlipStrategy strategy,
                                std::optional<bool> previous_flip, LineLabelScreenBoundInfo& out) {
  if (options.line_label_scale_mode() == 1 && !world.empty()) {
    const float s = projection.GetPerspectiveScale(WorldCenter(world));
    width *= s;
    height *= s;
    offset *= s;
  }
  std::optional<std::vector<Vec2f>> sub =
      internal::FitContentOnPolyline(options, world, projection, width, info, height, is_icon,
                                     strategy, previous_flip, &out.fraction, &out.flipped);
  // Only the bounds are cleared; too_curvy keeps its earlier value and means nothing while there
  // are no bounds.
  if (!sub || sub->size() < 2) {
    out.bounds.reset();
    return;
  }
  if (offset != 0) {
    PolylineSpan<Vec2f> span(*sub);
    span.CalculateLengthBounds();
    const float m_total = span.length();
    const float m = 0.5f * m_total;
    Vec2f u;
    if (m < 1) {
      u = (*sub)[1] - (*sub)[0];
    } else if (m > m_total - 1) {
      u = sub->back() - (*sub)[sub->size() - 2];
    } else {
      // The direction is taken from one pixel before the middle to one pixel after it, which
      // smooths over a vertex lying there.
      u = span.Interpolate((m + 1) / m_total, nullptr, nullptr) -
          span.Interpolate((m - 1) / m_total, nullptr, nullptr);
    }
    const float ul = Length2(u);
    if (ul > 0) {
      // The sign follows the flip, because the points have been reversed by then: the label stays
      // on the same side of the line as stored, whichever way it reads.
      const Vec2f shift = Vec2f(u.y, -u.x) * ((out.flipped ? offset : -offset) / ul);
      for (Vec2f& p : *sub) p = p + shift;
    }
  }
  out.too_curvy = IsTooCurvyToDraw(options, *sub, look_back);
  out.bounds = ComputeBounds(*sub, height);
}

// Places the label at its seed or not at all. The early returns leave the bounds empty, and most
// of them leave the status as the caller passed it in.
void UpdateLineLabelCandidateScreenBound(
    const LabelerOptions& options, const std::vector<Vec3d>& world,
    const camera::ProjectionCallbacks& projection, const RenderOpInfo& info, float width,
    float height, float /*offset*/, bool /*is_icon*/, int look_back, LineLabelFlipStrategy strategy,
    std::optional<bool> previous_flip, LineLabelScreenBoundInfo& out) {
  out.bounds.reset();
  out.fraction = -1;
  const auto* seed = std::get_if<RenderOpInfo::SeedPoint>(&info.position());
  // The size is tested before 2 is subtracted from it, as the unsigned difference would wrap for a
  // shorter line.
  if (seed == nullptr || seed->anchor == 0 || world.size() < 2 || seed->segment_index < 0 ||
      static_cast<size_t>(seed->segment_index) > world.size() - 2) {
    return;
  }
  if (options.line_label_scale_mode() == 1) {
    const float s = projection.GetPerspectiveScale(seed->world_position);
    width *= s;
    height *= s;
  }
  std::vector<Vec2f> screen;
  screen.reserve(world.size());
  for (const Vec3d& p : world) {
    // No vertex is dropped here, unlike in the sliding path, because segment_index has to name the
    // same segment in screen as in world.
    const std::optional<Vec2f> v = projection.ViewPixelFromWorldPoint(p);
    if (!v) return;
    screen.push_back(*v);
  }
  PolylineSpan<Vec2f> span(screen);
  span.CalculateLengthBounds();
  const float total = span.length();
  const std::optional<Vec2f> seed_screen = projection.ViewPixelFromWorldPoint(seed->world_position);
  if (!seed_screen) return;
  const size_t i = static_cast<size_t>(seed->segment_index);
  float d = 0;
  for (size_t k = 0; k < i; ++k) {
    const Vec2f s = screen[k + 1] - screen[k];
    d = static_cast<float>(static_cast<double>(d) +
                           std::sqrt(static_cast<double>(s.x * s.x + s.y * s.y)));
  }
  const Vec2f a = screen[i];
  const Vec2f b = screen[i + 1];
  const Vec2f ab = b - a;
  const float ab2 = ab.x * ab.x + ab.y * ab.y;
  // Drops the projected seed square onto its segment. With a = (10, 0), b = (10, 10) and the seed
  // at (10, 5), t is 0.5, and after a first segment of length 10, d becomes 15.
  const float t =
      ab2 == 0 ? 0 : ((seed_screen->x - a.x) * ab.x + (seed_screen->y - a.y) * ab.y) / ab2;
  d = static_cast<float>(static_cast<double>(d) + t * std::sqrt(static_cast<double>(ab2)));
  float start;
  float end;
  // With d 15 and width 10 the label covers 5 to 15 for anchor 3, 15 to 25 for anchor 2 and 10 to
  // 20 otherwise; on a line of length 20 the second does not fit.
  if (seed->anchor == 3) {
    start = d - width;
    end = d;
  } else if (seed->anchor == 2) {
    start = d;
    end = d + width;
  } else {
    // Seeds are made centred; any other anchor is placed centred too.
    start = d - 0.5f * width;
    end = d + 0.5f * width;
  }
  // The negated form also sends NaN to the does-not-fit result.
  if (!(start >= 0) || !(end <= total)) {
    out.status = LineLabelScreenBoundInfo::kDoesNotFit;
    return;
  }
  const std::optional<std::vector<Vec2f>> sub = internal::GetPolylineSubline(span, start, end);
  if (!sub) return;
  // Judged on the covered stretch alone, which may run another way than the whole line. The points
  // themselves are not reversed.
  out.flipped = FlipChoice(options, info, *sub, projection, strategy, previous_flip);
  out.too_curvy = IsTooCurvyToDraw(options, *sub, look_back);
  if (out.too_curvy) return;
  PolylineSpan<Vec3d> world_span(world);
  world_span.CalculateLengthBounds();
  // A share of the world length, so it does not depend on the projection.
  out.seed_fraction = seed->distance_along / world_span.length();
  out.bounds = ComputeBounds(*sub, height);
  out.top_left = ComputeTopLeft(*seed, Vec2f(width, height), out.flipped);
  out.status = LineLabelScreenBoundInfo::kPlacedAtSeed;
}

}  // namespace vuvizar::labeler
