#include "platform/quartzcore/layer_value.h"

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

double LayerValue::toNumber() const { return kind_ == Kind::kNumber ? v_[0] : 0; }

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

int LayerValue::count() const {
  switch (kind_) {
    case Kind::kNone: return 0;
    case Kind::kNumber: return 1;
    case Kind::kPoint:
    case Kind::kSize: return 2;
    case Kind::kRect: return 4;
  }
  return 0;
}

bool LayerValue::operator==(const LayerValue& other) const {
  if (kind_ != other.kind_) return false;
  for (int i = 0; i < count(); ++i) {
    if (v_[i] != other.v_[i]) return false;
  }
  return true;
}

namespace {

template <typename Op>
LayerValue Combine(const LayerValue& a, const LayerValue& b, Op op) {
  if (a.kind() != b.kind()) return a;
  double c[4] = {0, 0, 0, 0};
  for (int i = 0; i < a.count(); ++i) c[i] = op(a.component(i), b.component(i));
  switch (a.kind()) {
    case LayerValue::Kind::kNone: return a;
    case LayerValue::Kind::kNumber: return LayerValue::number(c[0]);
    case LayerValue::Kind::kPoint: return LayerValue::point({c[0], c[1]});
    case LayerValue::Kind::kSize: return LayerValue::size({c[0], c[1]});
    case LayerValue::Kind::kRect: return LayerValue::rect({{c[0], c[1]}, {c[2], c[3]}});
  }
  return a;
}

}  // namespace

LayerValue Interpolate(const LayerValue& a, const LayerValue& b, double t) {
  if (a.kind() != b.kind()) return t < 1 ? a : b;
  return Combine(a, b, [t](double x, double y) { return x + (y - x) * t; });
}

LayerValue Add(const LayerValue& a, const LayerValue& b) {
  return Combine(a, b, [](double x, double y) { return x + y; });
}

LayerValue Subtract(const LayerValue& a, const LayerValue& b) {
  return Combine(a, b, [](double x, double y) { return x - y; });
}

}  // namespace platform::quartzcore
