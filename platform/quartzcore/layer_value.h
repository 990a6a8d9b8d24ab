#pragma once

// The values layer properties hold and animations interpolate: nothing, a number (also
// booleans, as 0 and 1), a point, a size, a rectangle, a path, a 3-D transform or a colour.
// Interpolation and arithmetic work component by component on values of one kind; two paths
// interpolate point by point when their elements are of the same kinds, and step from one to
// the other otherwise (the way outlines of one shape at two sizes animate smoothly); colours
// interpolate when they share a colour space, and step otherwise. Adding transforms applies one
// after the other (a + b is b, then a); subtracting b undoes adding it. Paths and colours are
// never added or subtracted.
//
// Thread safety: plain values.

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/transform3d.h"

#include <array>
#include <cstdint>
#include <memory>

namespace platform::coregraphics {
class Color;
class Path;
}  // namespace platform::coregraphics

namespace platform::quartzcore {

class LayerValue {
 public:
  enum class Kind : uint8_t { kNone, kNumber, kPoint, kSize, kRect, kPath, kTransform, kColor };

  LayerValue() = default;
  static LayerValue number(double value);
  static LayerValue point(coregraphics::Point value);
  static LayerValue size(coregraphics::Size value);
  static LayerValue rect(coregraphics::Rect value);
  // A null path is a value of no kind.
  static LayerValue path(std::shared_ptr<const coregraphics::Path> value);
  static LayerValue transform(const Transform3D& value);
  // A null colour is a value of no kind.
  static LayerValue color(std::shared_ptr<const coregraphics::Color> value);

  Kind kind() const { return kind_; }
  bool isNone() const { return kind_ == Kind::kNone; }
  // The value as that kind; a value of another kind gives 0 (or zeros).
  double toNumber() const;
  bool toBool() const { return toNumber() != 0; }
  coregraphics::Point toPoint() const;
  coregraphics::Size toSize() const;
  coregraphics::Rect toRect() const;
  // Null for a value of another kind.
  const std::shared_ptr<const coregraphics::Path>& toPath() const { return path_; }
  // The identity for a value of another kind.
  Transform3D toTransform() const;
  // Null for a value of another kind.
  const std::shared_ptr<const coregraphics::Color>& toColor() const { return color_; }

  // Components in order (x, y, width, height for a rectangle); count() of them are used.
  int count() const;
  double component(int index) const { return v_[index]; }

  bool operator==(const LayerValue& other) const;

 private:
  Kind kind_ = Kind::kNone;
  std::array<double, 4> v_{};
  std::shared_ptr<const coregraphics::Path> path_;
  // Sixteen numbers would quadruple every value; transforms are rare among them.
  std::shared_ptr<const Transform3D> transform_;
  std::shared_ptr<const coregraphics::Color> color_;
};

// a + (b - a) * t for values of one kind; otherwise a when t < 1, else b (the step a value of
// another kind takes).
LayerValue Interpolate(const LayerValue& a, const LayerValue& b, double t);
// a + b and a - b for values of one kind; otherwise `a`.
LayerValue Add(const LayerValue& a, const LayerValue& b);
LayerValue Subtract(const LayerValue& a, const LayerValue& b);

}  // namespace platform::quartzcore
