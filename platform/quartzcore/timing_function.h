#pragma once

// Timing functions: how an animation's progress maps onto time, as a cubic Bezier curve from
// (0, 0) to (1, 1) with two control points, or one of the named curves.
//
// Thread safety: immutable.

#include <memory>
#include <string_view>

namespace platform::quartzcore {

inline constexpr char kMediaTimingFunctionLinear[] = "linear";
inline constexpr char kMediaTimingFunctionEaseIn[] = "easeIn";
inline constexpr char kMediaTimingFunctionEaseOut[] = "easeOut";
inline constexpr char kMediaTimingFunctionEaseInEaseOut[] = "easeInEaseOut";
inline constexpr char kMediaTimingFunctionDefault[] = "default";

class MediaTimingFunction {
  struct Private {};

 public:
  // One of the names above (linear (0,0)(1,1); ease in (0.42,0)(1,1); ease out (0,0)(0.58,1);
  // ease in-ease out (0.42,0)(0.58,1); default (0.25,0.1)(0.25,1)); null for another name.
  static std::shared_ptr<const MediaTimingFunction> functionWithName(std::string_view name);
  // Control point x values are clamped into [0, 1]; NaN becomes 0.
  static std::shared_ptr<const MediaTimingFunction> functionWithControlPoints(double x1, double y1,
                                                                              double x2, double y2);

  MediaTimingFunction(Private, double x1, double y1, double x2, double y2);

  // The curve's y at x = `t` (clamped into [0, 1]; NaN counts as 0).
  double evaluate(double t) const;
  // Control point 1 or 2 (index 1 or 2); index 0 and 3 are the end points.
  void getControlPoint(int index, double* x, double* y) const;

 private:
  double x1_, y1_, x2_, y2_;
};

}  // namespace platform::quartzcore
