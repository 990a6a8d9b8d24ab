#pragma once

// kvtcore::utils::BSPTree: a rectangle index of placed label regions. Each region is stored,
// as its own copy, in every leaf whose cell its region meets, so a query visits only the
// leaves under the query region instead of every label. A leaf past its capacity splits in two
// across its longer side (measured in minimum cells) and hands its elements to the halves; a
// leaf that reached the minimum cell size keeps every element instead. A region outside the
// tree's bounds is stored nowhere and never found.
//
// Values are compared by value (pointers by address); a query answers each value once.
//
// Thread safety: none; the feature labeler builds and uses one tree per pass on its thread.

#include "model/geometry/rectangle2f.h"
#include "model/geometry/region2f.h"

#include <cstdint>
#include <memory>
#include <set>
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
    bool IntersectsWithElementsInSubtree(const model::Region2f& region,
                                         std::vector<Node*>* leaves) {
      if (!region.IntersectsRegion(bounds_)) return false;
      if (!IsLeaf()) {
        const bool a = first_->IntersectsWithElementsInSubtree(region, leaves);
        const bool b = second_->IntersectsWithElementsInSubtree(region, leaves);
        return a || b;
      }
      leaves->push_back(this);
      for (const Element& e : elements_) {
        if (e.first->IntersectsRegion(region)) return true;
      }
      return false;
    }

    void PayloadForIntersectedElementsInSubtree(const model::Region2f& region,
                                                std::set<T>* out) const {
      if (!region.IntersectsRegion(bounds_)) return;
      if (!IsLeaf()) {
        first_->PayloadForIntersectedElementsInSubtree(region, out);
        second_->PayloadForIntersectedElementsInSubtree(region, out);
        return;
      }
      for (const Element& e : elements_) {
        if (e.first->IntersectsRegion(region)) out->insert(e.second);
      }
    }

    void AddAndSplitIfNecessary(const model::Region2f& region, const T& value) {
      if (capacity_ >= elements_.size() + 1 || !CanSplit()) {
        elements_.emplace_back(region.Clone(), value);
        return;
      }
      Split();
      for (Node* child : {first_.get(), second_.get()}) {
        if (region.IntersectsRegion(child->bounds_)) child->AddAndSplitIfNecessary(region, value);
      }
    }

    // Erases the elements of `value` whose region lies within `region`.
    void RemoveElement(const model::Region2f& region, const T& value) {
      std::erase_if(elements_, [&](const Element& e) {
        return e.second == value && region.ContainsRegion(*e.first);
      });
    }

   private:
    using Element = std::pair<std::unique_ptr<model::Region2f>, T>;

    float width() const { return bounds_.max_point().x - bounds_.min_point().x; }
    float height() const { return bounds_.max_point().y - bounds_.min_point().y; }
    bool CanSplit() const { return width() >= 2 * min_width_ && height() >= 2 * min_height_; }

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
          if (e.first->IntersectsRegion(child->bounds_)) {
            child->elements_.emplace_back(e.first->Clone(), e.second);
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
    std::vector<Node*> leaves;
    root_.IntersectsWithElementsInSubtree(region, &leaves);
    for (Node* leaf : leaves) leaf->AddAndSplitIfNecessary(region, value);
  }

  void Remove(const model::Region2f& region, const T& value) {
    std::vector<Node*> leaves;
    root_.IntersectsWithElementsInSubtree(region, &leaves);
    for (Node* leaf : leaves) leaf->RemoveElement(region, value);
  }

  // True when a stored region intersects `region`.
  bool Intersects(const model::Region2f& region) {
    std::vector<Node*> leaves;
    return root_.IntersectsWithElementsInSubtree(region, &leaves);
  }

  std::set<T> PayloadForIntersectedElements(const model::Region2f& region) const {
    std::set<T> out;
    root_.PayloadForIntersectedElementsInSubtree(region, &out);
    return out;
  }

  const Node& root() const { return root_; }

 private:
  Node root_;
};

}  // namespace kvtcore::utils
