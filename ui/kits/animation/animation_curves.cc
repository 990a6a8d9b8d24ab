/*
 * Maps curve numbers to timing functions and runs view animations, transitions and keyframes
 * inside a transaction that carries the chosen function. The animation and transition calls go
 * straight through one wrapper, which sets the function before their block runs and commits after
 * it; the keyframe call defers that wrapper until its own block runs. Separately, layer values can
 * be written with implicit actions off, which is how an animation's end state is committed. The
 * arc and distance helpers are plain geometry, and nothing here keeps state between calls.
 */
#include "ui/kits/animation/animation_curves.h"

#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::quartzcore::Animation;
using platform::quartzcore::MediaTimingFunction;
using platform::quartzcore::Transaction;

namespace {

// Shorter vectors count as the zero vector.
constexpr double kUnitCutoff = 1.1920928955078125e-07;  // 2^-23
constexpr double kDegreesPerRadian = 57.29577951308232;
// 4(sqrt(2) - 1)/3, the control distance of a quarter circle of radius 1, held in single
// precision.
constexpr double kKappa = 0.5522847771644592;

// Sets both bits of the curve field, 16 and 17. Because the calls below OR it in, a caller's curve
// value of 0 to 3 in that field ends up as 3: 2 << 16 becomes 3 << 16.
constexpr uint64_t kLinearCurveOptions = 3ULL << 16;

Point Add(Point a, Point b) {
  return {a.x + b.x, a.y + b.y};
}
Point Sub(Point a, Point b) {
  return {a.x - b.x, a.y - b.y};
}
Point Scale(Point a, double k) {
  return {a.x * k, a.y * k};
}
double Length(Point v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}
// The zero result lets the arc code scale a direction that does not exist: a vertical move has its
// apex on the midpoint, and the zero vector keeps it there instead of producing NaN.
Point Unit(Point v) {
  const double length = Length(v);
  if (length < kUnitCutoff) return {0, 0};
  return {v.x / length, v.y / length};
}
double Radians(double degrees) {
  return degrees / kDegreesPerRadian;
}

KVTx_WDZAnimationCurve::TimingFunction Named(const char* name) {
  return MediaTimingFunction::functionWithName(name);
}

KVTx_WDZAnimationCurve::TimingFunction FromSinglePrecision(float x1, float y1, float x2, float y2) {
  return MediaTimingFunction::functionWithControlPoints(x1, y1, x2, y2);
}

// The block must be callable, since an empty std::function throws when called. It runs before this
// function returns, which is why callers may capture their arguments by reference.
void WrapWithTimingFunctionForCurve(uint64_t curve, const std::function<void()>& block) {
  Transaction::begin();
  // A curve above 6 gives null and leaves the timing function alone, so the block runs under
  // whatever its surroundings set.
  if (auto function = KVTx_WDZAnimationCurve::animationTimingFunctionForCurve(curve)) {
    Transaction::setAnimationTimingFunction(std::move(function));
  }
  block();
  Transaction::commit();
}

}  // namespace

KVTx_WDZAnimationCurve::TimingFunction
KVTx_WDZAnimationCurve::animationTimingFunctionForCurve(uint64_t curve) {
  using namespace platform::quartzcore;
  // 4 to 6 repeat the first three in another order: 4 pairs with 0, 5 with 2 and 6 with 1.
  switch (curve) {
  case 0:
  case 4:
    return Named(kMediaTimingFunctionEaseInEaseOut);
  case 1:
  case 6:
    return Named(kMediaTimingFunctionEaseIn);
  case 2:
  case 5:
    return Named(kMediaTimingFunctionEaseOut);
  case 3:
    return Named(kMediaTimingFunctionLinear);
  default:
    return nullptr;
  }
}

KVTx_WDZAnimationCurve::TimingFunction KVTx_WDZAnimationCurve::vorantEaseInOut() {
  return FromSinglePrecision(0.4f, 0, 0.2f, 1);
}
KVTx_WDZAnimationCurve::TimingFunction KVTx_WDZAnimationCurve::vorantEaseOut() {
  return FromSinglePrecision(0, 0, 0.2f, 1);
}
KVTx_WDZAnimationCurve::TimingFunction KVTx_WDZAnimationCurve::vorantEaseIn() {
  return FromSinglePrecision(0.4f, 0, 1, 1);
}
KVTx_WDZAnimationCurve::TimingFunction KVTx_WDZAnimationCurve::linear() {
  return Named(platform::quartzcore::kMediaTimingFunctionLinear);
}

