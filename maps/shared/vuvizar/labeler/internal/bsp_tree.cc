/*
 * Indexes label candidates by their boxes in a tree of cells, so that work on one box touches only
 * the leaves it meets. A node is either a leaf holding elements or an interior node whose two
 * children hold them instead. Insertion splits a full leaf while its cell is large enough, and
 * removal never merges cells back. A box crossing a cut is stored in every leaf it meets, so a
 * caller walking several leaves can see one candidate repeatedly.
 */
#include "maps/shared/vuvizar/labeler/internal/bsp_tree.h"

#include "schemas/vuvizar/bsp_tree_config.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vuvizar::labeler {
namespace {

// Halving a cell with a zero, negative or NaN minimum never reaches the minimum: more boxes
// than a leaf holds meeting at one point would split forever. One pixel is the finest cell
// that still tells two labels apart.
float SaneMinimum(float m) {
  return std::isfinite(m) && m > 0 ? m : 1.0f;
}

bool Meets(const BSPTree::Box& a, const BSPTree::Box& b) {
  return a.BoundingBox().Overlaps(b.BoundingBox());
}

}  // namespace

BSPTree::BSPTree(const Box& bounds, float min_cell_width, float min_cell_height,
                 uint32_t max_elements_per_leaf)
    : min_cell_width_(SaneMinimum(min_cell_width)), min_cell_height_(SaneMinimum(min_cell_height)),
      max_elements_per_leaf_(max_elements_per_leaf), bounds_(bounds) {}

BSPTree::~BSPTree() = default;

bool BSPTree::IntersectsLeafNodes(const Box& box, std::vector<BSPTree*>& out) {
  if (!Meets(bounds_, box)) return false;
  if (IsLeaf()) {
    out.push_back(this);
    return true;
  }
  // Both children are visited before the results are combined; a short-circuiting || would skip
  // the second child's leaves.
  const bool first = first_child_->IntersectsLeafNodes(box, out);
  const bool second = second_child_->IntersectsLeafNodes(box, out);
  return first || second;
}

void BSPTree::Add(const Box& box, const LabelCandidate* candidate) {
  // Leaves are gathered before any of them splits. The pointers stay valid, since a split only
  // gives a leaf children and destroys no node. A box outside the root's bounds finds no leaf and
  // is not stored.
  std::vector<BSPTree*> leaves;
  IntersectsLeafNodes(box, leaves);
  for (BSPTree* leaf : leaves) leaf->AddAndSplitIfNecessary(box, candidate);
}

void BSPTree::AddAndSplitIfNecessary(const Box& box, const LabelCandidate* candidate) {
  BSPTree* node = this;
  while (true) {
    // The capacity gives way when the cell cannot be split: the leaf then simply grows past it.
    if (node->elements_.size() < node->max_elements_per_leaf_ || !node->Split()) {
      node->elements_.push_back({box, candidate});
      return;
    }
    if (Meets(node->first_child_->bounds_, box)) {
      node->first_child_->AddAndSplitIfNecessary(box, candidate);
    }
    if (!Meets(node->second_child_->bounds_, box)) return;
    node = node->second_child_.get();
  }
}

bool BSPTree::CanSplit() const {
  const Bounds<Vec2f> b = bounds_.BoundingBox();
  return b.max.x - b.min.x >= 2 * min_cell_width_ || b.max.y - b.min.y >= 2 * min_cell_height_;
}

bool BSPTree::Split() {
  if (!IsLeaf() || !CanSplit()) return false;
  const Vec2f lo = bounds_.min();
  const Vec2f hi = bounds_.max();
  const float w = hi.x - lo.x;
  const float h = hi.y - lo.y;
  Box first;
  Box second;
  // Cuts the axis with more room, measured in minimum cells. With a 100 x 20 minimum, a 150 x 40
  // cell compares 0.75 to 1 and is cut across its height, leaving two 150 x 20 cells.
  if ((w / 2) / min_cell_width_ > (h / 2) / min_cell_height_) {
    const float cut = lo.x + w / 2;
    // An infinite or NaN cell, or one too narrow for float to halve, has no cut inside it.
    if (!(lo.x < cut && cut < hi.x)) return false;
    first = Box(lo, Vec2f(cut, hi.y));
    second = Box(Vec2f(cut, lo.y), hi);
  } else {
    const float cut = lo.y + h / 2;
    if (!(lo.y < cut && cut < hi.y)) return false;
    first = Box(lo, Vec2f(hi.x, cut));
    second = Box(Vec2f(lo.x, cut), hi);
  }
  first_child_ =
      std::make_unique<BSPTree>(first, min_cell_width_, min_cell_height_, max_elements_per_leaf_);
  second_child_ =
      std::make_unique<BSPTree>(second, min_cell_width_, min_cell_height_, max_elements_per_leaf_);
  // An interior node must keep no elements, because searches return leaves only and would never
  // reach them.
  std::vector<Element> elements = std::move(elements_);
  elements_.clear();
  for (const Element& e : elements) {
    if (Meets(first_child_->bounds_, e.box)) first_child_->Add(e.box, e.candidate);
    if (Meets(second_child_->bounds_, e.box)) second_child_->Add(e.box, e.candidate);
  }
  return true;
}

void BSPTree::Remove(const Box& box, const LabelCandidate* candidate) {
  std::vector<BSPTree*> leaves;
  IntersectsLeafNodes(box, leaves);
  for (BSPTree* leaf : leaves) leaf->RemoveElement(box, candidate);
}

void BSPTree::RemoveElement(const Box& box, const LabelCandidate* candidate) {
  // Matches this candidate's entries that lie wholly inside the given box, edges included.
  // Removing with (0, 0)-(10, 10) drops an entry of (2, 2)-(8, 8) but keeps one of (2, 2)-(12, 8).
  std::erase_if(elements_, [&](const Element& e) {
    return e.candidate == candidate && box.min().x <= e.box.min().x &&
           box.min().y <= e.box.min().y && box.max().x >= e.box.max().x &&
           box.max().y >= e.box.max().y;
  });
}

std::unique_ptr<BSPTree> CreateBSPTreeForViewport(const LabelerOptions& options,
                                                  const Rectangle<Vec2f>& viewport, float margin) {
  // bsp_tree_config() is the default instance when absent, so the defaults apply then.
  const BSPTreeConfig& config = options.bsp_tree_config();
  const float w = viewport.max().x - viewport.min().x;
  const float h = viewport.max().y - viewport.min().y;
  // Minimum cells follow the viewport without its margin. A height of 1000 with 20 divisions and a
  // width factor of 4 gives cells of at least 200 x 50, the width being capped at the viewport's.
  const float min_cell_height = h / config.viewport_height_divisions();
  const float wide = h / config.viewport_height_divisions() * config.cell_width_factor();
  const float min_cell_width = wide < w ? wide : w;
  const BSPTree::Box bounds(Vec2f(viewport.min().x - margin, viewport.min().y - margin),
                            Vec2f(viewport.max().x + margin, viewport.max().y + margin));
  return std::make_unique<BSPTree>(bounds, min_cell_width, min_cell_height,
                                   static_cast<uint32_t>(config.leaf_capacity()));
}

}  // namespace vuvizar::labeler
