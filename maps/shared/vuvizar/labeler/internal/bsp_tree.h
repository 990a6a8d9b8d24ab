#pragma once

// vuvizar::labeler::BSPTree: the spatial index of one labeling pass. Every placed label is
// stored under its screen bounding box in each leaf cell the box meets (touching counts), and
// overlap tests ask it for the placed labels whose boxes meet a region.
//
// A leaf holds up to `max_elements_per_leaf` elements; one more splits it in two across its
// longer side, measured in minimum cell sizes. A cell that cannot split (both sides below twice
// the minimum) keeps growing past its capacity, so every box stays stored and findable.
// Nodes are only ever split, never merged. A box outside the root cell (or with a NaN
// coordinate) is not stored: it cannot meet anything in the tree.
//
// Owns its nodes and element boxes, never the candidates. Labeling thread only.

#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/core/region.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vuvizar {
class BSPTreeConfig;
}  // namespace vuvizar

namespace vuvizar::labeler {

class LabelCandidate;
class LabelerOptions;

class BSPTree {
 public:
  using Box = Rectangle<Vec2f>;

  struct Element {
    Box box;
    const LabelCandidate* candidate;
  };

  // A single empty leaf. A minimum size that is not a positive finite number (a viewport of
  // zero height, a configuration of zeros) counts as one pixel, so splitting always ends.
  BSPTree(const Box& bounds, float min_cell_width, float min_cell_height,
          uint32_t max_elements_per_leaf);
  BSPTree(const BSPTree&) = delete;
  BSPTree& operator=(const BSPTree&) = delete;
  ~BSPTree();

  // Stores the element in every leaf whose cell meets `box`.
  void Add(const Box& box, const LabelCandidate* candidate);
  // Erases, from every leaf whose cell meets `box`, the elements of `candidate` whose box lies
  // within `box` (equality counts): a label can be removed with a box that has grown since it
  // was stored. A larger stored box of the same candidate stays.
  void Remove(const Box& box, const LabelCandidate* candidate);

  // Calls `visitor(const LabelCandidate*)` once for each distinct candidate with an element whose
  // box meets `region`, in leaf order, until the visitor returns false (stop). Returns false when
  // stopped. `visited` collects the candidates seen; pass an empty set.
  template <typename Visitor>
  bool ForEachIntersectingLabelCandidateInternal(
      const Region<Vec2f>& region, Visitor&& visitor,
      KVTx_corex::flat_hash_set<const LabelCandidate*>& visited) const;

  const Box& bounds() const { return bounds_; }
  float min_cell_width() const { return min_cell_width_; }
  float min_cell_height() const { return min_cell_height_; }
  uint32_t max_elements_per_leaf() const { return max_elements_per_leaf_; }
  bool IsLeaf() const { return first_child_ == nullptr; }
  const BSPTree* first_child() const { return first_child_.get(); }
  const BSPTree* second_child() const { return second_child_.get(); }
  const std::vector<Element>& elements() const { return elements_; }

 private:
  bool IntersectsLeafNodes(const Box& box, std::vector<BSPTree*>& out);
  void AddAndSplitIfNecessary(const Box& box, const LabelCandidate* candidate);
  void RemoveElement(const Box& box, const LabelCandidate* candidate);
  bool CanSplit() const;
  bool Split();

  float min_cell_width_;
  float min_cell_height_;
  uint32_t max_elements_per_leaf_;
  Box bounds_;
  std::unique_ptr<BSPTree> first_child_;
  std::unique_ptr<BSPTree> second_child_;
  std::vector<Element> elements_;
};

// The tree of one pass over `viewport`: the cell height is the viewport height divided by the
// configuration's field 1, the width that height times field 2 (at most the viewport width),
// the capacity field 3; the root grows by `margin` on every side. An absent configuration is
// the message's default instance (10, 3, 6).
std::unique_ptr<BSPTree> CreateBSPTreeForViewport(const LabelerOptions& options,
                                                  const Rectangle<Vec2f>& viewport, float margin);

template <typename Visitor>
bool BSPTree::ForEachIntersectingLabelCandidateInternal(
    const Region<Vec2f>& region, Visitor&& visitor,
    KVTx_corex::flat_hash_set<const LabelCandidate*>& visited) const {
  // Cells are pruned by the region's box, a superset of the region: elements are still tested
  // against the region itself, so the answers are exact.
  const Bounds<Vec2f> region_box = region.BoundingBox();
  const BSPTree* node = this;
  if (!node->bounds_.BoundingBox().Overlaps(region_box)) return true;
  while (!node->IsLeaf()) {
    if (!node->first_child_->ForEachIntersectingLabelCandidateInternal(region, visitor, visited)) {
      return false;
    }
    node = node->second_child_.get();
    if (!node->bounds_.BoundingBox().Overlaps(region_box)) return true;
  }
  for (const Element& e : node->elements_) {
    if (!e.box.BoundingBox().Overlaps(region_box) || !region.IntersectsRegion(e.box)) continue;
    if (!visited.insert(e.candidate).second) continue;
    if (!visitor(e.candidate)) return false;
  }
  return true;
}

}  // namespace vuvizar::labeler
