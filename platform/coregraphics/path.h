#pragma once

// Paths: subpaths of lines and Bézier curves in user space, built by a mutable path and read
// back element by element. Arcs are stored as the cubic curves that trace them (a quarter
// circle or less per curve), so an arc drawn through a transform that scales unevenly becomes
// the ellipse it should.
//
// Every adding call takes an optional transform (null: none) applied to the points it is
// given. A line or curve added to a path with no current point starts a subpath at its first
// point, as a move would. Points that are not finite are refused (the call does nothing), so a
// path never holds NaN or infinities.
//
// Thread safety: a path belongs to one thread while it is built; a finished path held through
// std::shared_ptr<const Path> may be read from any thread.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"

#include <memory>
#include <vector>

namespace platform::coregraphics {

enum class PathFillRule { kWinding, kEvenOdd };

struct PathElement {
  enum Kind { kMoveTo, kLineTo, kQuadCurveTo, kCurveTo, kCloseSubpath } kind;
  // Move and line: points[0]. Quadratic: control points[0], end points[1]. Cubic: controls
  // points[0] and points[1], end points[2]. Close: none.
  Point points[3];
};

class Path {
 public:
  static std::shared_ptr<Path> create() { return std::make_shared<Path>(); }

  void moveToPoint(const AffineTransform* t, Point p);
  void addLineToPoint(const AffineTransform* t, Point p);
  void addQuadCurveToPoint(const AffineTransform* t, Point control, Point end);
  void addCurveToPoint(const AffineTransform* t, Point control1, Point control2, Point end);
  // The circle arc about `center` from `start_angle` to `end_angle` (radians, measured from +x
  // towards +y); `clockwise` runs towards smaller angles. With a current point a line joins it
  // to the arc's start; without one the arc starts a subpath. A negative radius does nothing.
  void addArc(const AffineTransform* t, Point center, double radius, double start_angle,
              double end_angle, bool clockwise);
  // Rounds the corner at `p1` between the line from the current point to `p1` and the line from
  // `p1` to `p2` with a circle of `radius`: a line to the first tangent point (left out when the
  // current point is already there), then the arc to the second. A radius of 0, or points in
  // one line, give a line to `p1`. Without a current point it does nothing.
  void addArcToPoint(const AffineTransform* t, Point p1, Point p2, double radius);
  void closeSubpath();
  // A closed subpath: the corners clockwise on screen from the rectangle's origin.
  void addRect(const AffineTransform* t, Rect rect);
  // A closed rectangle whose corners are quarter ellipses of radii `rx`, `ry` (each at most half
  // its side; negative radii count as 0).
  void addRoundedRect(const AffineTransform* t, Rect rect, double rx, double ry);
  void addPath(const AffineTransform* t, const Path& other);

  // A new path of this one's elements through `t`.
  std::shared_ptr<Path> copyByTransformingPath(const AffineTransform& t) const;

  const std::vector<PathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  // The end of the last element; (0, 0) for an empty path.
  Point currentPoint() const { return current_; }
  // The smallest upright rectangle holding every point, control points included; a zero
  // rectangle at the origin for an empty path.
  Rect boundingBox() const;
  // Whether the point lies inside the path filled by the rule (open subpaths count as closed).
  bool containsPoint(Point p, PathFillRule rule) const;

  bool operator==(const Path& other) const;

 private:
  // Adds the arc as cubic curves; the current point must be at its start.
  void AppendArcCurves(const AffineTransform* t, Point center, double radius, double start,
                       double sweep);
  bool HasCurrentPoint() const { return !elements_.empty(); }

  std::vector<PathElement> elements_;
  Point current_;
  Point subpath_start_;
};

}  // namespace platform::coregraphics
