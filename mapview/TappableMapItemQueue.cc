/*
 * Keeps the items in two ordered sets, split by whether their tap class is active, and answers
 * taps from the active set alone. A query prepares its hit region once and then asks the items in
 * order. Insert, erase and the sorting all read an item's current tap ordering, so that ordering
 * must not change while the item is registered: erase it first, then insert it again.
 */
#include "mapview/TappableMapItemQueue.h"

#include "renderer/vector/camera.h"

#include <cstdint>
#include <iterator>

namespace kvtcore::vector {

namespace {

// Half the side of the square a tap covers, in points.
constexpr double kTapHalfSide = 10;

using Point = platform::coregraphics::Point;
using Item = TappableMapItemQueue::Item;

// What one tap asks of every item, built once per query.
struct HitDetector {
  // Keeps a reference to the camera, so a detector must not outlive the query that built it.
  HitDetector(Point point, const Camera& camera)
      : region(TappableMapItemQueue::MapFrustumForTap(point, camera)), coords(point),
        camera(camera) {
    // Points become pixels here: a tap at (200, 200) with scale 2 gives the origin (380, 380) and
    // a side of 40.
    const double scale = camera.render_scale();
    rectanglePx = {{(point.x - kTapHalfSide) * scale, (point.y - kTapHalfSide) * scale},
                   {2 * kTapHalfSide * scale, 2 * kTapHalfSide * scale}};
  }
  bool hits(const Item& item) const {
    return item->isHitByTap(region, rectanglePx, coords, camera);
  }

  model::WrappedFrustum2D region;
  platform::coregraphics::Rect rectanglePx;
  Point coords;
  const Camera& camera;
};

// The current item is the one asked, so its own idea of equality counts. With no current item
// nothing matches.
bool Matches(const Item& current, const Item& item) {
  return current != nullptr && current->matchesTappableUIItem(*item);
}

template <typename It>
Item NextNotMatchingAndHitItem(It begin, It end, const Item& current, const HitDetector& hit) {
  for (It it = begin; it != end; ++it) {
    const Item& item = *it;
    if (KVTTappableUIItemIsEnabled(*item) && !Matches(current, item) && hit.hits(item)) return item;
  }
  return nullptr;
}

}  // namespace

// Without the address as tie-breaker the set would take two items of equal ordering for duplicates
// and drop the second.
bool TappableMapItemQueue::TappableItemsCompare::operator()(const Item& a, const Item& b) const {
  const KVTEntityTapOrdering oa = a->tapOrdering();
  const KVTEntityTapOrdering ob = b->tapOrdering();
  if (oa != ob) return oa > ob;
  return reinterpret_cast<uintptr_t>(a.get()) > reinterpret_cast<uintptr_t>(b.get());
}

void TappableMapItemQueue::insert(const Item& item) {
  if (item == nullptr) return;
  if (active_tap_classes_.isActive(item->tapOrdering().tapPriority.tapClass)) {
    items_.insert(item);
  } else {
    inactive_items_.insert(item);
  }
}

bool TappableMapItemQueue::erase(const Item& item) {
  if (item == nullptr) return false;
  if (active_tap_classes_.isActive(item->tapOrdering().tapPriority.tapClass)) {
    return items_.erase(item) > 0;
  }
  return inactive_items_.erase(item) > 0;
}

std::vector<Item> TappableMapItemQueue::to_nsarray() const {
  std::vector<Item> all(items_.begin(), items_.end());
  all.insert(all.end(), inactive_items_.begin(), inactive_items_.end());
  return all;
}

void TappableMapItemQueue::SetActiveTapClasses(const KVTEntityTapClassStatusSet& status) {
  if (status.classes_ == active_tap_classes_.classes_) return;
  active_tap_classes_ = status;
  // The copy keeps the items alive while both sets are empty. The new status must already be
  // stored, because insert consults it.
  std::vector<Item> all = to_nsarray();
  items_.clear();
  inactive_items_.clear();
  for (const Item& item : all) insert(item);
}

model::WrappedFrustum2D TappableMapItemQueue::MapFrustumForTap(Point point, const Camera& camera) {
  auto ground = [&camera](double x, double y) {
    bool ok = false;
    return camera.GetGroundPlaneCoordinatesPt({static_cast<float>(x), static_cast<float>(y)}, &ok);
  };
  return model::WrappedFrustum2D(ground(point.x - kTapHalfSide, point.y - kTapHalfSide),
                                 ground(point.x + kTapHalfSide, point.y - kTapHalfSide),
                                 ground(point.x - kTapHalfSide, point.y + kTapHalfSide),
                                 ground(point.x + kTapHalfSide, point.y + kTapHalfSide));
}

std::vector<Item> TappableMapItemQueue::FindAllItemsForTap(Point point, const Camera& camera,
                                                           const Filter& filter) const {
  const HitDetector hit(point, camera);
  std::vector<Item> found;
  for (const Item& item : items_) {
    // An empty filter lets every item through.
    if (filter && !filter(item)) continue;
    if (hit.hits(item)) found.push_back(item);
  }
  return found;
}

Item TappableMapItemQueue::FindNextItemForTap(const Item& current, Point point,
                                              const Camera& camera) const {
  const HitDetector hit(point, camera);
  // This is the best candidate apart from the current item and its matches, so it can lie above or
  // below the selection.
  const Item top = NextNotMatchingAndHitItem(items_.begin(), items_.end(), current, hit);

  Item selected = current;
  ItemSet::const_iterator selectedAt = items_.end();
  if (selected != nullptr) {
    selectedAt = items_.find(selected);
    // A current item that is not in the active set, or is no longer hit, counts as no selection.
    // Past this point a non-null selection has a valid position in the set.
    if (selectedAt == items_.end() || !hit.hits(selected)) selected = nullptr;
  }
  if (top == nullptr) return selected;
  if (selected == nullptr) return top;

  const uint16_t selectedClass = selected->tapOrdering().tapPriority.tapClass;
  const uint16_t topClass = top->tapOrdering().tapPriority.tapClass;
  // A selected item stays selected against hits of lower classes.
  if (selectedClass > topClass) return selected;
  // The classes can differ only upwards here, so the higher class takes over.
  if (selectedClass != topClass) return top;

  // `top` below the selection is already the next one down.
  if (!items_.key_comp()(top, selected)) return top;
  // Here `top` sorts above the selection, so the search goes on below it, within its class. With
  // A, B, C all hit and B selected, `top` is A and the search finds C.
  auto runEnd = std::next(selectedAt);
  while (runEnd != items_.end() && (*runEnd)->tapOrdering().tapPriority.tapClass == selectedClass) {
    ++runEnd;
  }
  const Item next = NextNotMatchingAndHitItem(std::next(selectedAt), runEnd, selected, hit);
  // From C nothing is left below, so the turn wraps round to A.
  return next != nullptr ? next : top;
}

}  // namespace kvtcore::vector
