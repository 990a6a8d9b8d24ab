#pragma once

// kvtcore::model::Polygon2f: a float polygon held as its vertex list, implicitly closed, tested
// with the even-odd rule over half-open upward crossings (see segments2f.h). A value; const
// operations are thread-safe.

#include "model/geometry/region2f.h"

#include <vector>

namespace kvtcore::model {

class Polygon2f : public Region2f {
 public:
  explicit Polygon2f(std::vector<math::Vector2f>&& vertices) : vertices_(std::move(vertices)) {}

  const std::vector<math::Vector2f>& vertices() const { return vertices_; }

  // The tightest rectangle around the vertices.
  Rectangle2f BoundingBox() const override;
  bool ContainsPoint(const math::Vector2f& p) const override;
  // "[" + "[" + the vertices' texts separated by ", " + "]" + "]".
  std::string StringValue() const override;
  std::unique_ptr<Region2f> Clone() const override;
  size_t NumberOfVertices() const override { return vertices_.size(); }
  // The caller keeps i below NumberOfVertices().
  math::Vector2f VertexAtIndex(size_t i) const override { return vertices_[i]; }

 private:
  std::vector<math::Vector2f> vertices_;
};

}  // namespace kvtcore::model
