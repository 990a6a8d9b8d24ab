#include "platform/quartzcore/layer_value.h"

#include "platform/coregraphics/path.h"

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

LayerValue LayerValue::path(std::shared_ptr<const coregraphics::Path> value) {
  LayerValue v;
  if (value == nullptr) return v;
  v.kind_ = Kind::kPath;
  v.path_ = std::move(value);
  return v;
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
    return 0;
  }
  return 0;
}

bool LayerValue::operator==(const LayerValue& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::kPath) return path_ == other.path_ || *path_ == *other.path_;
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
    return a;
  }
  return a;
}

}  // namespace

// Point by point between two paths of the same element kinds; none otherwise.
static LayerValue InterpolatePaths(const coregraphics::Path& a, const coregraphics::Path& b,
                                   double t) {
  const auto& ea = a.elements();
  const auto& eb = b.elements();
  if (ea.size() != eb.size()) return {};
  std::vector<coregraphics::PathElement> mixed(ea.size());
  for (size_t i = 0; i < ea.size(); ++i) {
    if (ea[i].kind != eb[i].kind) return {};
    mixed[i].kind = ea[i].kind;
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

LayerValue Interpolate(const LayerValue& a, const LayerValue& b, double t) {
  if (a.kind() != b.kind()) return t < 1 ? a : b;
  if (a.kind() == LayerValue::Kind::kPath) {
    LayerValue mixed = InterpolatePaths(*a.toPath(), *b.toPath(), t);
    if (mixed.isNone()) return t < 1 ? a : b;
    return mixed;
  }
  return Combine(a, b, [t](double x, double y) { return x + (y - x) * t; });
}

LayerValue Add(const LayerValue& a, const LayerValue& b) {
  return Combine(a, b, [](double x, double y) { return x + y; });
}

LayerValue Subtract(const LayerValue& a, const LayerValue& b) {
  return Combine(a, b, [](double x, double y) { return x - y; });
}

}  // namespace platform::quartzcore
