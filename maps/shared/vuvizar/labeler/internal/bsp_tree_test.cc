/*
 * Checks the BSP tree through its public interface: boxes go in with Add, come out with Remove,
 * and are read back by a region query or by walking the leaves. The first cases pin where a full
 * leaf is cut and when cutting stops, the middle ones cover removal and query answers, and the
 * last ones cover unusable minimum sizes and the tree built for a viewport. Candidates are made-up
 * addresses that serve only as identities, so the tree must not read through them.
 */
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/labeler/internal/bsp_tree.h"
#include "schemas/vuvizar/bsp_tree_config.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vuvizar::labeler {
namespace {

using TreeBox = BSPTree::Box;

// The tree never reads a candidate: distinct addresses are enough.
const LabelCandidate* TreeCand(int i) {
  // Starts at 0x1000 so that index 0 is not null; addresses grow with the index, so sorting the
  // pointers sorts by index.
  return reinterpret_cast<const LabelCandidate*>(static_cast<uintptr_t>(0x1000 + 16 * i));
}

// Takes the minimum corner first. Equal corners give a point box, which the tests use both as an
// element and as a query.
TreeBox MakeBox(float x0, float y0, float x1, float y1) {
  return TreeBox(Vec2f(x0, y0), Vec2f(x1, y1));
}

// Collects hits in leaf order. The visited set is new for each call, because a candidate already
// in it would be skipped.
std::vector<const LabelCandidate*> TreeHits(const BSPTree& tree, const Region<Vec2f>& region) {
  std::vector<const LabelCandidate*> out;
  KVTx_corex::flat_hash_set<const LabelCandidate*> visited;
  tree.ForEachIntersectingLabelCandidateInternal(
      region,
      [&](const LabelCandidate* c) {
        out.push_back(c);
        return true;
      },
      visited);
  return out;
}

// Every leaf, and how many elements of `c` it holds.
void TreeLeaves(const BSPTree& node, std::vector<const BSPTree*>& out) {
  if (node.IsLeaf()) {
    out.push_back(&node);
    return;
  }
  // First child before second, the order in which a query visits the leaves.
  TreeLeaves(*node.first_child(), out);
  TreeLeaves(*node.second_child(), out);
}

TEST_CASE("one box past capacity splits the leaf once, across its longer side") {
  struct Case {
    TreeBox root;
    float min_w, min_h;
    bool across_x;
  };
  // The first root is longer in pixels along x, yet measures 1920 / 324 = 5.93 minimum widths
  // against 1080 / 108 = 10 minimum heights. The figures beside it are half of these: the sides a
  // cut would leave.
  const Case cases[] = {
      {MakeBox(0, 0, 1920, 1080), 324, 108, false},  // 2.96 widths < 5 heights: across y
      {MakeBox(0, 0, 400, 100), 10, 10, true},
      {MakeBox(0, 0, 100, 100), 10, 10, false},  // equal ratios split across y
  };
  for (const Case& c : cases) {
    CAPTURE(c.across_x);
    BSPTree tree(c.root, c.min_w, c.min_h, 2);
    const float mx = (c.root.min().x + c.root.max().x) / 2;
    const float my = (c.root.min().y + c.root.max().y) / 2;
    // Two boxes fill the leaf to its capacity of 2, so it must still be whole at the check below.
    tree.Add(MakeBox(1, 1, 2, 2), TreeCand(0));
    tree.Add(MakeBox(mx - 1, my - 1, mx + 1, my + 1), TreeCand(1));  // straddles either cut
    CHECK(tree.IsLeaf());
    // The third box exceeds the capacity. It sits at the maximum corner, so it falls in the second
    // child whichever axis is cut.
    tree.Add(
        MakeBox(c.root.max().x - 2, c.root.max().y - 2, c.root.max().x - 1, c.root.max().y - 1),
        TreeCand(2));
    REQUIRE_FALSE(tree.IsLeaf());
    CHECK(tree.elements().empty());
    const BSPTree& first = *tree.first_child();
    const BSPTree& second = *tree.second_child();
    REQUIRE(first.IsLeaf());
    REQUIRE(second.IsLeaf());
    if (c.across_x) {
      // The children share the cut line: the first ends at mx and the second starts there, leaving
      // no gap.
      CHECK(first.bounds() == TreeBox(c.root.min(), Vec2f(mx, c.root.max().y)));
      CHECK(second.bounds() == TreeBox(Vec2f(mx, c.root.min().y), c.root.max()));
    } else {
      CHECK(first.bounds() == TreeBox(c.root.min(), Vec2f(c.root.max().x, my)));
      CHECK(second.bounds() == TreeBox(Vec2f(c.root.min().x, my), c.root.max()));
    }
    // The straddling box is held by both children, and each keeps the order of insertion. Two
    // elements fit the capacity, so neither child splits again.
    REQUIRE(first.elements().size() == 2);
    CHECK(first.elements()[0].candidate == TreeCand(0));
    CHECK(first.elements()[1].candidate == TreeCand(1));
    REQUIRE(second.elements().size() == 2);
    CHECK(second.elements()[0].candidate == TreeCand(1));
    CHECK(second.elements()[1].candidate == TreeCand(2));
    CHECK(first.min_cell_width() == c.min_w);
    CHECK(second.max_elements_per_leaf() == 2);
  }
}

TEST_CASE("a cell too small to split keeps every box past its capacity") {
  BSPTree tree(MakeBox(0, 0, 30, 30), 20, 20, 2);
  // A side needs at least 2 * 20 = 40 to be cut and the root has 30, so five boxes stay in a leaf
  // of capacity 2.
  for (int i = 0; i < 5; ++i) tree.Add(MakeBox(i, i, i + 1, i + 1), TreeCand(i));
  CHECK(tree.IsLeaf());
  CHECK(tree.elements().size() == 5);
}

TEST_CASE("boxes touching the root are stored; boxes outside it or with NaN are not") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Capacity 8 keeps the root a leaf, so its own element count shows directly which boxes were
  // stored.
  BSPTree tree(MakeBox(0, 0, 100, 100), 10, 10, 8);
  tree.Add(MakeBox(100, 100, 120, 120), TreeCand(0));  // touches a corner
  tree.Add(MakeBox(-20, 40, 0, 50), TreeCand(1));      // touches an edge
  tree.Add(MakeBox(101, 0, 120, 10), TreeCand(2));
  tree.Add(MakeBox(nan, 0, 10, 10), TreeCand(3));
  CHECK(tree.elements().size() == 2);
  CHECK(TreeHits(tree, MakeBox(0, 0, 100, 100)) == std::vector{TreeCand(0), TreeCand(1)});
}

