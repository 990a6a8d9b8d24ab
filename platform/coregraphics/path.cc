/*
 * Reduces shapes to one flat list of moves, lines, curves and closes, and measures, hit-tests,
 * copies and compares that list. Rectangles, arcs and appended paths all end in the four point
 * adders and closeSubpath, the only code that writes elements_, so the transform, the finite check
 * and the update of current_ happen there. Points are stored already transformed, which puts
 * current_ and subpath_start_ in the stored space and not in the caller's. A list that is not
 * empty begins with a kMoveTo, because an adder called on an empty path makes a move first.
 */
#include "platform/coregraphics/path.h"

#include "platform/coregraphics/cairo_path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::coregraphics {
namespace {

Point PathPointThrough(const AffineTransform* t, Point p) {
  return t == nullptr ? p : t->apply(p);
}

bool PathPointFinite(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

void Path::moveToPoint(const AffineTransform* t, Point p) {
  p = PathPointThrough(t, p);
  // A refused move leaves current_ and subpath_start_ alone, so what follows continues the earlier
  // subpath.
  if (!PathPointFinite(p)) return;
  elements_.push_back({PathElement::kMoveTo, {p}});
  current_ = subpath_start_ = p;
}

void Path::addLineToPoint(const AffineTransform* t, Point p) {
  p = PathPointThrough(t, p);
  if (!PathPointFinite(p)) return;
  // The point is already transformed, hence the null: passing t again would apply it twice. On an
  // empty path only the move is stored, so a line to (3, 4) gives one element.
  if (!HasCurrentPoint()) {
    moveToPoint(nullptr, p);
    return;
  }
  elements_.push_back({PathElement::kLineTo, {p}});
  current_ = p;
}

void Path::addQuadCurveToPoint(const AffineTransform* t, Point control, Point end) {
  control = PathPointThrough(t, control);
  end = PathPointThrough(t, end);
  if (!PathPointFinite(control) || !PathPointFinite(end)) return;
  // This runs after the finite checks, so the move cannot be refused and the curve has a start to
  // leave from.
  if (!HasCurrentPoint()) moveToPoint(nullptr, control);
  elements_.push_back({PathElement::kQuadCurveTo, {control, end}});
  current_ = end;
}

void Path::addCurveToPoint(const AffineTransform* t, Point control1, Point control2, Point end) {
  control1 = PathPointThrough(t, control1);
  control2 = PathPointThrough(t, control2);
  end = PathPointThrough(t, end);
  // All three points are checked before anything is stored, so a curve is added whole or not at
  // all.
  if (!PathPointFinite(control1) || !PathPointFinite(control2) || !PathPointFinite(end)) return;
  if (!HasCurrentPoint()) moveToPoint(nullptr, control1);
  elements_.push_back({PathElement::kCurveTo, {control1, control2, end}});
  current_ = end;
}

void Path::AppendArcCurves(const AffineTransform* t, Point center, double radius, double start,
                           double sweep) {
  // Each piece spans at most a quarter turn, where the cubic's error stays below 0.03 % of the
  // radius.
  const int pieces =
      std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  // The sign of sweep carries over to step and k, so clockwise arcs need no separate case. A sweep
  // of 3π/2 gives 3 pieces. The 1e-9 taken off above keeps a quarter turn that rounding made
  // slightly too long from being split in two, and the minimum of 1 avoids dividing by zero for a
  // minute sweep.
  const double step = sweep / pieces;
  // The distance from an end point to its control point on a unit circle; for a quarter turn it is
  // 4/3 · tan(π/8), about 0.5523.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double a0 = start;
  for (int i = 0; i < pieces; ++i) {
    const double a1 = a0 + step;
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    // The tangent at angle a is (-sin a, cos a). p1 lies k radii along it from the piece's start
    // and p2 lies k radii back from its end, so neighbouring pieces join without a kink.
    const Point p1{center.x + radius * (c0 - k * s0), center.y + radius * (s0 + k * c0)};
    const Point p2{center.x + radius * (c1 + k * s1), center.y + radius * (s1 - k * c1)};
    const Point p3{center.x + radius * c1, center.y + radius * s1};
    addCurveToPoint(t, p1, p2, p3);
    a0 = a1;
  }
}

void Path::addArc(const AffineTransform* t, Point center, double radius, double start_angle,
                  double end_angle, bool clockwise) {
  // The negated comparison also refuses a NaN radius. These checks come before the joining line,
  // so arguments refused here leave the path untouched.
  if (!(radius >= 0) || !std::isfinite(radius) || !std::isfinite(start_angle) ||
      !std::isfinite(end_angle) || !PathPointFinite(center)) {
    return;
  }
  const Point start{center.x + radius * std::cos(start_angle),
                    center.y + radius * std::sin(start_angle)};
  if (HasCurrentPoint()) {
    addLineToPoint(t, start);
  } else {
    moveToPoint(t, start);
  }
  constexpr double kTurn = 2 * std::numbers::pi;
  double sweep = end_angle - start_angle;
  // A sweep is taken modulo a full turn in the asked direction; a full turn or more draws the
  // whole circle.
  if (clockwise) {
    if (sweep <= -kTurn) {
      sweep = -kTurn;
    } else {
      // fmod keeps the sign of sweep, so a positive rest runs the wrong way and loses one turn:
      // from 0 to π/2 clockwise becomes π/2 - 2π = -3π/2.
      sweep = std::fmod(sweep, kTurn);
      if (sweep > 0) sweep -= kTurn;
    }
  } else {
    if (sweep >= kTurn) {
      sweep = kTurn;
    } else {
      sweep = std::fmod(sweep, kTurn);
      if (sweep < 0) sweep += kTurn;
    }
  }
  // The line or move to the start point has been added by now, so an arc with equal angles or
  // radius 0 still moves the current point there.
  if (sweep == 0 || radius == 0) return;
  AppendArcCurves(t, center, radius, start_angle, sweep);
}

void Path::addArcToPoint(const AffineTransform* t, Point p1, Point p2, double radius) {
  if (!HasCurrentPoint() || !PathPointFinite(p1) || !PathPointFinite(p2) || !std::isfinite(radius))
    return;
  // The construction runs in the caller's space, so the current point is taken back into it.
  Point p0 = current_;
  if (t != nullptr) {
    const double det = t->a * t->d - t->b * t->c;
    // With a zero determinant the current point cannot be taken back through the transform, so
    // nothing is added.
    if (det == 0) return;
    const double x = p0.x - t->tx, y = p0.y - t->ty;
    p0 = {(t->d * x - t->c * y) / det, (-t->b * x + t->a * y) / det};
  }
  const double ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  const double cross = ux * vy - uy * vx;
  // The cross product divided by both lengths is the sine of the angle at p1, so the limit does
  // not depend on the size of the figure. Passing it keeps theta away from 0 and π, where the
  // tangent or the bisector length lb would be a zero divisor.
  if (radius <= 0 || lu == 0 || lv == 0 || std::fabs(cross) < 1e-12 * lu * lv) {
    addLineToPoint(t, p1);
    return;
  }
  // Rounding can push the quotient just past 1, for which acos returns NaN.
  const double cos_theta = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
  const double theta = std::acos(cos_theta);
  // For a right angle and radius 10, tan(45°) is 1, so both tangent points lie 10 from p1, and the
  // centre lies 10 / sin(45°), about 14.14, along the bisector.
  const double distance = radius / std::tan(theta / 2);
  const Point t0{p1.x + ux / lu * distance, p1.y + uy / lu * distance};
  const Point t1{p1.x + vx / lv * distance, p1.y + vy / lv * distance};
  // The centre lies on the bisector, `radius` from both lines.
  const double bx = ux / lu + vx / lv, by = uy / lu + vy / lv;
  const double lb = std::hypot(bx, by);
  const double to_center = radius / std::sin(theta / 2);
  const Point center{p1.x + bx / lb * to_center, p1.y + by / lb * to_center};
  const Point here = PathPointThrough(t, t0);
  // current_ is in the stored space, so the tangent point is transformed before the two are
  // compared.
  if (std::fabs(here.x - current_.x) > 1e-9 || std::fabs(here.y - current_.y) > 1e-9) {
    addLineToPoint(t, t0);
  }
  const double a0 = std::atan2(t0.y - center.y, t0.x - center.x);
  double sweep = std::atan2(t1.y - center.y, t1.x - center.x) - a0;
  // Differences of two atan2 results can reach a full turn either way; the rounding arc is the
  // short way round. Angles of π and -π/2 give -3π/2, which becomes π/2.
  if (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
  if (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
  AppendArcCurves(t, center, radius, a0, sweep);
}

void Path::closeSubpath() {
  // A second close in a row would add nothing, and the emptiness test must come first because
  // back() needs an element.
  if (!HasCurrentPoint() || elements_.back().kind == PathElement::kCloseSubpath) return;
  elements_.push_back({PathElement::kCloseSubpath, {}});
  current_ = subpath_start_;
}

void Path::addRect(const AffineTransform* t, Rect r) {
  const double x0 = r.origin.x, y0 = r.origin.y;
  const double x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  moveToPoint(t, {x0, y0});
  addLineToPoint(t, {x1, y0});
  addLineToPoint(t, {x1, y1});
  addLineToPoint(t, {x0, y1});
  closeSubpath();
}

void Path::addRoundedRect(const AffineTransform* t, Rect r, double rx, double ry) {
  const double w = std::fabs(r.size.width), h = std::fabs(r.size.height);
  // Radii that are not finite become 0 before the clamp, since NaN would pass through it.
  rx = std::clamp(std::isfinite(rx) ? rx : 0.0, 0.0, w / 2);
  ry = std::clamp(std::isfinite(ry) ? ry : 0.0, 0.0, h / 2);
  if (rx == 0 || ry == 0) {
    addRect(t, r);
    return;
  }
  // A negative width or height is turned into the same area with its smallest corner first, so the
  // corner offsets below point inwards.
  const double x0 = std::min(r.origin.x, r.origin.x + r.size.width);
  const double y0 = std::min(r.origin.y, r.origin.y + r.size.height);
  const double x1 = x0 + w, y1 = y0 + h;
  // Each corner is a unit quarter circle scaled to the ellipse's radii.
  const double k = 4.0 / 3.0 * (std::numbers::sqrt2 - 1);
  // The outline is a move, four pairs of line and curve, and a close. With rx equal to half the
  // width the horizontal lines have zero length but are still stored.
  moveToPoint(t, {x0 + rx, y0});
  addLineToPoint(t, {x1 - rx, y0});
  addCurveToPoint(t, {x1 - rx + k * rx, y0}, {x1, y0 + ry - k * ry}, {x1, y0 + ry});
  addLineToPoint(t, {x1, y1 - ry});
  addCurveToPoint(t, {x1, y1 - ry + k * ry}, {x1 - rx + k * rx, y1}, {x1 - rx, y1});
  addLineToPoint(t, {x0 + rx, y1});
  addCurveToPoint(t, {x0 + rx - k * rx, y1}, {x0, y1 - ry + k * ry}, {x0, y1 - ry});
  addLineToPoint(t, {x0, y0 + ry});
  addCurveToPoint(t, {x0, y0 + ry - k * ry}, {x0 + rx - k * rx, y0}, {x0 + rx, y0});
  closeSubpath();
}

// Elements are replayed through the public adders, so each point gets the transform and the finite
// check, and current_ and subpath_start_ follow along.
void Path::addPath(const AffineTransform* t, const Path& other) {
  for (const PathElement& e : other.elements_) {
    switch (e.kind) {
    case PathElement::kMoveTo:
      moveToPoint(t, e.points[0]);
      break;
    case PathElement::kLineTo:
      addLineToPoint(t, e.points[0]);
      break;
    case PathElement::kQuadCurveTo:
      addQuadCurveToPoint(t, e.points[0], e.points[1]);
      break;
    case PathElement::kCurveTo:
      addCurveToPoint(t, e.points[0], e.points[1], e.points[2]);
      break;
    case PathElement::kCloseSubpath:
      closeSubpath();
      break;
    }
  }
}

std::shared_ptr<Path> Path::copyByTransformingPath(const AffineTransform& t) const {
  auto copy = create();
  copy->addPath(&t, *this);
  return copy;
}

Rect Path::boundingBox() const {
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const PathElement& e : elements_) {
    const int count = e.kind == PathElement::kCloseSubpath  ? 0
                      : e.kind == PathElement::kQuadCurveTo ? 2
                      : e.kind == PathElement::kCurveTo     ? 3
                                                            : 1;
    for (int i = 0; i < count; ++i) {
      const Point p = e.points[i];
      // The first point seeds the box; starting from the zeros would stretch it to the origin for
      // a path lying elsewhere.
      if (!any) {
        x0 = x1 = p.x, y0 = y1 = p.y;
        any = true;
      }
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  }
  return {{x0, y0}, {x1 - x0, y1 - y0}};
}

bool Path::containsPoint(Point p, PathFillRule rule) const {
  if (elements_.empty() || !PathPointFinite(p)) return false;
  // cairo needs a target to create a context, but cairo_in_fill tests geometry alone and ignores
  // the surface's size, so one pixel is enough.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  TracePathInCairo(cr, *this);
  cairo_set_fill_rule(cr, rule == PathFillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                         : CAIRO_FILL_RULE_WINDING);
  const bool inside = cairo_in_fill(cr, p.x, p.y) != 0;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return inside;
}

bool Path::operator==(const Path& other) const {
  if (elements_.size() != other.elements_.size()) return false;
  for (size_t i = 0; i < elements_.size(); ++i) {
    const PathElement& a = elements_[i];
    const PathElement& b = other.elements_[i];
    if (a.kind != b.kind) return false;
    // Coordinates are compared exactly. Slots an element does not use are filled alike by the
    // adders' brace initialisation, so comparing all three is harmless. current_ and
    // subpath_start_ follow from the elements and need no comparison.
    for (int k = 0; k < 3; ++k) {
      if (a.points[k].x != b.points[k].x || a.points[k].y != b.points[k].y) return false;
    }
  }
  return true;
}

}  // namespace platform::coregraphics
