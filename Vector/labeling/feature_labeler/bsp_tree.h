#pragma once

// kvtcore::utils::BSPTree: a rectangle index of placed label regions. Each region is stored,
// as its own copy, in every leaf whose cell its region meets, so a query visits only the
// leaves under the query region instead of every label. A leaf past its capacity splits in two
// across its longer side (measured in minimum cells) and hands its elements to the halves; a
// leaf whose sides are both under twice the minimum cell keeps every element instead. One side
// long enough is enough to split: a portrait phone screen is narrower than two cells three
// heights wide, and must still be cut across its height. A region outside the tree's bounds is
// stored nowhere and never found.
//
// Cells are chosen by bounding boxes; regions are compared exactly only after their bounding
// boxes meet, which rules out most pairs at the cost of one box test.
//
// Values are compared by value (pointers by address); a query answers each value once.
//
// Thread safety: none; the feature labeler builds and uses one tree per pass on its thread.

#include "model/geometry/rectangle2f.h"
#include "model/geometry/region2f.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvtcore::utils {

template <typename T>
class BSPTree {
 public:
  class Node {
   public:
    Node(const model::Rectangle2f& bounds, float min_width, float min_height, uint32_t capacity)
        : min_width_(min_width), min_height_(min_height), capacity_(capacity), bounds_(bounds) {}

    bool IsLeaf() const { return first_ == nullptr; }
    const model::Rectangle2f& bounds() const { return bounds_; }
    const Node* first_child() const { return first_.get(); }
    const Node* second_child() const { return second_.get(); }
    size_t element_count() const { return elements_.size(); }

    // Adds this subtree's leaves that meet `region` to `leaves`; true when an element of one
    // of them intersects it.
    // `box` is the region's bounding box.
    bool IntersectsWithElementsInSubtree(const model::Region2f& region,
                                         const model::Rectangle2f& box,
                                         std::vector<Node*>* leaves) {
      if (!Meets(bounds_, region, box)) return false;
      if (!IsLeaf()) {
        const bool a = first_->IntersectsWithElementsInSubtree(region, box, leaves);
        const bool b = second_->IntersectsWithElementsInSubtree(region, box, leaves);
        return a || b;
      }
      leaves->push_back(this);
      for (const Element& e : elements_) {
        if (BoxesMeet(e.box, box) && e.region->IntersectsRegion(region)) return true;
      }
      return false;
    }

    // Adds this subtree's leaves that meet `region` to `leaves`, without testing elements.
    void CollectLeaves(const model::Region2f& region, const model::Rectangle2f& box,
                       std::vector<Node*>* leaves) {
      if (!Meets(bounds_, region, box)) return;
      if (IsLeaf()) {
        leaves->push_back(this);
        return;
      }
      first_->CollectLeaves(region, box, leaves);
      second_->CollectLeaves(region, box, leaves);
    }

    // Appends the values of the elements that intersect `region`; a value stored in several
    // leaves is appended once per leaf.
    void PayloadForIntersectedElementsInSubtree(const model::Region2f& region,
                                                const model::Rectangle2f& box,
                                                std::vector<T>* out) const {
      if (!Meets(bounds_, region, box)) return;
      if (!IsLeaf()) {
        first_->PayloadForIntersectedElementsInSubtree(region, box, out);
        second_->PayloadForIntersectedElementsInSubtree(region, box, out);
        return;
      }
      for (const Element& e : elements_) {
        if (BoxesMeet(e.box, box) && e.region->IntersectsRegion(region)) {
          out->push_back(e.value);
        }
      }
    }

    void AddAndSplitIfNecessary(const model::Region2f& region, const model::Rectangle2f& box,
                                const T& value) {
      if (capacity_ >= elements_.size() + 1 || !CanSplit()) {
        elements_.push_back({region.Clone(), box, value});
        return;
      }
      Split();
      for (Node* child : {first_.get(), second_.get()}) {
        if (Meets(child->bounds_, region, box)) child->AddAndSplitIfNecessary(region, box, value);
      }
    }

    // Erases the elements of `value` whose region lies within `region`.
    void RemoveElement(const model::Region2f& region, const T& value) {
      std::erase_if(elements_, [&](const Element& e) {
        return e.value == value && region.ContainsRegion(*e.region);
      });
    }

   private:
    struct Element {
      std::unique_ptr<model::Region2f> region;
      model::Rectangle2f box;
      T value;
    };