TEST_CASE("removal takes the candidate's boxes within the given box from every leaf") {
  BSPTree tree(MakeBox(0, 0, 100, 100), 10, 10, 1);
  tree.Add(MakeBox(40, 40, 60, 60), TreeCand(0));  // spans every leaf after the splits
  tree.Add(MakeBox(45, 45, 55, 55), TreeCand(0));  // the same candidate again
  tree.Add(MakeBox(10, 10, 20, 20), TreeCand(1));
  tree.Add(MakeBox(80, 80, 90, 90), TreeCand(2));
  REQUIRE_FALSE(tree.IsLeaf());

  SUBCASE("a smaller box removes nothing larger") {
    // Candidate 0 has two stored boxes. This call matches the 45 to 55 box exactly, and the point
    // query still finds the candidate through its 40 to 60 box.
    tree.Remove(MakeBox(45, 45, 55, 55), TreeCand(0));
    CHECK(TreeHits(tree, MakeBox(50, 50, 50, 50)) == std::vector{TreeCand(0)});
    // 44 to 59 overlaps the 40 to 60 box but does not contain it, so that element has to stay.
    tree.Remove(MakeBox(44, 44, 59, 59), TreeCand(0));
    CHECK(TreeHits(tree, MakeBox(50, 50, 50, 50)) == std::vector{TreeCand(0)});
  }
  SUBCASE("a containing box removes both elements everywhere, and only that candidate's") {
    tree.Remove(MakeBox(0, 0, 100, 100), TreeCand(0));
    CHECK(TreeHits(tree, MakeBox(0, 0, 100, 100)) == std::vector{TreeCand(1), TreeCand(2)});
    std::vector<const BSPTree*> leaves;
    TreeLeaves(tree, leaves);
    // Looks at the stored elements themselves, without the pruning and duplicate filtering of a
    // query.
    for (const BSPTree* leaf : leaves) {
      for (const BSPTree::Element& e : leaf->elements()) CHECK(e.candidate != TreeCand(0));
    }
  }
  SUBCASE("another candidate or a missing element is left alone") {
    tree.Remove(MakeBox(0, 0, 100, 100), TreeCand(9));
    // Four elements were added but two share candidate 0, so three distinct candidates remain.
    CHECK(TreeHits(tree, MakeBox(0, 0, 100, 100)).size() == 3);
  }
}

