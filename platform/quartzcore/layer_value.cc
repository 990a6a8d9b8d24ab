/*
 * Builds the tagged values that layer properties hold and does the blending and arithmetic
 * animations need on them. Numbers, points, sizes and rectangles share four inline doubles, so
 * Combine serves them all; paths, transforms and colours sit behind shared pointers and get their
 * own branches. The factories set the kind and its payload together, and the code that
 * dereferences a payload relies on that. Interpolate, Add and Subtract handle the pointer kinds
 * they support first and pass the rest to Combine, which hands back its first operand when it
 * cannot mix.
 */
#include "platform/quartzcore/layer_value.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/path.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace platform::quartzcore {

LayerValue LayerValue::number(double value) {
  LayerValue v;
  v.kind_ = Kind::kNumber;
  v.v_[0] = value;
  return v;
}

LayerValue LayerValue::point(coregraphics::Point value) {
  LayerValue v;
  v.kind_ = Kind::kPoint;
  v.v_ = {value.x, value.y, 0, 0};
  return v;
}

LayerValue LayerValue::size(coregraphics::Size value) {
  LayerValue v;
  v.kind_ = Kind::kSize;
  v.v_ = {value.width, value.height, 0, 0};
  return v;
}

LayerValue LayerValue::rect(coregraphics::Rect value) {
  LayerValue v;
  v.kind_ = Kind::kRect;
  v.v_ = {value.origin.x, value.origin.y, value.size.width, value.size.height};
  return v;
}

// The kind becomes kPath only with a non-null pointer, because operator== and Interpolate
// dereference the path without checking it.
LayerValue LayerValue::path(std::shared_ptr<const coregraphics::Path> value) {
  LayerValue v;
  if (value == nullptr) return v;
  v.kind_ = Kind::kPath;
  v.path_ = std::move(value);
  return v;
}

LayerValue LayerValue::transform(const Transform3D& value) {
  LayerValue v;
  v.kind_ = Kind::kTransform;
  v.transform_ = std::make_shared<const Transform3D>(value);
  return v;
}

LayerValue LayerValue::color(std::shared_ptr<const coregraphics::Color> value) {
  LayerValue v;
  if (value == nullptr) return v;
  v.kind_ = Kind::kColor;
  v.color_ = std::move(value);
  return v;
}

// The kind is tested before the dereference, since transform_ is null for the other kinds.
Transform3D LayerValue::toTransform() const {
  return kind_ == Kind::kTransform ? *transform_ : Transform3D::identity();
}

double LayerValue::toNumber() const {
  return kind_ == Kind::kNumber ? v_[0] : 0;
}

coregraphics::Point LayerValue::toPoint() const {
  return kind_ == Kind::kPoint ? coregraphics::Point{v_[0], v_[1]} : coregraphics::Point{};
}

coregraphics::Size LayerValue::toSize() const {
  return kind_ == Kind::kSize ? coregraphics::Size{v_[0], v_[1]} : coregraphics::Size{};
}

coregraphics::Rect LayerValue::toRect() const {
  if (kind_ != Kind::kRect) return {};
  return {{v_[0], v_[1]}, {v_[2], v_[3]}};
}

// Zero for paths, transforms and colours means "no inline components", not "empty": loops over
// count() skip them, so they must be handled before such a loop.
int LayerValue::count() const {
  switch (kind_) {
  case Kind::kNone:
    return 0;
  case Kind::kNumber:
    return 1;
  case Kind::kPoint:
  case Kind::kSize:
    return 2;
  case Kind::kRect:
    return 4;
  case Kind::kPath:
  case Kind::kTransform:
  case Kind::kColor:
    return 0;
  }
  return 0;
}

// A point and a size with the same numbers differ, because kinds are compared first. Paths and
// colours try pointer identity before the costlier comparison of contents. Doubles are compared
// exactly, so a NaN component makes a value unequal even to itself; two values of no kind are
// equal because the loop runs zero times.
bool LayerValue::operator==(const LayerValue& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::kPath) return path_ == other.path_ || *path_ == *other.path_;
  if (kind_ == Kind::kTransform) return *transform_ == *other.transform_;
  if (kind_ == Kind::kColor) {
    return color_ == other.color_ || (color_->colorSpace() == other.color_->colorSpace() &&
                                      color_->components() == other.color_->components());
  }
  for (int i = 0; i < count(); ++i) {
    if (v_[i] != other.v_[i]) return false;
  }
  return true;
}

