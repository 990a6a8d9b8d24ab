#pragma once

// kvtcore::renderer::Animation3D: turns the renderer clock into the current value of an
// animation. Its owner sets the members directly (start time from the renderer clock,
// duration, repeat count, autoreverse, curve, listener) and asks Update for the value every
// frame: the elapsed time becomes a linear progress within the current cycle (running
// backwards in odd cycles when autoreversing), which the curve then maps to the value. Before
// the start the value is 0; after the last cycle of a finite animation it is the curve at 1,
// and the listener hears of the end once.
//
// Thread safety: an animation belongs to the entity or behaviour that owns it and is updated
// on the rendering thread.

#include "renderer/interpolation.h"

#include <limits>
#include <memory>

namespace kvtcore::renderer {

class Animation3D;
class Time;

// The duration of an animation of `seconds` on this platform: `seconds` unchanged.
double PlatformCalculateAnimationDuration(double seconds);

class Animation3DListener {
 public:
  virtual ~Animation3DListener() = default;
  // Called once, from Update, when a finite animation reaches its end (`finished` is true).
  virtual void AnimationDidStop(Animation3D* animation, bool finished) = 0;
};

class Animation3D {
 public:
  static constexpr float kRepeatInfinite = std::numeric_limits<float>::max();

  Animation3D();
  virtual ~Animation3D() = default;

  // The value at the clock's current time.
  virtual float Update(const Time* time);

  double duration;  // seconds of one cycle
  double start_time = -1;
  float repeat_count = 1;  // kRepeatInfinite repeats for ever
  bool autoreverses = false;
  std::unique_ptr<Interpolation> interpolation = std::make_unique<LinearInterpolation>();
  bool finished = false;
  Animation3DListener* listener = nullptr;  // not owned
};

}  // namespace kvtcore::renderer
