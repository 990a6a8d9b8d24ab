/*
 * Checks the calculator on curves whose answers are known beforehand: a straight line, a named
 * system curve, a curve with a flat spot in time, and one built from slopes. Exact comparisons are
 * kept for values that binary floating point holds exactly; the rest allow for the solver's
 * tolerance.
 */
#include "Vector/tiles_provider/KVT2DBezierCalculator.h"
#include "platform/quartzcore/timing_function.h"

#include <doctest/doctest.h>

#include <cfloat>

namespace kvt_bezier_calculator_test {

TEST_CASE("the timing curve finds its parameter by Newton-Raphson and answers progress") {
  const auto straight = KVT2DBezierCalculator::initWithTimingFunction(nullptr);
  CHECK(straight->aX() == 0.25);
  CHECK(straight->bY() == 0.75);
  // Symmetric straight curve: the first guess is already right.
  CHECK(straight->newtonRaphsonForX(0.5) == 0.5);
  // Here t is about 0.32, not 0.3; progress still equals time because x and y share the same
  // control values.
  CHECK(straight->animationProgressAtTimeFraction(0.3) == doctest::Approx(0.3).epsilon(1e-4));

  const auto easeIn = KVT2DBezierCalculator::initWithControlPointsAX(0.42, 0, 1, 1);
  // The platform's own evaluation of the same curve serves as an independent reference.
  const auto reference = platform::quartzcore::MediaTimingFunction::functionWithName("easeIn");
  for (const double x : {0.1, 0.35, 0.6, 0.9}) {
    CAPTURE(x);
    CHECK(easeIn->animationProgressAtTimeFraction(x) ==
          doctest::Approx(reference->evaluate(x)).epsilon(1e-3));
  }
}

TEST_CASE("a vanishing time slope gives the largest double as derivative") {
  // With aX = 0 and bX = -1 the time slope 12t^2 - 6t vanishes at t = 0.5, where x = -0.25.
  const auto flat = KVT2DBezierCalculator::initWithControlPointsAX(0, 0, -1, 1);
  // The error at the first guess is exactly 0, so the solver returns before it looks at the slope.
  CHECK(flat->newtonRaphsonForX(-0.25) == 0.5);
  CHECK(flat->animationProgressDerivativeAtTimeFraction(-0.25) == DBL_MAX);
}

TEST_CASE("derivative and influence place the control points along the end tangents") {
  const auto curve = KVT2DBezierCalculator::initWithStartDerivative(1, 0.5, 1, 0.5);
  // Slope 1 is an angle of 45 degrees, so a handle of length 0.5 extends about 0.354 along each
  // axis.
  const double d = 0.5 / std::sqrt(2.0);
  CHECK(curve->aX() == doctest::Approx(d));
  CHECK(curve->aY() == doctest::Approx(d));
  CHECK(curve->bX() == doctest::Approx(1 - d));
  CHECK(curve->bY() == doctest::Approx(1 - d));
  CHECK(curve->animationProgressDerivativeAtTimeFraction(0.5) == doctest::Approx(1).epsilon(1e-3));
}

}  // namespace kvt_bezier_calculator_test
