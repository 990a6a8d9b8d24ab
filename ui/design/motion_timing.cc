/*
 * Builds motion descriptions and converts them from the plain tagged value to the object form. The
 * value makers write a type tag and a four-number array, and initWithMotionTiming reads both to
 * choose the curve and repetition classes. The shorter traits factories all end in the
 * four-argument initWithDelay, the one place where a traits object is filled in. Copies go back
 * through the factories or a constructor, so a field these don't take is lost on copy. Nothing
 * here checks ranges: negative durations or zero masses are stored as given.
 */
#include "ui/design/motion_timing.h"

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/uikit/view.h"

using platform::coregraphics::Point;
using platform::quartzcore::MediaTimingFunction;

VKMMotionCurve VKMMotionCurveMakeBezier(double p1x, double p1y, double p2x, double p2y) {
  return {1, {p1x, p1y, p2x, p2y}};
}

VKMMotionCurve VKMMotionCurveMakeSpring(double mass, double tension, double friction) {
  // The fourth slot holds the initial velocity for a spring, so 0 means starting from rest.
  return {2, {mass, tension, friction, 0}};
}

VKMMotionCurve VKMMotionCurveMakeSpringWithInitialVelocity(double mass, double tension,
                                                           double friction, double velocity) {
  return {2, {mass, tension, friction, velocity}};
}

VKMMotionCurve VKMMotionCurveFromTimingFunction(const MediaTimingFunction& function) {
  const Point p1 = KVTx_vkm_point1(function), p2 = KVTx_vkm_point2(function);
  // The casts drop the points to float before they are stored as double, so 0.42 comes back as
  // about 0.41999999. An exact comparison with a curve made by VKMMotionCurveMakeBezier(0.42, ...)
  // therefore fails.
  return {1,
          {static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p2.x),
           static_cast<float>(p2.y)}};
}

VKMMotionCurve VKMMotionCurveReversedBezier(VKMMotionCurve curve) {
  if (curve.type != 1) return curve;
  const auto d = curve.data;
  // Turning the curve half a turn about (0.5, 0.5) also swaps the two control points, hence d[2]
  // and d[3] come first. Ease in (0.42, 0, 1, 1) becomes (0, 0, 0.58, 1), which is ease out.
  // Reversing twice gives the first curve again, apart from rounding.
  curve.data = {1 - d[2], 1 - d[3], 1 - d[0], 1 - d[1]};
  return curve;
}

std::shared_ptr<const MediaTimingFunction> KVTx_vkm_reversed(const MediaTimingFunction& function) {
  const Point p1 = KVTx_vkm_point1(function), p2 = KVTx_vkm_point2(function);
  const float x1 = static_cast<float>(p1.x), y1 = static_cast<float>(p1.y);
  const float x2 = static_cast<float>(p2.x), y2 = static_cast<float>(p2.y);
  return MediaTimingFunction::functionWithControlPoints(1.0f - x2, 1.0f - y2, 1.0f - x1, 1.0f - y1);
}

Point KVTx_vkm_point1(const MediaTimingFunction& f) {
  Point p;
  // Indexes 1 and 2 are the movable control points; 0 and 3 are the fixed ends (0, 0) and (1, 1)
  // of a timing function.
  f.getControlPoint(1, &p.x, &p.y);
  return p;
}

Point KVTx_vkm_point2(const MediaTimingFunction& f) {
  Point p;
  f.getControlPoint(2, &p.x, &p.y);
  return p;
}

std::shared_ptr<KVTx_VKMTimingCurve> KVTx_VKMTimingFunctionCurve::copy() const {
  // The new curve shares the same function object; it is held as const, so neither curve can
  // change it through this pointer.
  return std::make_shared<KVTx_VKMTimingFunctionCurve>(function);
}

std::shared_ptr<KVTx_VKMSpringTimingCurve>
KVTx_VKMSpringTimingCurve::initWithMass(double mass, double tension, double friction,
                                        double initialVelocity) {
  auto curve = std::make_shared<KVTx_VKMSpringTimingCurve>();
  curve->mass = mass, curve->tension = tension, curve->friction = friction;
  curve->initialVelocity = initialVelocity;
  return curve;
}

