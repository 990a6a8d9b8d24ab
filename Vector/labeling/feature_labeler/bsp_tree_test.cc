#include "Vector/labeling/feature_labeler/bsp_tree.h"
#include "model/geometry/rectangle2f.h"

#include <doctest/doctest.h>

#include <vector>

namespace bsp_tree_test {

using kvtcore::model::Rectangle2f;
using Tree = kvtcore::utils::BSPTree<int>;

size_t CountLeaves(const Tree::Node& n) {
  return n.IsLeaf() ? 1 : CountLeaves(*n.first_child()) + CountLeaves(*n.second_child());
}

TEST_CASE("a full leaf splits across its longer side and every stored region stays findable") {
  // 300 x 100 with cells of at least 30 x 20 and two elements per leaf: the halves are 5
  // minimum cells wide and 2.5 high, so the cut runs across the width.
  Tree tree(Rectangle2f(0, 0, 300, 100), 30, 20, 2);
  tree.Add(Rectangle2f(10, 10, 20, 20), 1);
  tree.Add(Rectangle2f(260, 10, 270, 20), 2);
  CHECK(tree.root().IsLeaf());
  tree.Add(Rectangle2f(140, 40, 160, 60), 3);  // the third splits the root, left and right
  REQUIRE_FALSE(tree.root().IsLeaf());
  CHECK(tree.root().first_child()->bounds() == Rectangle2f(0, 0, 150, 100));
  CHECK(tree.root().second_child()->bounds() == Rectangle2f(150, 0, 300, 100));
  // Region 3 straddles the cut: it is stored on both sides and answered once.
  CHECK(tree.root().first_child()->element_count() == 2);
  CHECK(tree.root().second_child()->element_count() == 2);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(145, 45, 155, 55)) == std::vector<int>{3});
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(0, 0, 300, 100)) ==
        std::vector<int>{1, 2, 3});
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(50, 50, 60, 60)).empty());
  CHECK(tree.Intersects(Rectangle2f(15, 15, 40, 40)));
  CHECK_FALSE(tree.Intersects(Rectangle2f(30, 30, 40, 40)));
}

TEST_CASE("a leaf as many minimum cells wide as high is cut across its height") {
  Tree tree(Rectangle2f(0, 0, 300, 100), 30, 10, 0);
  tree.Add(Rectangle2f(10, 10, 20, 20), 1);
  REQUIRE_FALSE(tree.root().IsLeaf());
  CHECK(tree.root().first_child()->bounds() == Rectangle2f(0, 0, 300, 50));
}

TEST_CASE("a portrait phone screen, narrower than two cells, is still cut across its height") {
  // Cells a tenth of the height high and three heights wide: 192 x 576 on 1080 x 1920.
  Tree tree(Rectangle2f(0, 0, 1080, 1920), 576, 192, 6);
  for (int i = 0; i < 7; ++i) tree.Add(Rectangle2f(10, i * 250.0f, 50, i * 250.0f + 20), i);
  REQUIRE_FALSE(tree.root().IsLeaf());
  CHECK(tree.root().first_child()->bounds() == Rectangle2f(0, 0, 1080, 960));
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(0, 1490, 100, 1510)) == std::vector<int>{6});
}

TEST_CASE("a leaf at the minimum cell size keeps taking elements past its capacity") {
  Tree tree(Rectangle2f(0, 0, 40, 40), 30, 30, 1);
  for (int i = 0; i < 10; ++i) tree.Add(Rectangle2f(1 + i, 1, 2 + i, 2), i);
  CHECK(tree.root().IsLeaf());
  CHECK(tree.root().element_count() == 10);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(0, 0, 40, 40)).size() == 10);
}

TEST_CASE("regions outside the bounds are stored nowhere; removal needs a covering region") {
  Tree tree(Rectangle2f(0, 0, 100, 100), 10, 10, 1);
  tree.Add(Rectangle2f(200, 200, 210, 210), 7);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(-1000, -1000, 1000, 1000)).empty());

  for (int i = 0; i < 8; ++i) tree.Add(Rectangle2f(i * 12, 5, i * 12 + 10, 15), i);
  CHECK(CountLeaves(tree.root()) > 1);
  // A smaller region does not cover the stored one; the same or a larger one removes it, and
  // only for its own value.
  tree.Remove(Rectangle2f(13, 6, 20, 14), 1);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(15, 10, 16, 11)) == std::vector<int>{1});
  tree.Remove(Rectangle2f(11, 4, 23, 16), 2);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(15, 10, 16, 11)) == std::vector<int>{1});
  tree.Remove(Rectangle2f(11, 4, 23, 16), 1);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(15, 10, 16, 11)).empty());
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(0, 0, 100, 100)).size() == 7);
}

TEST_CASE("a tree over an empty viewport still ends its splits") {
  Tree tree(Rectangle2f(0, 0, 0, 0), 0, 0, 1);
  for (int i = 0; i < 5; ++i) tree.Add(Rectangle2f(-1, -1, 1, 1), i);
  CHECK(tree.PayloadForIntersectedElements(Rectangle2f(-1, -1, 1, 1)).size() <= 5);
}

}  // namespace bsp_tree_test