std::pair<Point, Point>
KVTx_WDZAnimationCurve::vorantArcFromPoint(Point a, Point b, double min_angle, double max_angle) {
  // With equal points the distance is 0 and the divisions below would yield NaN.
  if (a.x == b.x && a.y == b.y) return {a, b};
  const double distance = Length(Sub(b, a));
  const double h = distance / 2;
  const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
  const double dx = std::fabs(b.x - a.x);
  const double dy = std::fabs(b.y - a.y);

  // P lies on the horizontal through a (or the vertical through b) as far from a as from b.
  double theta;
  Point p;
  // Choosing the longer axis keeps cos(theta) at about 0.707 or more, so the division stays well
  // away from zero. From (0, 0) to (100, 50), theta is 26.57 degrees, h is 55.9 and p lands at
  // (62.5, 0).
  if (dx > dy) {
    theta = std::acos(dx / distance);
    p = a.y == b.y ? mid : Add(a, Scale(Unit({b.x - a.x, 0}), h / std::cos(theta)));
  } else {
    theta = std::acos(dy / distance);
    p = a.y == b.y ? mid : Add(b, Scale(Unit({0, a.y - b.y}), h / std::cos(theta)));
  }

  // Twice theta is the central angle of the arc whose end tangents meet at p. Clamping it caps the
  // distance of the apex from the chord; at 90 degrees the cap is h itself.
  const double alpha = std::min(std::max(2 * theta * kDegreesPerRadian, min_angle), max_angle);
  const double allowed_height = h * std::tan(Radians(alpha) / 2);
  const Point v = Sub(p, mid);
  const double g = std::min(Length(v), allowed_height);

  // The least bulge: the sagitta of an arc whose half central angle is the minimum angle.
  double least = 0;
  if (min_angle > 0) {
    const double t = std::tan(Radians(min_angle));
    least = std::fabs(t) < kUnitCutoff ? DBL_MAX : std::sqrt(h * h + (h / t) * (h / t)) - h / t;
  }
  // Mostly vertical moves take no least bulge.
  const double bulge = dy > dx ? std::max(g, 0.0) : std::max(least, g);
  // y grows downwards: a horizontal move dips below its chord.
  const Point apex = a.y == b.y ? Point{mid.x, mid.y + bulge} : Add(mid, Scale(Unit(v), bulge));

  const double s = Length(Sub(apex, mid));
  const double beta = std::atan(s / h) * kDegreesPerRadian;
  // The end tangents meet at the apex, so beta is half the arc's central angle and h / cos(90 -
  // beta), which equals h / sin(beta), is its radius. The quarter-circle factor is scaled by the
  // arc's share of 90 degrees. For (0, 0) to (100, 100), beta is 45, the radius 100 and k 55.23.
  // On a vertical move s, beta and k are 0, so the control points fall on the ends.
  const double k = (2 * beta / 90) * kKappa * h / std::cos(Radians(90 - beta));
  return {Add(a, Scale(Unit(Sub(apex, a)), k)), Add(b, Scale(Unit(Sub(apex, b)), k))};
}

std::shared_ptr<platform::coregraphics::Path> KVTx_WDZAnimationCurve::curvedPathFromPoint(Point a,
                                                                                          Point b) {
  const auto [c1, c2] = vorantArcFromPoint(a, b, 10, 90);
  auto path = platform::coregraphics::Path::create();
  path->moveToPoint(nullptr, a);
  path->addCurveToPoint(nullptr, c1, c2, b);
  return path;
}

void KVTx_WDZAnimation::applyPropertiesWithoutAnimation(const std::function<void()>& block) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  if (block) block();
  Transaction::commit();
}

namespace {

// Recurses through groups in order, so when two members share a key path the later one decides the
// value.
void CommitToModel(const Animation& animation, platform::quartzcore::Layer& layer) {
  using Kind = Animation::Kind;
  using namespace platform::quartzcore;
  switch (animation.kind()) {
  case Kind::kBasic: {
    const auto& basic = static_cast<const BasicAnimation&>(animation);
    // An additive to-value is an offset; writing it would replace the model value with the offset,
    // such as an opacity of 0.1 on a layer at 1.
    if (basic.isAdditive()) return;
    layer.setValueForKey(basic.keyPath(), basic.toValue().value_or(LayerValue()));
    return;
  }
  case Kind::kKeyframe: {
    const auto& keyframe = static_cast<const KeyframeAnimation&>(animation);
    if (keyframe.isAdditive() || keyframe.values().empty()) return;
    layer.setValueForKey(keyframe.keyPath(), keyframe.values().back());
    return;
  }
  case Kind::kGroup:
    for (const auto& member : static_cast<const AnimationGroup&>(animation).animations()) {
      if (member != nullptr) CommitToModel(*member, layer);
    }
    return;
  case Kind::kProperty:
    return;
  }
}

}  // namespace

