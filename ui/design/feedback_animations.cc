/*
 * Makes the circle path and the animations used for touch feedback, and answers small questions
 * about layers and rectangles. Both kinds of animation hold their last value and stay on the layer
 * until they are removed.
 */
#include "ui/design/feedback_animations.h"

#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/timing_function.h"

#include <numbers>

using platform::coregraphics::Path;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::FillMode;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;

namespace kvt_design {

std::shared_ptr<const Path> OvalPath(Rect square) {
  auto path = Path::create();
  const double r = square.size.width / 2;
  // Written as a negation so that a NaN width, like a negative one, yields an empty path; 0
  // passes.
  if (!(r >= 0)) return path;
  // The radius comes from the width alone and the height only sets the centre: 10 by 20 at the
  // origin gives radius 5 around (5, 10).
  const Point center{square.origin.x + r, square.origin.y + square.size.height / 2};
  path->addArc(nullptr, center, r, 0, 2 * std::numbers::pi, false);
  path->closeSubpath();
  return path;
}

std::shared_ptr<BasicAnimation> KeptOpacityAnimation(double from, double to, double duration) {
  auto animation = BasicAnimation::animationWithKeyPath("opacity");
  animation->setFromValue(LayerValue::number(from));
  animation->setToValue(LayerValue::number(to));
  animation->setDuration(duration);
  animation->setTimingFunction(
      MediaTimingFunction::functionWithName(platform::quartzcore::kMediaTimingFunctionLinear));
  animation->setFillMode(FillMode::kForwards);
  // Needed together with the forward fill: once removed, the animation could no longer hold `to`,
  // and the layer's own opacity would show.
  animation->setRemovedOnCompletion(false);
  return animation;
}

std::shared_ptr<KeyframeAnimation> LinePositionAnimation(Point from, Point to) {
  auto animation = KeyframeAnimation::animationWithKeyPath("position");
  animation->setValues({LayerValue::point(from), LayerValue::point(to)});
  // One key time for each value. No duration is set here, unlike in the opacity animation.
  animation->setKeyTimes({0, 1});
  animation->setFillMode(FillMode::kForwards);
  animation->setRemovedOnCompletion(false);
  return animation;
}

double LayerTimeFromMediaTime(const platform::quartzcore::Layer& layer, double media_time) {
  (void)layer;
  return media_time;
}

double PresentedNumber(platform::quartzcore::Layer& layer, const char* key) {
  const LayerValue value = layer.presentationLayer()->valueForKey(key);
  return value.kind() == LayerValue::Kind::kNumber ? value.toNumber() : 0;
}

}  // namespace kvt_design

namespace kvt_design {

bool RectContainsPoint(const Rect& rect, Point point) {
  // With half-open ranges, rectangles that share an edge never both claim a point, and a rectangle
  // of zero width or height contains none.
  return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width &&
         point.y >= rect.origin.y && point.y < rect.origin.y + rect.size.height;
}

}  // namespace kvt_design
