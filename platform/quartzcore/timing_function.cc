#include "platform/quartzcore/timing_function.h"

#include <algorithm>
#include <cmath>

namespace platform::quartzcore {
namespace {

double ClampUnit(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0); }
double FiniteOr0(double value) { return std::isfinite(value) ? value : 0; }

// One coordinate of the cubic Bezier with end points 0 and 1 and control values c1, c2.
double Bezier(double s, double c1, double c2) {
  const double u = 1 - s;
  return 3 * u * u * s * c1 + 3 * u * s * s * c2 + s * s * s;
}

}  // namespace

std::shared_ptr<const MediaTimingFunction>
MediaTimingFunction::functionWithName(std::string_view name) {
  if (name == kMediaTimingFunctionLinear) return functionWithControlPoints(0, 0, 1, 1);
  if (name == kMediaTimingFunctionEaseIn) return functionWithControlPoints(0.42, 0, 1, 1);
  if (name == kMediaTimingFunctionEaseOut) return functionWithControlPoints(0, 0, 0.58, 1);
  if (name == kMediaTimingFunctionEaseInEaseOut) return functionWithControlPoints(0.42, 0, 0.58, 1);
  if (name == kMediaTimingFunctionDefault) return functionWithControlPoints(0.25, 0.1, 0.25, 1);
  return nullptr;
}

std::shared_ptr<const MediaTimingFunction>
MediaTimingFunction::functionWithControlPoints(double x1, double y1, double x2, double y2) {
  return std::make_shared<const MediaTimingFunction>(Private{}, ClampUnit(x1), FiniteOr0(y1),
                                                     ClampUnit(x2), FiniteOr0(y2));
}

MediaTimingFunction::MediaTimingFunction(Private, double x1, double y1, double x2, double y2)
    : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}

double MediaTimingFunction::evaluate(double t) const {
  const double x = ClampUnit(t);
  // With x control values in [0, 1] the curve's x grows monotonically with s, so bisection
  // finds the one s whose x is `x`; 40 halvings are below double precision for [0, 1].
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (Bezier(mid, x1_, x2_) < x ? lo : hi) = mid;
  }
  return Bezier((lo + hi) / 2, y1_, y2_);
}

void MediaTimingFunction::getControlPoint(int index, double* x, double* y) const {
  switch (index) {
    case 1: *x = x1_, *y = y1_; return;
    case 2: *x = x2_, *y = y2_; return;
    case 3: *x = 1, *y = 1; return;
    default: *x = 0, *y = 0; return;
  }
}

}  // namespace platform::quartzcore