std::shared_ptr<KVTx_VKMTimingCurve> KVTx_VKMSpringTimingCurve::copy() const {
  // The static factory makes a new object, so changing the copy's public fields leaves this one
  // alone.
  return initWithMass(mass, tension, friction, initialVelocity);
}

std::shared_ptr<KVTx_VKMSpringTimingCurveGenerator>
KVTx_VKMSpringTimingCurveGenerator::initWithDuration(double duration, double dampingRatio,
                                                     double initialVelocity) {
  auto generator = std::make_shared<KVTx_VKMSpringTimingCurveGenerator>();
  generator->duration = duration, generator->dampingRatio = dampingRatio;
  generator->initialVelocity = initialVelocity;
  return generator;
}

std::shared_ptr<KVTx_VKMTimingCurve> KVTx_VKMSpringTimingCurveGenerator::copy() const {
  return initWithDuration(duration, dampingRatio, initialVelocity);
}

// Gets the spring's constants by running a real animation on a throwaway view and reading back
// what was attached to its layer. Each call repeats that work, as the result is not cached.
std::shared_ptr<KVTx_VKMSpringTimingCurve>
KVTx_VKMSpringTimingCurveGenerator::springTimingCurve() const {
  auto view = platform::uikit::View::initWithFrame({});
  // The centre has to change, from that of an empty frame to (100, 100), because an unchanged
  // property gets no animation. The block must have run by the time this call returns, since the
  // keys are read straight after it.
  platform::uikit::View::animateWithDuration(
      duration, 0, dampingRatio, initialVelocity, 0, [&] { view->setCenter({100, 100}); }, nullptr);
  const auto keys = view->layer()->animationKeys();
  // Only the first key is looked at, which is enough because the block changes a single property.
  // The cast gives null for an animation that is not a spring, and that case shares the fallback
  // with an empty key list.
  auto spring = keys.empty() ? nullptr
                             : std::dynamic_pointer_cast<platform::quartzcore::SpringAnimation>(
                                   view->layer()->animationForKey(keys.front()));
  if (spring == nullptr) return KVTx_VKMSpringTimingCurve::initWithMass(0, 0, 0, initialVelocity);
  // Stiffness becomes tension and damping becomes friction. The velocity comes from the generator,
  // not from the animation read back.
  return KVTx_VKMSpringTimingCurve::initWithMass(spring->mass(), spring->stiffness(),
                                                 spring->damping(), initialVelocity);
}

std::shared_ptr<KVTx_VKMRepetition>
KVTx_VKMRepetition::initWithNumberOfRepetitions(double count, bool autoreverses) {
  auto repetition = std::make_shared<KVTx_VKMRepetition>();
  repetition->numberOfRepetitions = count;
  repetition->autoreverses = autoreverses;
  return repetition;
}

std::shared_ptr<KVTx_VKMRepetitionTraits> KVTx_VKMRepetition::copy() const {
  return initWithNumberOfRepetitions(numberOfRepetitions, autoreverses);
}

std::shared_ptr<KVTx_VKMRepetitionOverTime>
KVTx_VKMRepetitionOverTime::initWithDuration(double duration, bool autoreverses) {
  auto repetition = std::make_shared<KVTx_VKMRepetitionOverTime>();
  repetition->duration = duration;
  repetition->autoreverses = autoreverses;
  return repetition;
}

std::shared_ptr<KVTx_VKMRepetitionTraits> KVTx_VKMRepetitionOverTime::copy() const {
  return initWithDuration(duration, autoreverses);
}

std::shared_ptr<KVTx_VKMTimingCurve>
KVTx_VKMAnimationTraits::timingCurveForAnimationCurve(int64_t curve) {
  // The curve number is the index into this table, so the order of the names is part of the
  // contract.
  static constexpr const char* kNames[] = {platform::quartzcore::kMediaTimingFunctionEaseInEaseOut,
                                           platform::quartzcore::kMediaTimingFunctionEaseIn,
                                           platform::quartzcore::kMediaTimingFunctionEaseOut,
                                           platform::quartzcore::kMediaTimingFunctionLinear};
  // Must run before the table is indexed and must match its length. A curve of 4 gives null, and
  // traits built from it have no timing curve rather than a default one.
  if (curve < 0 || curve > 3) return nullptr;
  return std::make_shared<KVTx_VKMTimingFunctionCurve>(
      MediaTimingFunction::functionWithName(kNames[curve]));
}

