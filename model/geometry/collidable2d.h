#pragma once

// kvtcore::model::Collidable2D: the root of everything in world units that can be hit-tested
// (regions, triangles, sets of shapes). Shapes are not changed after construction, so their
// const operations may run on several threads at once.

#include "model/geometry/point2d.h"

#include <string>

namespace kvtcore::model {

class Rectangle2D;
class Region2D;

class Collidable2D {
 public:
  virtual ~Collidable2D() = default;

  // An axis-aligned rectangle around the shape, for cheap rejection before exact tests.
  virtual Rectangle2D BoundingBox() const = 0;
  virtual bool ContainsPoint(const Point2D& p) const = 0;
  virtual bool IntersectsRegion2D(const Region2D& region) const = 0;
  virtual std::string StringValue() const = 0;
};

}  // namespace kvtcore::model