TEST_CASE("a query reports each candidate once, exactly, and stops when asked") {
  BSPTree tree(MakeBox(0, 0, 100, 100), 5, 5, 1);
  tree.Add(MakeBox(0, 0, 100, 100), TreeCand(0));  // in every leaf
  tree.Add(MakeBox(10, 10, 12, 12), TreeCand(1));
  tree.Add(MakeBox(80, 10, 82, 12), TreeCand(2));
  tree.Add(MakeBox(81, 81, 83, 83), TreeCand(3));
  CHECK(TreeHits(tree, MakeBox(0, 0, 100, 100)).size() == 4);
  // Candidate 1 ends at (12, 12) and counts by touching the region's corner. Candidate 2 starts at
  // x = 80, one past the region's edge at 79, and is left out.
  std::vector<const LabelCandidate*> near = TreeHits(tree, MakeBox(12, 12, 79, 79));
  std::sort(near.begin(), near.end());
  CHECK(near == std::vector{TreeCand(0), TreeCand(1)});

  // The triangle's box meets (81, 81)-(83, 83) but the triangle does not.
  const Polygon<Vec2f> triangle({{70, 70}, {90, 70}, {70, 90}});
  // The slanted side is x + y = 160, and the nearest corner of candidate 3 has 81 + 81 = 162, so
  // only the test against the region itself rejects it.
  CHECK(TreeHits(tree, triangle) == std::vector{TreeCand(0)});

  KVTx_corex::flat_hash_set<const LabelCandidate*> visited;
  int calls = 0;
  // Candidate 0 lies in every leaf, so more elements remain after the first call; the false must
  // pass up through the recursion to end the whole query.
  CHECK_FALSE(tree.ForEachIntersectingLabelCandidateInternal(
      MakeBox(0, 0, 100, 100),
      [&](const LabelCandidate*) {
        ++calls;
        return false;
      },
      visited));
  CHECK(calls == 1);
}