namespace {

// Applies op to each used component and rebuilds a value of the same kind. Mismatched kinds, and
// kinds without inline components, return a unchanged.
template <typename Op>
LayerValue Combine(const LayerValue& a, const LayerValue& b, Op op) {
  if (a.kind() != b.kind()) return a;
  double c[4] = {0, 0, 0, 0};
  for (int i = 0; i < a.count(); ++i) c[i] = op(a.component(i), b.component(i));
  switch (a.kind()) {
  case LayerValue::Kind::kNone:
    return a;
  case LayerValue::Kind::kNumber:
    return LayerValue::number(c[0]);
  case LayerValue::Kind::kPoint:
    return LayerValue::point({c[0], c[1]});
  case LayerValue::Kind::kSize:
    return LayerValue::size({c[0], c[1]});
  case LayerValue::Kind::kRect:
    return LayerValue::rect({{c[0], c[1]}, {c[2], c[3]}});
  case LayerValue::Kind::kPath:
  case LayerValue::Kind::kTransform:
  case LayerValue::Kind::kColor:
    return a;
  }
  return a;
}

// Flattens row by row, so the entry at a row and column (from 0) is at row * 4 + col: m23 is at 1
// * 4 + 2 = 6. concat and inverted index by this rule.
std::array<double, 16> Entries(const Transform3D& t) {
  return {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
          t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
}

// Undoes Entries; the positional initialisation depends on the matrix fields being declared in the
// same row-by-row order.
Transform3D FromEntries(const std::array<double, 16>& e) {
  return {e[0], e[1], e[2],  e[3],  e[4],  e[5],  e[6],  e[7],
          e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15]};
}

}  // namespace

// Computes the product this × then, which applies this first when points are row vectors. With
// translation in the fourth row, moving x by 10 and then scaling by 2 gives m41 = 10 * 2 = 20; the
// opposite order would leave 10.
Transform3D Transform3D::concat(const Transform3D& then) const {
  const auto a = Entries(*this), b = Entries(then);
  std::array<double, 16> c{};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[row * 4 + k] * b[k * 4 + col];
      c[row * 4 + col] = sum;
    }
  }
  return FromEntries(c);
}

// A matrix without an inverse, such as a scale of x by 0, comes back unchanged, with no error to
// the caller.
Transform3D Transform3D::inverted() const {
  // Gauss-Jordan elimination with partial pivoting on [M | I].
  auto m = Entries(*this);
  auto inv = Entries(identity());
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    // Taking the largest entry in the column limits rounding error and copes with a zero on the
    // diagonal: a matrix that swaps x and y has m11 = 0 but is still invertible.
    for (int row = col + 1; row < 4; ++row) {
      if (std::fabs(m[row * 4 + col]) > std::fabs(m[pivot * 4 + col])) pivot = row;
    }
    if (m[pivot * 4 + col] == 0) return *this;
    for (int k = 0; k < 4; ++k) {
      std::swap(m[col * 4 + k], m[pivot * 4 + k]);
      std::swap(inv[col * 4 + k], inv[pivot * 4 + k]);
    }
    const double scale = 1 / m[col * 4 + col];
    for (int k = 0; k < 4; ++k) {
      m[col * 4 + k] *= scale;
      inv[col * 4 + k] *= scale;
    }
    // Clears the column above the pivot as well as below it, so m ends as the identity and no back
    // substitution is needed.
    for (int row = 0; row < 4; ++row) {
      if (row == col) continue;
      const double factor = m[row * 4 + col];
      if (factor == 0) continue;
      for (int k = 0; k < 4; ++k) {
        m[row * 4 + k] -= factor * m[col * 4 + k];
        inv[row * 4 + k] -= factor * inv[col * 4 + k];
      }
    }
  }
  return FromEntries(inv);
}

