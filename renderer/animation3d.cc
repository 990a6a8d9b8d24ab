/*
 * Turns the time since an animation's start into a curve value, and reports the end of a finite
 * run once.
 */
#include "renderer/animation3d.h"

#include "renderer/time.h"

#include <cmath>

namespace kvtcore::renderer {

double PlatformCalculateAnimationDuration(double seconds) {
  return seconds;
}

Animation3D::Animation3D() : duration(PlatformCalculateAnimationDuration(0.25)) {}

float Animation3D::Update(const Time* time) {
  const double elapsed = time->CurrentUpTime() - start_time;
  if (elapsed < 0) return 0;
  if (repeat_count != kRepeatInfinite && elapsed >= duration * repeat_count) {
    if (!finished) {
      // Set before the callback, so an Update made from the listener does not notify again.
      finished = true;
      if (listener != nullptr) listener->AnimationDidStop(this, true);
    }
    return (*interpolation)(1);
  }
  // Two cycles are kept to tell odd from even: with duration 2, elapsed 2.5 gives 1.5 when
  // autoreversing and 0.5 otherwise.
  double progress = std::fmod(elapsed, 2 * duration);
  if (progress > duration) {
    progress = autoreverses ? 2 * duration - progress : progress - duration;
  }
  return (*interpolation)(static_cast<float>(progress / duration));
}

}  // namespace kvtcore::renderer
