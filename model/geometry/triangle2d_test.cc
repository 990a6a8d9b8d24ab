/*
 * Checks triangles, the two triangle-list forms and collidable sets on small integer shapes whose
 * results can be worked out by hand. The triangle cases come first, then lists that turn into
 * triangles, then sets that hold regions by pointer and may own them. Each case builds its own
 * shapes, so the cases share no state and can run in any order. Ownership is observed by counting
 * destructor calls.
 */
#include "model/geometry/collidable_set2d.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/triangle2d.h"
#include "model/geometry/triangle_list2d.h"

#include <doctest/doctest.h>

#include <limits>
#include <string>

namespace kvtcore::model {
namespace kvt_geometry_triangle2d_test {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// compare clamps the length to what s has, so a text shorter than the prefix compares unequal
// without a size check.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size check must come first: with a suffix longer than s the subtraction would wrap round
  // and compare would throw std::out_of_range.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST_CASE("a triangle holds its edges from p0 but not the edge p1-p2, in either orientation") {
  struct Case {
    Point2D p;
    bool inside;
  };
  // For the first triangle below, u is y / 10 and w is x / 10. So (3, 3) sums to 0.6 and is
  // inside, (5, 5) sums to exactly 1 and is outside, and (-1, 1) fails on w = -0.1.
  const Case cases[] = {
      {{0, 0}, true},   {{5, 0}, true},   {{0, 5}, true},  {{3, 3}, true},   {{5, 5}, false},
      {{10, 0}, false}, {{0, 10}, false}, {{6, 6}, false}, {{-1, 1}, false}, {{1, -1}, false},
  };
  const Triangle2D ccw({0, 0}, {10, 0}, {0, 10});
  // Swapping p1 and p2 only swaps u and w, so the sum and the results stay the same.
  const Triangle2D cw({0, 0}, {0, 10}, {10, 0});
  for (const Case& c : cases) {
    CAPTURE(c.p.x());
    CAPTURE(c.p.y());
    CHECK(ccw.ContainsPoint(c.p) == c.inside);
    CHECK(cw.ContainsPoint(c.p) == c.inside);
  }
  // Degenerate triangles hold nothing: their determinant is 0.
  CHECK_FALSE(Triangle2D({0, 0}, {5, 5}, {10, 10}).ContainsPoint(Point2D(5, 5)));
  CHECK_FALSE(Triangle2D({3, 3}, {3, 3}, {3, 3}).ContainsPoint(Point2D(3, 3)));
}

TEST_CASE("triangle bounds, text, equality and region tests") {
  const Triangle2D t({0, 0}, {10, -2}, {4, 10});
  CHECK(t.BoundingBox() == Rectangle2D(0, -2, 10, 10));
  CHECK(t.StringValue() == "[(0, 0), (10, -2), (4, 10)]");
  CHECK(t.LastVertex() == Point2D(4, 10));
  CHECK(t.VertexAtIndex(3) == Point2D(0, 0));
  CHECK(t == Triangle2D({0, 0}, {10, -2}, {4, 10}));
  CHECK(t != Triangle2D({10, -2}, {4, 10}, {0, 0}));  // same corners, other order
  CHECK(t.Clone()->StringValue() == t.StringValue());
  // The edge from (10, -2) to (4, 10) is at x = 8 when y = 2, so this rectangle meets the triangle
  // just at its own corner (8, 2), and that counts. The next one overlaps the bounding box but not
  // the triangle: at y = 5 the edge is already back at x = 6.5.
  CHECK(t.IntersectsRegion2D(Rectangle2D(8, 2, 20, 20)));
  CHECK_FALSE(t.IntersectsRegion2D(Rectangle2D(9, 5, 20, 20)));
}

TEST_CASE("indexed triangle lists bound the named vertices; bad indices are skipped") {
  const std::vector<Point2D> vertices = {{0, 0}, {10, 0}, {0, 10}, {100, 100}};
  const IndexedTriangleList2D none(vertices, {});
  CHECK(none.BoundingRectangle() == Rectangle2D());
  CHECK(none.VertexBoundingRectangle() == Rectangle2D(0, 0, 100, 100));
  CHECK(IndexedTriangleList2D({}, {}).VertexBoundingRectangle() == Rectangle2D());

  // Three triples: one good, one with -1 and one with 4, which is past the last vertex. The bounds
  // look at single indices, not whole triples, so vertex 3 still stretches the box to 100 although
  // both triples that name it are dropped on expansion.
  const IndexedTriangleList2D list(vertices, {0, 1, 2, 1, 3, -1, 2, 3, 4});
  CHECK(list.BoundingRectangle() == Rectangle2D(0, 0, 100, 100));
  const TriangleList2D expanded(list);
  REQUIRE(expanded.triangles().size() == 1);  // the two with an index outside the list go
  CHECK(expanded.triangles()[0] == Triangle2D({0, 0}, {10, 0}, {0, 10}));
  CHECK(IndexedTriangleList2D(vertices, {5, 6}).BoundingRectangle() == Rectangle2D());

  // The text holds the object's address, which changes between runs, so only its two ends are
  // compared. The triangle count in it includes the triples with bad indices.
  const std::string text = list.StringValue();
  CHECK(StartsWith(text, "IndexedTriangleList2D 0x"));
  CHECK(EndsWith(text, ": 4 vertices, 3 triangles"));
}

TEST_CASE("triangle lists from points and from indexed lists") {
  const Point2D points[] = {{0, 0}, {10, 0}, {0, 10}, {20, 20}, {30, 20}, {20, 30}, {99, 99}};
  const TriangleList2D list(points, std::size(points));
  REQUIRE(list.triangles().size() == 2);  // the trailing point makes no triangle
  CHECK(list.triangles()[1] == Triangle2D({20, 20}, {30, 20}, {20, 30}));
  CHECK(list.BoundingRectangle() == Rectangle2D(0, 0, 30, 30));
  CHECK(TriangleList2D(points, 2).BoundingRectangle() == Rectangle2D());
  // Two indices make no whole triple, even though both are valid.
  CHECK(TriangleList2D(IndexedTriangleList2D({{1, 1}}, {0, 0})).triangles().empty());

  const TriangleList2D one(points, 3);
  const std::string text = one.StringValue();
  CHECK(StartsWith(text, "TriangleList2D 0x"));
  CHECK(EndsWith(text, ": 1:[[(0, 0), (10, 0), (0, 10)]]"));

  CollidableSet2D set(/*owns_members=*/true);
  list.AddToCollidableSet(&set);
  REQUIRE(set.members().size() == 2);
  CHECK(set.ContainsPoint(Point2D(22, 22)));
  CHECK(set.ContainsPoint(Point2D(1, 1)));
  // Inside the set's box, which runs from 0 to 30 both ways, but in the gap between the two
  // triangles.
  CHECK_FALSE(set.ContainsPoint(Point2D(15, 15)));
}

// Counts destructions, to see who deletes the members of a set.
class CountedRectangle : public Rectangle2D {
 public:
  CountedRectangle(int32_t a, int32_t b, int32_t c, int32_t d, int* deleted)
      : Rectangle2D(a, b, c, d), deleted_(deleted) {}
  // Overrides a virtual destructor, so a delete through a base pointer is counted too.
  ~CountedRectangle() override { ++*deleted_; }

