#pragma once

// The collection kit's motion toolkit: numbered animation curves and their timing functions,
// the kit's own cubic timing functions, view animations run under a numbered curve, the
// conversion of a curve number into view animation option bits, applying or committing layer
// changes without implicit animations, an arc-shaped motion path between two points, and three
// plane-geometry helpers.
//
// Curve numbers: 0 ease-in-ease-out, 1 ease-in, 2 ease-out, 3 linear, 4 ease-in-ease-out,
// 5 ease-out, 6 ease-in (4-6 with the platform's named functions); above 6 no timing function.
// A view animation under a curve runs in a transaction carrying the curve's timing function, and
// its option bits always ask for the linear curve, so the two never fight.
//
// Thread safety: main thread only (they drive views and layers).

#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class Animation;
class Layer;
class MediaTimingFunction;
}  // namespace platform::quartzcore
namespace platform::uikit {
class View;
}  // namespace platform::uikit

class KVTx_WDZAnimationCurve {
 public:
  using TimingFunction = std::shared_ptr<const platform::quartzcore::MediaTimingFunction>;

  // Null for a curve above 6.
  static TimingFunction animationTimingFunctionForCurve(uint64_t curve);
  static TimingFunction vorantEaseInOut();
  static TimingFunction vorantEaseOut();
  static TimingFunction vorantEaseIn();
  static TimingFunction linear();

  // The control points of a cubic curve from `from` to `to` that bows into an arc: a 45-degree
  // move becomes a quarter circle, a vertical one stays straight, a horizontal one dips by at
  // least the sagitta of the minimum arc angle (angles in degrees).
  static std::pair<platform::coregraphics::Point, platform::coregraphics::Point>
  vorantArcFromPoint(platform::coregraphics::Point from, platform::coregraphics::Point to,
                     double min_arc_angle, double max_arc_angle);
  // One cubic segment with the arc's control points for 10 and 90 degrees.
  static std::shared_ptr<platform::coregraphics::Path>
  curvedPathFromPoint(platform::coregraphics::Point from, platform::coregraphics::Point to);
};

class KVTx_WDZAnimation {
 public:
  // Runs the block in a transaction with implicit actions off.
  static void applyPropertiesWithoutAnimation(const std::function<void()>& block);
  // Writes the animation's end state into the layer's model values without animating: a basic
  // animation's to-value, a keyframe animation's last value, each member of a group; additive
  // animations write nothing.
  static void commitAnimation(const platform::quartzcore::Animation& animation,
                              platform::quartzcore::Layer& layer);
};

// View animations under a numbered curve (durations and delays in seconds).
void KVTx_wdz_animateWithDuration(double duration, uint64_t curve,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion = nullptr);
void KVTx_wdz_animateWithDuration(double duration, double delay, uint64_t curve, uint64_t options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion);
// A spring of the damping ratio and initial velocity; the curve's timing function plays no part
// in the spring itself but in any other animation the block makes.
void KVTx_wdz_animateWithDuration(double duration, double delay, uint64_t curve,
                                  double dampingRatio, double initialSpringVelocity,
                                  uint64_t options, const std::function<void()>& animations,
                                  std::function<void(bool)> completion);
// The view transitions of the stand-in view, under the curve.
void KVTx_wdz_transitionWithView(platform::uikit::View& view, double duration, uint64_t curve,
                                 uint64_t options, const std::function<void()>& animations,
                                 std::function<void(bool)> completion);
void KVTx_wdz_transitionFromView(const std::shared_ptr<platform::uikit::View>& fromView,
                                 const std::shared_ptr<platform::uikit::View>& toView,
                                 double duration, uint64_t curve, uint64_t options,
                                 std::function<void(bool)> completion);

// Inside a keyframe animation block: a keyframe whose block runs under the curve's timing
// function when the keyframe's block runs.
void KVTx_wdz_addKeyframeWithRelativeStartTime(double relative_start, double relative_duration,
                                               uint64_t curve, std::function<void()> animations);

// The view animation option bits of a curve number: the number shifted left by 16 bits.
inline uint64_t KVTx_TQFAnimationOptionsFromAnimationCurve(uint64_t curve) {
  return curve << 16;
}

double WDZDistanceFromPointToPoint(platform::coregraphics::Point a,
                                   platform::coregraphics::Point b);
// The radius, rounded up to a whole number, of the smallest circle around `origin` that covers
// the rectangle.
double WDZRadiusToCoverRectFromOrigin(platform::coregraphics::Rect rect,
                                      platform::coregraphics::Point origin);
double WDZHypotenuseFromRect(platform::coregraphics::Rect rect);
