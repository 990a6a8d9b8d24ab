#pragma once

// How an animation moves, apart from what it animates: a delay, a duration, a timing curve (a
// cubic Bezier or a spring) and an optional repetition, as a plain value (VKMMotionTiming, for
// fixed motion descriptions) and as objects (KVTx_VKMAnimationTraits, what the motion
// animator consumes). The repetition travels along but the motion animator plays everything once.
//
// Thread safety: values and objects without locks; the objects belong to the main thread.

#include "platform/coregraphics/geometry.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform::quartzcore {
class MediaTimingFunction;
}  // namespace platform::quartzcore

// type 1: cubic Bezier (control points x1, y1, x2, y2); 2: spring (mass, tension, friction,
// initial velocity); anything else: no curve.
struct VKMMotionCurve {
  uint64_t type = 0;
  std::array<double, 4> data{};
};

// type 1: a number of repetitions; 2: repeat for `amount` seconds; anything else: none.
struct VKMMotionRepetition {
  uint64_t type = 0;
  double amount = 0;
  bool autoreverses = false;
};

struct VKMMotionTiming {
  double delay = 0;
  double duration = 0;
  VKMMotionCurve curve;
  VKMMotionRepetition repetition;
};

VKMMotionCurve VKMMotionCurveMakeBezier(double p1x, double p1y, double p2x, double p2y);
VKMMotionCurve VKMMotionCurveMakeSpring(double mass, double tension, double friction);
VKMMotionCurve VKMMotionCurveMakeSpringWithInitialVelocity(double mass, double tension,
                                                           double friction, double initialVelocity);
// Control points widened from single precision.
VKMMotionCurve
VKMMotionCurveFromTimingFunction(const platform::quartzcore::MediaTimingFunction& timingFunction);
// A Bezier runs backwards ((1 - x2, 1 - y2, 1 - x1, 1 - y1)); other curves come back unchanged.
VKMMotionCurve VKMMotionCurveReversedBezier(VKMMotionCurve curve);

// A timing function with the control points (1 - x2, 1 - y2, 1 - x1, 1 - y1), in single precision.
std::shared_ptr<const platform::quartzcore::MediaTimingFunction>
KVTx_vkm_reversed(const platform::quartzcore::MediaTimingFunction& function);
platform::coregraphics::Point KVTx_vkm_point1(const platform::quartzcore::MediaTimingFunction& f);
platform::coregraphics::Point KVTx_vkm_point2(const platform::quartzcore::MediaTimingFunction& f);

// A timing curve: a timing function (KVTx_VKMTimingFunctionCurve), a spring, or a spring
// generator. Consumers tell them apart by class.
class KVTx_VKMTimingCurve {
 public:
  virtual ~KVTx_VKMTimingCurve() = default;
  virtual std::shared_ptr<KVTx_VKMTimingCurve> copy() const = 0;
};

class KVTx_VKMTimingFunctionCurve : public KVTx_VKMTimingCurve {
 public:
  explicit KVTx_VKMTimingFunctionCurve(
      std::shared_ptr<const platform::quartzcore::MediaTimingFunction> function)
      : function(std::move(function)) {}
  std::shared_ptr<KVTx_VKMTimingCurve> copy() const override;
  std::shared_ptr<const platform::quartzcore::MediaTimingFunction> function;
};

class KVTx_VKMSpringTimingCurve : public KVTx_VKMTimingCurve {
 public:
  static std::shared_ptr<KVTx_VKMSpringTimingCurve>
  initWithMass(double mass, double tension, double friction, double initialVelocity = 0);
  std::shared_ptr<KVTx_VKMTimingCurve> copy() const override;
  double mass = 0, tension = 0, friction = 0, initialVelocity = 0;
};

class KVTx_VKMSpringTimingCurveGenerator : public KVTx_VKMTimingCurve {
 public:
  static std::shared_ptr<KVTx_VKMSpringTimingCurveGenerator>
  initWithDuration(double duration, double dampingRatio, double initialVelocity = 0);
  std::shared_ptr<KVTx_VKMTimingCurve> copy() const override;
  // The mass, stiffness and damping of the spring the view layer makes for a spring animation
  // block of this duration and damping ratio (a fresh view animated once); the generator's
  // initial velocity. When the view layer makes no animation (a duration that is not positive),
  // mass, tension and friction are 0.
  std::shared_ptr<KVTx_VKMSpringTimingCurve> springTimingCurve() const;
  double duration = 0, dampingRatio = 0, initialVelocity = 0;
};

class KVTx_VKMRepetitionTraits {
 public:
  virtual ~KVTx_VKMRepetitionTraits() = default;
  virtual std::shared_ptr<KVTx_VKMRepetitionTraits> copy() const = 0;
  bool autoreverses = false;
};

class KVTx_VKMRepetition : public KVTx_VKMRepetitionTraits {
 public:
  static std::shared_ptr<KVTx_VKMRepetition> initWithNumberOfRepetitions(double count,
                                                                         bool autoreverses = false);
  std::shared_ptr<KVTx_VKMRepetitionTraits> copy() const override;
  double numberOfRepetitions = 0;
};

class KVTx_VKMRepetitionOverTime : public KVTx_VKMRepetitionTraits {
 public:
  static std::shared_ptr<KVTx_VKMRepetitionOverTime> initWithDuration(double duration,
                                                                      bool autoreverses = false);
  std::shared_ptr<KVTx_VKMRepetitionTraits> copy() const override;
  double duration = 0;
};

class KVTx_VKMAnimationTraits {
 public:
  // Curve 0-3: ease in-ease out, ease in, ease out, linear; anything else: no curve.
  static std::shared_ptr<KVTx_VKMTimingCurve> timingCurveForAnimationCurve(int64_t curve);

  static std::shared_ptr<KVTx_VKMAnimationTraits> initWithDuration(double duration);
  static std::shared_ptr<KVTx_VKMAnimationTraits> initWithDuration(double duration,
                                                                   int64_t animationCurve);
  static std::shared_ptr<KVTx_VKMAnimationTraits> initWithDelay(double delay, double duration);
  static std::shared_ptr<KVTx_VKMAnimationTraits> initWithDelay(double delay, double duration,
                                                                int64_t animationCurve);
  static std::shared_ptr<KVTx_VKMAnimationTraits>
  initWithDelay(double delay, double duration, std::shared_ptr<KVTx_VKMTimingCurve> timingCurve,
                std::shared_ptr<KVTx_VKMRepetitionTraits> repetition = nullptr);
  static std::shared_ptr<KVTx_VKMAnimationTraits>
  initWithMotionTiming(const VKMMotionTiming& timing);
  // Delay 0, 0.5 s, a spring of mass 3, tension 1000, friction 500.
  static std::shared_ptr<KVTx_VKMAnimationTraits> systemModalMovement();
  // Copies the curve and the repetition too.
  std::shared_ptr<KVTx_VKMAnimationTraits> copy() const;

  double delay = 0;
  double duration = 0;
  std::shared_ptr<KVTx_VKMTimingCurve> timingCurve;
  std::shared_ptr<KVTx_VKMRepetitionTraits> repetition;
};