TEST_CASE("degenerate minimum sizes still end splitting and keep every box findable") {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    TreeBox root;
    float min_w, min_h;
  };
  // Zero, negative, NaN and infinite minimums are replaced, while 1e-30 is a valid size and is
  // kept. Cells beside x = 50 then run out of float precision long before they get that narrow, so
  // the size limit alone cannot end the cutting.
  const Case cases[] = {
      {"zero", MakeBox(0, 0, 100, 100), 0, 0},
      {"negative", MakeBox(0, 0, 100, 100), -5, -5},
      {"NaN", MakeBox(0, 0, 100, 100), nan, nan},
      {"infinite division", MakeBox(0, 0, 100, 100), inf, inf},
      {"zero-height root", MakeBox(0, 0, 100, 0), 0, 0},
      {"infinite root", MakeBox(-inf, -inf, inf, inf), 1, 1},
      {"tiny minimum", MakeBox(0, 0, 100, 100), 1e-30f, 1e-30f},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    BSPTree tree(c.root, c.min_w, c.min_h, 2);
    // All 40 boxes are the same point, so no cut can separate them and capacity 2 stays exceeded.
    for (int i = 0; i < 40; ++i) tree.Add(MakeBox(50, 0, 50, 0), TreeCand(i));
    CHECK(TreeHits(tree, MakeBox(50, 0, 50, 0)).size() == 40);
    std::vector<const BSPTree*> leaves;
    TreeLeaves(tree, leaves);
    for (const BSPTree* leaf : leaves) {
      // This comparison is false for NaN as well as for zero and negative values.
      CHECK(leaf->min_cell_width() > 0);
      CHECK(std::isfinite(leaf->min_cell_height()));
    }
  }
}

TEST_CASE("the pass's tree: viewport cells from the configuration, defaults when absent") {
  const TreeBox viewport = MakeBox(0, 0, 1920, 1080);
  LabelerOptions options;
  SUBCASE("absent configuration: 10 divisions, width factor 3, 6 per leaf") {
    const auto tree = CreateBSPTreeForViewport(options, viewport, 128);
    // The margin widens only the root: the cell height is 1080 / 10 = 108, not a tenth of the
    // grown height 1336.
    CHECK(tree->bounds() == MakeBox(-128, -128, 2048, 1208));
    CHECK(tree->min_cell_height() == 108);
    CHECK(tree->min_cell_width() == 324);
    CHECK(tree->max_elements_per_leaf() == 6);
  }
  SUBCASE("the width is at most the viewport's") {
    // The height is 1000 / 10 = 100, so the width would be 100 * 100 = 10000 without the cap of
    // 200.
    options.mutable_bsp_tree_config()->set_cell_width_factor(100);
    const auto tree = CreateBSPTreeForViewport(options, MakeBox(0, 0, 200, 1000), 0);
    CHECK(tree->bounds() == MakeBox(0, 0, 200, 1000));
    CHECK(tree->min_cell_width() == 200);
    CHECK(tree->min_cell_height() == 100);
  }
  SUBCASE("zero divisions or a zero width factor: one-pixel cells where the size is lost") {
    options.mutable_bsp_tree_config()->set_viewport_height_divisions(0);
    options.mutable_bsp_tree_config()->set_leaf_capacity(0);
    auto tree = CreateBSPTreeForViewport(options, viewport, 0);
    CHECK(tree->min_cell_height() == 1);
    CHECK(tree->min_cell_width() == 1920);  // infinite, so the viewport width
    CHECK(tree->max_elements_per_leaf() == 0);
    // Divisions are still 0 here, so the width is infinity * 0, which is NaN.
    options.mutable_bsp_tree_config()->set_cell_width_factor(0);
    tree = CreateBSPTreeForViewport(options, viewport, 0);
    CHECK(tree->min_cell_width() == 1920);  // NaN compares as not smaller
    options.mutable_bsp_tree_config()->set_viewport_height_divisions(10);
    tree = CreateBSPTreeForViewport(options, viewport, 0);
    // Now 108 * 0 = 0 gives a real but unusable width, which becomes one pixel.
    CHECK(tree->min_cell_width() == 1);
    CHECK(tree->min_cell_height() == 108);
    // With capacity 0 even a single element is over the limit, so only the cell size can end the
    // splitting.
    for (int i = 0; i < 20; ++i) tree->Add(MakeBox(5, 5, 5, 5), TreeCand(i));
    CHECK(TreeHits(*tree, MakeBox(5, 5, 5, 5)).size() == 20);
  }
}

}  // namespace
}  // namespace vuvizar::labeler