    // Touching counts; inline, as it runs for every stored element a query reaches.
    static bool BoxesMeet(const model::Rectangle2f& a, const model::Rectangle2f& b) {
      return b.max_point().x >= a.min_point().x && b.max_point().y >= a.min_point().y &&
             a.max_point().x >= b.min_point().x && a.max_point().y >= b.min_point().y;
    }

    // A region meets a cell when its box does. Touching counts, so a region on a cell's edge
    // is stored in (and looked for in) both cells; elements are always tested exactly.
    static bool Meets(const model::Rectangle2f& cell, const model::Region2f& region,
                      const model::Rectangle2f& box) {
      return BoxesMeet(cell, box);
    }

    float width() const { return bounds_.max_point().x - bounds_.min_point().x; }
    float height() const { return bounds_.max_point().y - bounds_.min_point().y; }
    bool CanSplit() const { return width() >= 2 * min_width_ || height() >= 2 * min_height_; }

    void Split() {
      const model::Rectangle2f& b = bounds_;
      const float w = width() / 2, h = height() / 2;
      model::Rectangle2f first, second;
      if (w / min_width_ > h / min_height_) {
        const float x = b.min_point().x + w;
        first = model::Rectangle2f(b.min_point().x, b.min_point().y, x, b.max_point().y);
        second = model::Rectangle2f(x, b.min_point().y, b.max_point().x, b.max_point().y);
      } else {
        const float y = b.min_point().y + h;
        first = model::Rectangle2f(b.min_point().x, b.min_point().y, b.max_point().x, y);
        second = model::Rectangle2f(b.min_point().x, y, b.max_point().x, b.max_point().y);
      }
      first_ = std::make_unique<Node>(first, min_width_, min_height_, capacity_);
      second_ = std::make_unique<Node>(second, min_width_, min_height_, capacity_);
      for (Element& e : elements_) {
        for (Node* child : {first_.get(), second_.get()}) {
          if (Meets(child->bounds_, *e.region, e.box)) {
            child->elements_.push_back({e.region->Clone(), e.box, e.value});
          }
        }
      }
      elements_.clear();
    }

    float min_width_;
    float min_height_;
    uint32_t capacity_;
    model::Rectangle2f bounds_;
    std::unique_ptr<Node> first_;
    std::unique_ptr<Node> second_;
    std::vector<Element> elements_;
  };

  // Minimum sizes that are not positive (a viewport of zero height) count as one unit, so
  // that splitting always ends.
  BSPTree(const model::Rectangle2f& bounds, float min_cell_width, float min_cell_height,
          uint32_t leaf_capacity)
      : root_(bounds, min_cell_width > 0 ? min_cell_width : 1,
              min_cell_height > 0 ? min_cell_height : 1, leaf_capacity) {}

  void Add(const model::Region2f& region, const T& value) {
    const model::Rectangle2f box = region.BoundingBox();
    leaves_.clear();
    root_.CollectLeaves(region, box, &leaves_);
    for (Node* leaf : leaves_) leaf->AddAndSplitIfNecessary(region, box, value);
  }

  void Remove(const model::Region2f& region, const T& value) {
    leaves_.clear();
    root_.CollectLeaves(region, region.BoundingBox(), &leaves_);
    for (Node* leaf : leaves_) leaf->RemoveElement(region, value);
  }

  // True when a stored region intersects `region`.
  bool Intersects(const model::Region2f& region) {
    std::vector<Node*> leaves;
    return root_.IntersectsWithElementsInSubtree(region, region.BoundingBox(), &leaves);
  }

  // The values of the stored regions that intersect `region`, ascending, each once. The list
  // is the tree's own, kept until the next query or change: a labeling pass queries the tree
  // for every label, and reusing one buffer spares an allocation each time.
  const std::vector<T>& PayloadForIntersectedElements(const model::Region2f& region) const {
    payload_.clear();
    root_.PayloadForIntersectedElementsInSubtree(region, region.BoundingBox(), &payload_);
    std::sort(payload_.begin(), payload_.end());
    payload_.erase(std::unique(payload_.begin(), payload_.end()), payload_.end());
    return payload_;
  }

  const Node& root() const { return root_; }

 private:
  Node root_;
  // Scratch lists, reused across calls.
  std::vector<Node*> leaves_;
  mutable std::vector<T> payload_;
};

}  // namespace kvtcore::utils
