#pragma once

// The values layer properties hold and animations interpolate: nothing, a number (also
// booleans, as 0 and 1), a point, a size or a rectangle. Interpolation and arithmetic work
// component by component on values of one kind.
//
// Thread safety: plain values.

#include "platform/coregraphics/geometry.h"

#include <array>
#include <cstdint>

namespace platform::quartzcore {

class LayerValue {
 public:
  enum class Kind : uint8_t { kNone, kNumber, kPoint, kSize, kRect };

  LayerValue() = default;
  static LayerValue number(double value);
  static LayerValue point(coregraphics::Point value);
  static LayerValue size(coregraphics::Size value);
  static LayerValue rect(coregraphics::Rect value);

  Kind kind() const { return kind_; }
  bool isNone() const { return kind_ == Kind::kNone; }
  // The value as that kind; a value of another kind gives 0 (or zeros).
  double toNumber() const;
  bool toBool() const { return toNumber() != 0; }
  coregraphics::Point toPoint() const;
  coregraphics::Size toSize() const;
  coregraphics::Rect toRect() const;

  // Components in order (x, y, width, height for a rectangle); count() of them are used.
  int count() const;
  double component(int index) const { return v_[index]; }

  bool operator==(const LayerValue& other) const;

 private:
  Kind kind_ = Kind::kNone;
  std::array<double, 4> v_{};
};

// a + (b - a) * t for values of one kind; otherwise a when t < 1, else b (the step a value of
// another kind takes).
LayerValue Interpolate(const LayerValue& a, const LayerValue& b, double t);
// a + b and a - b for values of one kind; otherwise `a`.
LayerValue Add(const LayerValue& a, const LayerValue& b);
LayerValue Subtract(const LayerValue& a, const LayerValue& b);

}  // namespace platform::quartzcore
