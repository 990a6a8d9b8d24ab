#pragma once

// KVT2DBezierCalculator: a cubic Bezier timing curve from (0, 0) to (1, 1) whose x is time and
// y is progress, given by its two inner control points. It answers the progress and its slope at
// a time fraction, finding the curve parameter for that time with at most ten Newton-Raphson
// steps (bisecting towards 1 where the slope vanishes).
//
// Immutable after creation; any thread.

#include <memory>

namespace platform::quartzcore {
class MediaTimingFunction;
}  // namespace platform::quartzcore

class KVT2DBezierCalculator {
 public:
  static std::shared_ptr<KVT2DBezierCalculator> initWithControlPointsAX(double aX, double aY,
                                                                        double bX, double bY);
  // The control points leave (0, 0) along the start derivative and reach (1, 1) along the end
  // derivative, each as far as its influence.
  static std::shared_ptr<KVT2DBezierCalculator> initWithStartDerivative(double startDerivative,
                                                                        double startInfluence,
                                                                        double endDerivative,
                                                                        double endInfluence);
  // A null function gives the straight curve (0.25, 0.25, 0.75, 0.75). The function keeps its
  // points in single precision, so they are narrowed first.
  static std::shared_ptr<KVT2DBezierCalculator>
  initWithTimingFunction(const platform::quartzcore::MediaTimingFunction* function);

  KVT2DBezierCalculator(double aX, double aY, double bX, double bY)
      : aX_(aX), aY_(aY), bX_(bX), bY_(bY) {}

  double animationProgressAtTimeFraction(double x) const;
  // The slope dy/dx; the largest finite double where dx/dt is 0.
  double animationProgressDerivativeAtTimeFraction(double x) const;
  // The curve parameter t whose x(t) is `x`.
  double newtonRaphsonForX(double x) const;
  std::shared_ptr<const platform::quartzcore::MediaTimingFunction> mediaTimingFunction() const;

  double aX() const { return aX_; }
  double aY() const { return aY_; }
  double bX() const { return bX_; }
  double bY() const { return bY_; }

 private:
  const double aX_, aY_, bX_, bY_;
};