void KVTx_WDZAnimation::commitAnimation(const Animation& animation,
                                        platform::quartzcore::Layer& layer) {
  // The view switch suppresses view animations and the transaction switch the layer's implicit
  // actions. Both enclose the whole walk, so a group's members are written in one transaction.
  platform::uikit::View::performWithoutAnimation(
      [&] { applyPropertiesWithoutAnimation([&] { CommitToModel(animation, layer); }); });
}

void KVTx_wdz_animateWithDuration(double duration, uint64_t curve,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion) {
  WrapWithTimingFunctionForCurve(curve, [&] {
    // This form hands over no option bits, so the linear bits of the other forms are absent here.
    // Moving the completion out works because the lambda runs once.
    platform::uikit::View::animateWithDuration(duration, animations, std::move(completion));
  });
}

void KVTx_wdz_animateWithDuration(double duration, double delay, uint64_t curve, uint64_t options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion) {
  WrapWithTimingFunctionForCurve(curve, [&] {
    platform::uikit::View::animateWithDuration(duration, delay,
                                               static_cast<uint32_t>(options | kLinearCurveOptions),
                                               animations, std::move(completion));
  });
}

void KVTx_wdz_animateWithDuration(double duration, double delay, uint64_t curve,
                                  double dampingRatio, double initialSpringVelocity,
                                  uint64_t options, const std::function<void()>& animations,
                                  std::function<void(bool)> completion) {
  WrapWithTimingFunctionForCurve(curve, [&] {
    platform::uikit::View::animateWithDuration(duration, delay, dampingRatio, initialSpringVelocity,
                                               static_cast<uint32_t>(options | kLinearCurveOptions),
                                               animations, std::move(completion));
  });
}

void KVTx_wdz_transitionWithView(platform::uikit::View& view, double duration, uint64_t curve,
                                 uint64_t options, const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
  WrapWithTimingFunctionForCurve(curve, [&] {
    platform::uikit::View::transitionWithView(view, duration,
                                              static_cast<uint32_t>(options | kLinearCurveOptions),
                                              animations, std::move(completion));
  });
}

void KVTx_wdz_transitionFromView(const std::shared_ptr<platform::uikit::View>& fromView,
                                 const std::shared_ptr<platform::uikit::View>& toView,
                                 double duration, uint64_t curve, uint64_t options,
                                 std::function<void(bool)> completion) {
  WrapWithTimingFunctionForCurve(curve, [&] {
    platform::uikit::View::transitionFromView(fromView, toView, duration,
                                              static_cast<uint32_t>(options | kLinearCurveOptions),
                                              std::move(completion));
  });
}

void KVTx_wdz_addKeyframeWithRelativeStartTime(double relative_start, double relative_duration,
                                               uint64_t curve, std::function<void()> animations) {
  // The closure owns its curve and block because it may run after this call has returned. The
  // transaction opens inside it, so the curve applies when the keyframe's changes are made.
  platform::uikit::View::addKeyframeWithRelativeStartTime(
      relative_start, relative_duration, [curve, animations = std::move(animations)] {
        WrapWithTimingFunctionForCurve(curve, animations);
      });
}

double WDZDistanceFromPointToPoint(Point a, Point b) {
  return Length(Sub(a, b));
}

double WDZRadiusToCoverRectFromOrigin(Rect rect, Point origin) {
  const double min_x = rect.origin.x, min_y = rect.origin.y;
  const double max_x = min_x + rect.size.width, max_y = min_y + rect.size.height;
  const Point corners[] = {{min_x, min_y}, {max_x, min_y}, {min_x, max_y}, {max_x, max_y}};
  double radius = 0;
  // The farthest point of a rectangle is one of its corners. For a 3 by 4 rectangle at (0, 0) and
  // origin (1, 1) that is (3, 4), at sqrt(13) or about 3.61, returned as 4.
  for (const Point& corner : corners) {
    radius = std::max(radius, WDZDistanceFromPointToPoint(origin, corner));
  }
  return std::ceil(radius);
}

double WDZHypotenuseFromRect(Rect rect) {
  return std::sqrt(rect.size.width * rect.size.width + rect.size.height * rect.size.height);
}