// Point by point between two paths of the same element kinds; none otherwise.
static LayerValue InterpolatePaths(const coregraphics::Path& a, const coregraphics::Path& b,
                                   double t) {
  const auto& ea = a.elements();
  const auto& eb = b.elements();
  // No kind is the signal for "cannot mix"; Interpolate answers it by stepping. Two empty paths do
  // match and give an empty path.
  if (ea.size() != eb.size()) return {};
  std::vector<coregraphics::PathElement> mixed(ea.size());
  for (size_t i = 0; i < ea.size(); ++i) {
    if (ea[i].kind != eb[i].kind) return {};
    mixed[i].kind = ea[i].kind;
    // All three points are mixed whatever the kind; the replay below reads only as many as the
    // element uses.
    for (int k = 0; k < 3; ++k) {
      mixed[i].points[k] = {ea[i].points[k].x + (eb[i].points[k].x - ea[i].points[k].x) * t,
                            ea[i].points[k].y + (eb[i].points[k].y - ea[i].points[k].y) * t};
    }
  }
  auto path = coregraphics::Path::create();
  for (const auto& e : mixed) {
    switch (e.kind) {
    case coregraphics::PathElement::kMoveTo:
      path->moveToPoint(nullptr, e.points[0]);
      break;
    case coregraphics::PathElement::kLineTo:
      path->addLineToPoint(nullptr, e.points[0]);
      break;
    case coregraphics::PathElement::kQuadCurveTo:
      path->addQuadCurveToPoint(nullptr, e.points[0], e.points[1]);
      break;
    case coregraphics::PathElement::kCurveTo:
      path->addCurveToPoint(nullptr, e.points[0], e.points[1], e.points[2]);
      break;
    case coregraphics::PathElement::kCloseSubpath:
      path->closeSubpath();
      break;
    }
  }
  return LayerValue::path(std::move(path));
}

// t is not clamped, so a timing curve that overshoots extrapolates: from 0 to 10 at t = 1.2 gives
// 12.
LayerValue Interpolate(const LayerValue& a, const LayerValue& b, double t) {
  if (a.kind() != b.kind()) return t < 1 ? a : b;
  // Entries are mixed one by one, without splitting out the rotation. Halfway from the identity to
  // a half turn about z, m11 goes from 1 to -1 and is 0, so the content shrinks flat on the way.
  if (a.kind() == LayerValue::Kind::kTransform) {
    auto ea = Entries(a.toTransform());
    const auto eb = Entries(b.toTransform());
    for (size_t i = 0; i < ea.size(); ++i) ea[i] += (eb[i] - ea[i]) * t;
    return LayerValue::transform(FromEntries(ea));
  }
  if (a.kind() == LayerValue::Kind::kColor) {
    const auto& ca = *a.toColor();
    const auto& cb = *b.toColor();
    // The sizes must match too, because the loop below indexes cb by the component count of ca.
    if (ca.colorSpace() != cb.colorSpace() || ca.components().size() != cb.components().size()) {
      return t < 1 ? a : b;
    }
    std::vector<double> mixed = ca.components();
    for (size_t i = 0; i < mixed.size(); ++i) mixed[i] += (cb.components()[i] - mixed[i]) * t;
    return LayerValue::color(coregraphics::Color::create(ca.colorSpace(), std::move(mixed)));
  }
  if (a.kind() == LayerValue::Kind::kPath) {
    LayerValue mixed = InterpolatePaths(*a.toPath(), *b.toPath(), t);
    if (mixed.isNone()) return t < 1 ? a : b;
    return mixed;
  }
  return Combine(a, b, [t](double x, double y) { return x + (y - x) * t; });
}

LayerValue Add(const LayerValue& a, const LayerValue& b) {
  if (a.kind() == LayerValue::Kind::kTransform && b.kind() == a.kind()) {
    return LayerValue::transform(b.toTransform().concat(a.toTransform()));
  }
  return Combine(a, b, [](double x, double y) { return x + y; });
}

// The inverse of b goes first so that it cancels in Add: Add(Subtract(a, b), b) is b, then b's
// inverse, then a, which leaves a when b is invertible.
LayerValue Subtract(const LayerValue& a, const LayerValue& b) {
  if (a.kind() == LayerValue::Kind::kTransform && b.kind() == a.kind()) {
    return LayerValue::transform(b.toTransform().inverted().concat(a.toTransform()));
  }
  return Combine(a, b, [](double x, double y) { return x - y; });
}

}  // namespace platform::quartzcore
