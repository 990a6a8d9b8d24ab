#pragma once

// Float segment tests of kvtcore::math, for shapes in screen pixels and label frames: line and
// segment intersection, segment intersection with flags for collinear overlaps and touching
// ends, the upward-crossing test of point-in-polygon, and the affine transform of a point.
// Every product is rounded to float on its own. Pure functions, safe on any thread; NaN inputs
// give defined answers (noted where they decide).

#include "model/geometry/matrix3f.h"
#include "model/geometry/vector2f.h"

namespace kvtcore::math {

// True when the line through a and b meets the segment c-d (with `unbounded`, the whole line
// through c and d); then writes the meeting point to `point` when it is not null. A segment
// parallel to the line meets it where c, else d, lies on it (an orientation that is NaN counts
// as on the line).
bool LineAndSegmentIntersect(const Vector2f& a, const Vector2f& b, const Vector2f& c,
                             const Vector2f& d, Vector2f* point, bool unbounded);

// True when the segments a-b and c-d meet. With `ignore_collinear`, overlapping collinear
// segments do not count (and segments starting at the same point in parallel do not either);
// with `exclusive`, touching at an end does not count: only proper crossings.
bool SegmentsIntersect(const Vector2f& a, const Vector2f& b, const Vector2f& c, const Vector2f& d,
                       bool ignore_collinear, bool exclusive);

// True when segment a-b crosses the vertical line through p strictly above p; x ranges are
// half-open (the smaller end included).
bool CrossesAbove(const Vector2f& a, const Vector2f& b, const Vector2f& p);

// The affine part of `m` applied to (x, y, 1), the translation added last; no perspective
// division.
Vector2f MakeTransformedVec2f(const Matrix3f& m, float x, float y);

}  // namespace kvtcore::math
