/*
 * Turns a time fraction into progress by solving the curve's x polynomial for the parameter t and
 * putting that t into the y polynomial. The factories differ only in how they arrive at the two
 * control points. The progress and slope queries both start with newtonRaphsonForX and keep
 * nothing between calls.
 */
#include "Vector/tiles_provider/KVT2DBezierCalculator.h"

#include "platform/quartzcore/timing_function.h"

#include <cfloat>
#include <cmath>

namespace {

// The cubic through 0 and 1 with inner control values a and b, in Horner form.
double Curve(double a, double b, double t) {
  return t * (((3 * a - 3 * b + 1) * t + (3 * b - 6 * a)) * t + 3 * a);
}

// Equals 3a at t = 0 and 3 - 3b at t = 1, so a = 0 or b = 1 makes the slope vanish at that end.
double CurveDerivative(double a, double b, double t) {
  return ((9 * a - 9 * b + 3) * t + (6 * b - 12 * a)) * t + 3 * a;
}

}  // namespace

std::shared_ptr<KVT2DBezierCalculator>
KVT2DBezierCalculator::initWithControlPointsAX(double aX, double aY, double bX, double bY) {
  return std::make_shared<KVT2DBezierCalculator>(aX, aY, bX, bY);
}

std::shared_ptr<KVT2DBezierCalculator>
KVT2DBezierCalculator::initWithStartDerivative(double startDerivative, double startInfluence,
                                               double endDerivative, double endInfluence) {
  // Working with the angle makes the influence the length of the handle, not its extent in x:
  // slope 1 with influence 0.5 gives (0.354, 0.354), and (0.646, 0.646) at the end.
  const double a = std::atan(startDerivative);
  // The end tangent points back into the curve, hence the half turn.
  const double e = std::atan(endDerivative) + M_PI;
  return std::make_shared<KVT2DBezierCalculator>(
      std::cos(a) * startInfluence, std::sin(a) * startInfluence, 1 + endInfluence * std::cos(e),
      1 + endInfluence * std::sin(e));
}

std::shared_ptr<KVT2DBezierCalculator>
KVT2DBezierCalculator::initWithTimingFunction(const platform::quartzcore::MediaTimingFunction* f) {
  if (f == nullptr) return std::make_shared<KVT2DBezierCalculator>(0.25, 0.25, 0.75, 0.75);
  double x1, y1, x2, y2;
  f->getControlPoint(1, &x1, &y1);
  f->getControlPoint(2, &x2, &y2);
  const auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  return std::make_shared<KVT2DBezierCalculator>(single(x1), single(y1), single(x2), single(y2));
}

double KVT2DBezierCalculator::newtonRaphsonForX(double x) const {
  double t = 0.5;
  for (int i = 0; i < 10; ++i) {
    const double error = x - Curve(aX_, bX_, t);
    // The tolerance is on x, not on t. For the straight curve and x = 0.3, the first step goes
    // from 0.5 to 0.5 - 0.2 / 1.125 = 0.322, where x is already about 0.303.
    if (std::fabs(error) <= 1e-5) return t;
    const double d = CurveDerivative(aX_, bX_, t);
    // Dividing by a slope near 0 would throw t far away, so t moves halfway to 1 instead, from 0.5
    // to 0.75 for example.
    t = std::fabs(d) >= 1e-10 ? t + error / d : (t + 1) / 2;
  }
  return t;
}

double KVT2DBezierCalculator::animationProgressAtTimeFraction(double x) const {
  return Curve(aY_, bY_, newtonRaphsonForX(x));
}

double KVT2DBezierCalculator::animationProgressDerivativeAtTimeFraction(double x) const {
  const double t = newtonRaphsonForX(x);
  const double dx = CurveDerivative(aX_, bX_, t);
  // Only an exact 0 is caught here, and the result is positive whatever the sign of dy/dt.
  if (dx == 0) return DBL_MAX;
  return CurveDerivative(aY_, bY_, t) / dx;
}

std::shared_ptr<const platform::quartzcore::MediaTimingFunction>
KVT2DBezierCalculator::mediaTimingFunction() const {
  const auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  return platform::quartzcore::MediaTimingFunction::functionWithControlPoints(
      single(aX_), single(aY_), single(bX_), single(bY_));
}
