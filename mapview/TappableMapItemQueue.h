#pragma once

// The vector map view's tappable items, in the order a tap considers them: highest tap
// ordering first, items of inactive tap classes kept aside. A tap selects the first enabled
// item that it hits; repeated taps on one spot walk down the hit items of the selected item's
// tap class and wrap around, so overlapping items take turns.
//
// Main thread only. Items are held strongly while registered, in B-tree nodes (a map may hold
// a hundred thousand markers).

#include "Vector/base/KVTEntityUIHandler.h"
#include "corelib/container/btree_set.h"

#include <functional>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class TappableMapItemQueue {
 public:
  using Item = std::shared_ptr<KVTEntityTappableUIItem>;
  using Filter = std::function<bool(const Item&)>;

  // Highest ordering first; equal orderings apart by identity.
  struct TappableItemsCompare {
    bool operator()(const Item& a, const Item& b) const;
  };
  using ItemSet = KVTx_corex::btree_set<Item, TappableItemsCompare>;

  void insert(const Item& item);
  // Whether it was registered.
  bool erase(const Item& item);
  // The active items in order, then the inactive ones in order.
  std::vector<Item> to_nsarray() const;
  KVTEntityTapClassStatusSet ActiveTapClasses() const { return active_tap_classes_; }
  // Re-sorts every item into the active or the inactive set, unless `status` names exactly
  // the current classes (then nothing changes, whatever its allow-list flag).
  void SetActiveTapClasses(const KVTEntityTapClassStatusSet& status);

  // Every active item hit at `point` (view points) that passes the filter; enabled state and
  // matching do not count here.
  std::vector<Item> FindAllItemsForTap(platform::coregraphics::Point point, const Camera& camera,
                                       const Filter& filter = nullptr) const;
  // The item a tap at `point` selects when `current` is selected now (may be null).
  Item FindNextItemForTap(const Item& current, platform::coregraphics::Point point,
                          const Camera& camera) const;

  // The ground square under point ± 10 points, corners as the camera gives them.
  static model::WrappedFrustum2D MapFrustumForTap(platform::coregraphics::Point point,
                                                  const Camera& camera);

  const ItemSet& activeItems() const { return items_; }
  const ItemSet& inactiveItems() const { return inactive_items_; }

 private:
  ItemSet items_;
  ItemSet inactive_items_;
  KVTEntityTapClassStatusSet active_tap_classes_;
};

}  // namespace kvtcore::vector