std::shared_ptr<KVTx_VKMAnimationTraits>
KVTx_VKMAnimationTraits::initWithDuration(double duration) {
  // The literal 0 picks the int64_t overload, so the result eases in and out. Passing nullptr
  // instead would pick the timing curve overload and leave the traits without a curve.
  return initWithDelay(0, duration, 0);
}

std::shared_ptr<KVTx_VKMAnimationTraits> KVTx_VKMAnimationTraits::initWithDuration(double duration,
                                                                                   int64_t curve) {
  return initWithDelay(0, duration, curve);
}

std::shared_ptr<KVTx_VKMAnimationTraits> KVTx_VKMAnimationTraits::initWithDelay(double delay,
                                                                                double duration) {
  return initWithDelay(delay, duration, 0);
}

std::shared_ptr<KVTx_VKMAnimationTraits>
KVTx_VKMAnimationTraits::initWithDelay(double delay, double duration, int64_t curve) {
  return initWithDelay(delay, duration, timingCurveForAnimationCurve(curve));
}

std::shared_ptr<KVTx_VKMAnimationTraits>
KVTx_VKMAnimationTraits::initWithDelay(double delay, double duration,
                                       std::shared_ptr<KVTx_VKMTimingCurve> timingCurve,
                                       std::shared_ptr<KVTx_VKMRepetitionTraits> repetition) {
  // The traits keep the caller's curve and repetition objects, not copies, so a later change to
  // either shows here too. Use copy() to separate them.
  auto traits = std::make_shared<KVTx_VKMAnimationTraits>();
  traits->delay = delay;
  traits->duration = duration;
  traits->timingCurve = std::move(timingCurve);
  traits->repetition = std::move(repetition);
  return traits;
}

std::shared_ptr<KVTx_VKMAnimationTraits>
KVTx_VKMAnimationTraits::initWithMotionTiming(const VKMMotionTiming& timing) {
  // Stays null for a type other than 1 or 2, and the traits then carry no curve.
  std::shared_ptr<KVTx_VKMTimingCurve> curve;
  const auto& d = timing.curve.data;
  if (timing.curve.type == 2) {
    // The same four slots mean mass, tension, friction and velocity here, but x1, y1, x2, y2 in
    // the Bezier branch, so the type must be tested before they are read.
    curve = KVTx_VKMSpringTimingCurve::initWithMass(d[0], d[1], d[2], d[3]);
  } else if (timing.curve.type == 1) {
    curve = std::make_shared<KVTx_VKMTimingFunctionCurve>(
        MediaTimingFunction::functionWithControlPoints(
            static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
            static_cast<float>(d[3])));
  }
  std::shared_ptr<KVTx_VKMRepetitionTraits> repetition;
  // The type decides the unit of amount: 3 means three seconds for type 2 and three repetitions
  // for type 1.
  if (timing.repetition.type == 2) {
    repetition = KVTx_VKMRepetitionOverTime::initWithDuration(timing.repetition.amount,
                                                              timing.repetition.autoreverses);
  } else if (timing.repetition.type == 1) {
    repetition = KVTx_VKMRepetition::initWithNumberOfRepetitions(timing.repetition.amount,
                                                                 timing.repetition.autoreverses);
  }
  return initWithDelay(timing.delay, timing.duration, std::move(curve), std::move(repetition));
}

std::shared_ptr<KVTx_VKMAnimationTraits> KVTx_VKMAnimationTraits::systemModalMovement() {
  // The damping ratio is 500 / (2 * sqrt(3 * 1000)), about 4.6. Being well above 1, the spring
  // settles without overshooting.
  return initWithDelay(0, 0.5, KVTx_VKMSpringTimingCurve::initWithMass(3, 1000, 500, 0));
}

std::shared_ptr<KVTx_VKMAnimationTraits> KVTx_VKMAnimationTraits::copy() const {
  // The virtual copy() keeps the concrete class, by which consumers tell curves apart. Both
  // members may be null, so each is tested before the call and null stays null.
  return initWithDelay(delay, duration, timingCurve != nullptr ? timingCurve->copy() : nullptr,
                       repetition != nullptr ? repetition->copy() : nullptr);
}