 private:
  // Borrowed: the counter must outlive the rectangle, whose destructor writes to it.
  int* deleted_;
};

TEST_CASE("a set without members of positive area has the sentinel box and holds nothing") {
  CollidableSet2D empty(false);
  CHECK(empty.BoundingBox() == Rectangle2D(kMin, kMin, kMin, kMin));
  CHECK_FALSE(empty.ContainsPoint(Point2D(0, 0)));
  CHECK(empty.StringValue() == "([])");

  const Rectangle2D line(0, 0, 10, 0);  // zero height
  CollidableSet2D flat(false);
  flat.Add(&line);
  CHECK(flat.BoundingBox() == Rectangle2D(kMin, kMin, kMin, kMin));
  // The rectangle does cross the line, but a member of zero area adds nothing to the set's box, so
  // the box test refuses before the member is asked.
  CHECK_FALSE(flat.IntersectsRegion2D(Rectangle2D(-5, -5, 5, 5)));
}

TEST_CASE("the set's box rejects first; members are asked in order") {
  const Triangle2D triangle({0, 0}, {10, 0}, {0, 10});
  const Rectangle2D dot(5, 5, 5, 5);          // zero area, inside the box
  const Rectangle2D far_dot(50, 50, 50, 50);  // zero area, outside the box
  CollidableSet2D set(false);
  set.Add(&triangle);
  set.Add(&dot);
  set.Add(&far_dot);
  // Neither dot widens the box; it comes from the triangle alone.
  CHECK(set.BoundingBox() == Rectangle2D(0, 0, 10, 10));
  CHECK(set.ContainsPoint(Point2D(5, 5)));  // only the dot holds it
  CHECK(set.ContainsPoint(KVTPoint2D{1, 1}));
  CHECK_FALSE(set.ContainsPoint(Point2D(50, 50)));  // outside the box
  CHECK_FALSE(set.ContainsPoint(Point2D(9, 9)));
  CHECK(set.StringValue() == "([[(0, 0), (10, 0), (0, 10)], (x:5, y:5, w:0, h:0), "
                             "(x:50, y:50, w:0, h:0)])");

  CHECK(set.IntersectsRegion2D(Rectangle2D(2, 2, 20, 20)));
  CHECK_FALSE(set.IntersectsRegion2D(Rectangle2D(10, 0, 20, 10)));  // touches the box's edge
  CHECK_FALSE(set.IntersectsRegion2D(Rectangle2D(8, 8, 20, 20)));   // in the box, off members
}

TEST_CASE("sets compare by member identity; owning sets delete their members") {
  const Rectangle2D a(0, 0, 1, 1), b(0, 0, 2, 2), c(0, 0, 3, 3);
  CollidableSet2D ab(false), ba(false), ac(false), aab(false), abb(false);
  ab.Add(&a), ab.Add(&b);
  ba.Add(&b), ba.Add(&a);
  ac.Add(&a), ac.Add(&c);
  aab.Add(&a), aab.Add(&a), aab.Add(&b);
  abb.Add(&a), abb.Add(&b), abb.Add(&b);
  // The order of adding does not matter. Below, ab and aab differ in length, 2 against 3, although
  // they hold the same two rectangles.
  CHECK(ab == ba);
  CHECK_FALSE(ab == ac);
  CHECK_FALSE(ab == aab);
  CHECK(aab == abb);  // lengths and membership agree

  int deleted = 0;
  {
    CollidableSet2D owning(true);
    owning.Add(new CountedRectangle(0, 0, 1, 1, &deleted));
    owning.Add(new CountedRectangle(0, 0, 2, 2, &deleted));
  }
  CHECK(deleted == 2);
  // Destroyed at the end of the test, after the last check, so the count can move past 2 early
  // only if the borrowing set deletes its member.
  CountedRectangle kept(0, 0, 1, 1, &deleted);
  {
    CollidableSet2D borrowing(false);
    borrowing.Add(&kept);
  }
  CHECK(deleted == 2);
}

}  // namespace kvt_geometry_triangle2d_test
}  // namespace kvtcore::model
