#pragma once

// Small pieces shared by the ink and ripple touch feedback: circles, the opacity animations they
// fade with, and the line that a touch point travels along towards the centre.
//
// Thread safety: main thread only, like the layers they are made for.

#include "platform/coregraphics/geometry.h"

#include <memory>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class BasicAnimation;
class KeyframeAnimation;
class Layer;
class MediaTimingFunction;
}  // namespace platform::quartzcore

namespace kvt_design {

// The circle inscribed in `square` (a full turn from the rightmost point, closed).
std::shared_ptr<const platform::coregraphics::Path> OvalPath(platform::coregraphics::Rect square);

// A linear opacity animation from `from` to `to` that fills forwards and stays on the layer.
std::shared_ptr<platform::quartzcore::BasicAnimation> KeptOpacityAnimation(double from, double to,
                                                                           double duration);

// A "position" keyframe animation along the line from `from` to `to` (key times 0 and 1).
std::shared_ptr<platform::quartzcore::KeyframeAnimation>
LinePositionAnimation(platform::coregraphics::Point from, platform::coregraphics::Point to);

// A media time (seconds of the host clock) on `layer`'s time line. Layers here share the host
// clock, so the two agree; callers keep the conversion to say which clock a time belongs to.
double LayerTimeFromMediaTime(const platform::quartzcore::Layer& layer, double media_time);

// The presented number under `key` (0 when nothing is presented there).
double PresentedNumber(platform::quartzcore::Layer& layer, const char* key);

}  // namespace kvt_design

namespace kvt_design {

// Whether `point` lies in `rect` (the origin edges in, the far edges out).
bool RectContainsPoint(const platform::coregraphics::Rect& rect,
                       platform::coregraphics::Point point);

}  // namespace kvt_design
