// The vector map view as an accessibility container: the on-screen items it offers (rebuilt
// when registrations or the camera change), the one adjustable element that stands for the map,
// focus, frames of map points in window coordinates, and zooming and panning by swipes.

#include "mapview/KVTVectorMapView.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/accessibility.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cfloat>

using platform::coregraphics::Point;
using platform::coregraphics::Rect;

namespace kvt_vector_map_view_accessibility {

// Adjustable, in the platform's accessibility trait bits.
constexpr uint64_t kAccessibilityTraitAdjustable = uint64_t{1} << 12;
// Half the side of an accessibility square around a point; padding around several points.
constexpr double kAccessibilityPointHalfSide = 10;
constexpr double kAccessibilityPointsPadding = 10;
// How long an accessibility scroll glides.
constexpr double kAccessibilityScrollSeconds = 0.2;
// Doubles as the bound in addAccessibleUIItem above which no place is handed out, so a stored
// place is not mistaken for "none".
constexpr uint32_t kNoRegistrationIndex = KVTEntityAccessibleUIItem::kNoRegistrationIndex;

}  // namespace kvt_vector_map_view_accessibility

using namespace kvt_vector_map_view_accessibility;

// The element refers to the view weakly and locks it on each call. Once the view is gone, the
// element answers with no label and an empty frame, and its actions do nothing.
std::optional<std::string> KVTVectorMapViewAccessibilityElement::accessibilityLabel() const {
  auto view = view_.lock();
  if (view == nullptr) return std::nullopt;
  return view->accessibilityLabel();
}

// The whole view stands for the map, so the frame is the view's bounds. The null target asks for
// window coordinates, the same space that the items' frames use.
Rect KVTVectorMapViewAccessibilityElement::accessibilityFrame() const {
  auto view = view_.lock();
  if (view == nullptr) return {};
  return view->convertRectToView(view->bounds(), nullptr);
}

// The adjustable trait is what makes the screen reader offer increment and decrement, which the
// two methods below turn into zooming.
uint64_t KVTVectorMapViewAccessibilityElement::accessibilityTraits() const {
  return kAccessibilityTraitAdjustable;
}

void KVTVectorMapViewAccessibilityElement::accessibilityIncrement() {
  if (auto view = view_.lock()) view->accessibilityIncrement();
}

void KVTVectorMapViewAccessibilityElement::accessibilityDecrement() {
  if (auto view = view_.lock()) view->accessibilityDecrement();
}

// Calls the overload without an argument, which records the map element itself as the focused one.
void KVTVectorMapViewAccessibilityElement::accessibilityElementDidBecomeFocused() {
  if (auto view = view_.lock()) view->accessibilityElementDidBecomeFocused();
}

// Finds the slot that holds an item, or npos if none does. The index kept in the item usually
// answers at once; the linear search is the fallback. The item must not be null, as it is
// dereferenced straight away.
size_t KVTVectorMapView::accessibilityItemPlace(const AccessibleItem& item) const {
  const uint32_t place = item->registrationIndex();
  // The index alone proves nothing: it may be the "none" value or come from another handler. It
  // counts only if it lies inside this list and the slot there holds this very item.
  if (place < accessibilityItems_.size() && accessibilityItems_[place] == item) return place;
  // Items that keep no place, or keep one of another handler.
  auto it = std::find(accessibilityItems_.begin(), accessibilityItems_.end(), item);
  return it == accessibilityItems_.end() ? std::string::npos
                                         : static_cast<size_t>(it - accessibilityItems_.begin());
}

// Leaves a null hole instead of erasing, so the places stored in later items stay right and
// removal moves nothing. The slot must still hold an item. Callers run settleAccessibilityItems
// afterwards to trim the holes.
void KVTVectorMapView::releaseAccessibilityItemAt(size_t i) {
  AccessibleItem& slot = accessibilityItems_[i];
  // A second copy of a repeated item sits in a slot that its index does not name. Freeing that
  // copy must not wipe the place of the first.
  if (slot->registrationIndex() == i) slot->setRegistrationIndex(kNoRegistrationIndex);
  slot = nullptr;
  ++accessibilityItemHoles_;
}

// Runs after removals. It drops holes at the end, compacts when holes outnumber live items, and
// keeps accessibilityItemHoles_ equal to the null slots left, which the ratio test relies on.
void KVTVectorMapView::settleAccessibilityItems() {
  while (!accessibilityItems_.empty() && accessibilityItems_.back() == nullptr) {
    accessibilityItems_.pop_back();
    --accessibilityItemHoles_;
  }
  // With 5 slots and 3 holes, 6 > 5 and the list shrinks to 2. With 2 holes, 4 > 5 fails and they
  // stay. Waiting for this ratio spreads the cost of moving items over many removals.
  if (accessibilityItemHoles_ * 2 > accessibilityItems_.size()) compactAccessibilityItems();
  // An empty list cannot contain a repeat, so the next removals may go back to looking up a single
  // place.
  if (accessibilityItems_.empty()) {
    accessibilityItemRepeated_ = false;
    accessibilityItems_.shrink_to_fit();  // the block list itself
  }
}

// Slides the live items to the front without changing their order, which is the order they are
// offered in. For example, [A, null, B, null, C] becomes [A, B, C]: B's place goes from 2 to 1 and
// C's from 4 to 2.
void KVTVectorMapView::compactAccessibilityItems() {
  size_t kept = 0;
  for (size_t i = 0; i < accessibilityItems_.size(); ++i) {
    if (accessibilityItems_[i] == nullptr) continue;
    if (kept != i) {
      accessibilityItems_[kept] = std::move(accessibilityItems_[i]);
      // A repeated item keeps the place of its first copy.
      if (accessibilityItems_[kept]->registrationIndex() == i) {
        accessibilityItems_[kept]->setRegistrationIndex(static_cast<uint32_t>(kept));
      }
    }
    ++kept;
  }
  // Slots from kept onwards are holes or were moved from, so cutting them off leaves no null
  // behind and the hole count can go to zero.
  accessibilityItems_.resize(kept);
  accessibilityItemHoles_ = 0;
}

// Appends the item, tells it its place and its container, and refreshes the on-screen list unless
// a transaction is open. A null item is ignored.
void KVTVectorMapView::addAccessibleUIItem(const AccessibleItem& item) {
  if (item == nullptr) return;
  const uint32_t place = item->registrationIndex();
  // An item already listed here keeps its first place, and the flag makes removal look for further
  // copies. An index left by another handler normally fails this test and is overwritten with the
  // new place; that handler then falls back to searching.
  if (place < accessibilityItems_.size() && accessibilityItems_[place] == item) {
    accessibilityItemRepeated_ = true;
  } else if (accessibilityItems_.size() < kNoRegistrationIndex) {
    // The size before push_back is the index the item is about to get: with 3 slots, holes
    // included, it is 3.
    item->setRegistrationIndex(static_cast<uint32_t>(accessibilityItems_.size()));
  }
  accessibilityItems_.push_back(item);
  // The item gets only a weak reference back, so registering it does not keep the view alive.
  item->setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer>(self()));
  handleUIItemTransactionIfAppropriate();
}

// Without repeats one lookup is enough; with them the whole list is scanned. A null item changes
// no registration but still reaches the refresh at the end.
void KVTVectorMapView::removeAccessibleUIItem(const AccessibleItem& item) {
  if (item != nullptr) {
    if (accessibilityItemRepeated_) {
      // Every copy, as a registration made twice lists the item twice.
      for (size_t i = 0; i < accessibilityItems_.size(); ++i) {
        if (accessibilityItems_[i] == item) releaseAccessibilityItemAt(i);
      }
    } else if (const size_t place = accessibilityItemPlace(item); place != std::string::npos) {
      releaseAccessibilityItemAt(place);
    }
    // Settling waits until the scan is over, because compaction moves items to lower slots and
    // would make the loop skip some.
    settleAccessibilityItems();
    item->setAccessibilityContainer({});
  }
  handleUIItemTransactionIfAppropriate();
}

// Puts the new item into the old one's slot, so the list keeps its length and the other items
// their places. With old at slot 2, the new item records 2 and old records none.
void KVTVectorMapView::replaceAccessibleUIItem(const AccessibleItem& old,
                                               const AccessibleItem& item) {
  if (old != nullptr && item != nullptr) {
    if (const size_t place = accessibilityItemPlace(old); place != std::string::npos) {
      const uint32_t held = item->registrationIndex();
      if (item == old) {
        // Replaced by itself: it stays where it is.
      } else if (held < accessibilityItems_.size() && accessibilityItems_[held] == item) {
        accessibilityItemRepeated_ = true;
      } else {
        item->setRegistrationIndex(static_cast<uint32_t>(place));
      }
      // The old item's index is cleared only if it names this slot; otherwise it describes another
      // copy or another handler's list.
      if (item != old && old->registrationIndex() == place) {
        old->setRegistrationIndex(kNoRegistrationIndex);
      }
      accessibilityItems_[place] = item;
    }
  }
  // Clearing comes before setting. When an item is replaced by itself, the reverse order would
  // leave it without a container.
  if (old != nullptr) old->setAccessibilityContainer({});
  if (item != nullptr)
    item->setAccessibilityContainer(std::weak_ptr<KVTAccessibilityContainer>(self()));
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::setAccessibilityElementsEnabled(bool enabled) {
  // While off, registrations do not drop the on-screen items a query may have cached; they are
  // found again once elements are back on, or removed items would still be offered.
  if (enabled != accessibilityElementsEnabled_) visibleAccessibilityItems_.reset();
  accessibilityElementsEnabled_ = enabled;
}

// Transactions nest by counting, and registrations made inside one do not rebuild the on-screen
// list. Adding 100 items between a start and its commit costs one rebuild instead of 100. Each
// start needs its commit, since rebuilding resumes only when the count is exactly zero.
void KVTVectorMapView::startAccessibleUIItemTransaction() {
  ++uiItemTransactionCount_;
}

void KVTVectorMapView::commitAccessibleUIItemTransaction() {
  --uiItemTransactionCount_;
  handleUIItemTransactionIfAppropriate();
}

// The common end of registrations, commits and camera moves: it drops the cached on-screen items,
// tells the screen reader if a marker has focus, and builds the list again.
void KVTVectorMapView::handleUIItemTransactionIfAppropriate() {
  if (!accessibilityElementsEnabled_ || uiItemTransactionCount_ != 0) return;
  // Dropped before the notification is posted, so a query made in response finds no stale list and
  // builds a fresh one.
  visibleAccessibilityItems_.reset();
  // Without this the screen reader would jump back to the first element whenever the items
  // change under a focused marker; the map element needs no help, it is always offered.
  if (accessibilityItemSelected_ != nullptr &&
      accessibilityItemSelected_ != mapAccessibilityElement_) {
    platform::uikit::AccessibilityPostNotification(
        platform::uikit::kAccessibilityLayoutChangedNotification, accessibilityItemSelected_);
  }
  buildVisibleAccessibilityItems();
}

Rect KVTVectorMapView::windowRectFromViewRect(const Rect& rect) const {
  return convertRectToView(rect, nullptr);
}

// Collects the items whose window frames overlap the rendered area, in registration order. Without
// a camera there is no area to test against, and at most the map element is offered.
void KVTVectorMapView::buildVisibleAccessibilityItems() {
  ++visibleAccessibilityRebuilds_;
  std::vector<AccessibleItem> visible;
  const auto& camera = viewCamera();
  if (camera != nullptr) {
    const Rect area =
        windowRectFromViewRect({{0, 0}, {camera->render_width_pt(), camera->render_height_pt()}});
    for (const AccessibleItem& item : accessibilityItems_) {
      if (item == nullptr) continue;  // a removed item's place
      const Rect f = item->accessibilityFrame();
      // Frames are empty when they cannot be computed, for instance from
      // accessibilityFrameForPoint without a camera, and such items are left out.
      if (f.size.width <= 0 || f.size.height <= 0) continue;
      // The comparisons are strict, so touching edges do not count. For an area from x = 0 to 400,
      // an item starting at 400 is out, and so is one at -20 that is 20 wide; at 21 wide it is in.
      const bool intersects = f.origin.x < area.origin.x + area.size.width &&
                              area.origin.x < f.origin.x + f.size.width &&
                              f.origin.y < area.origin.y + area.size.height &&
                              area.origin.y < f.origin.y + f.size.height;
      if (intersects) visible.push_back(item);
    }
  }
  // The map element goes last, so the markers come before it in the list.
  if (enableMapIsAccessibilityElement_) visible.push_back(mapAccessibilityElement_);
  // Stored only when complete, so the cache is not half filled while the items are being asked for
  // their frames.
  visibleAccessibilityItems_ = std::move(visible);
}

std::vector<KVTVectorMapView::AccessibleItem> KVTVectorMapView::accessibilityElements() {
  if (!accessibilityElementsEnabled_) return {};
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  return *visibleAccessibilityItems_;
}

size_t KVTVectorMapView::accessibilityElementCount() {
  if (!accessibilityElementsEnabled_) return 0;
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  return visibleAccessibilityItems_->size();
}

// The count call does two jobs: it returns 0 while elements are off, which rejects every index,
// and it fills the cache that the next line dereferences.
std::optional<platform::uikit::View::AccessibilityElementReading>
KVTVectorMapView::accessibilityElementReadingAtIndex(size_t index) {
  if (index >= accessibilityElementCount()) return std::nullopt;
  const AccessibleItem& item = (*visibleAccessibilityItems_)[index];
  return AccessibilityElementReading{item->accessibilityLabel().value_or(""),
                                     item->accessibilityFrame()};
}

KVTVectorMapView::AccessibleItem KVTVectorMapView::accessibilityElementAtIndex(size_t index) {
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  if (index >= visibleAccessibilityItems_->size()) return nullptr;
  return (*visibleAccessibilityItems_)[index];
}

// Positions refer to the on-screen list, not to registrations, so a registered item that is out of
// view gives -1.
int64_t KVTVectorMapView::indexOfAccessibilityElement(const AccessibleItem& element) {
  if (!visibleAccessibilityItems_) buildVisibleAccessibilityItems();
  const auto& items = *visibleAccessibilityItems_;
  auto it = std::find(items.begin(), items.end(), element);
  return it == items.end() ? -1 : static_cast<int64_t>(it - items.begin());
}

// Recording the map element lets handleUIItemTransactionIfAppropriate tell it from a marker and
// skip the layout notification.
void KVTVectorMapView::accessibilityElementDidBecomeFocused() {
  accessibilityItemSelected_ = mapAccessibilityElement_;
}

void KVTVectorMapView::accessibilityElementDidBecomeFocused(const AccessibleItem& element) {
  accessibilityItemSelected_ = element;
}

void KVTVectorMapView::accessibilityElementDidLoseFocus(const AccessibleItem&) {
  accessibilityItemSelected_ = nullptr;
}

// Projects the map point to view points and puts a 20 by 20 square around it: (100, 50) gives
// origin (90, 40) before conversion to the window.
Rect KVTVectorMapView::accessibilityFrameForPoint(const kvtcore::model::Point2D& point) {
  const auto& camera = viewCamera();
  if (camera == nullptr) return {};
  const auto p = camera->GetScreenCoordinatesPt(point);
  return windowRectFromViewRect(
      {{p.x - kAccessibilityPointHalfSide, p.y - kAccessibilityPointHalfSide},
       {2 * kAccessibilityPointHalfSide, 2 * kAccessibilityPointHalfSide}});
}

// Bounding box of the projected points, padded on each side. Points at (100, 50) and (160, 90)
// give origin (90, 40) and size 80 by 60. No camera or no points gives an empty frame.
Rect KVTVectorMapView::accessibilityFrameForPoints(
    const std::vector<kvtcore::model::Point2D>& points) {
  const auto& camera = viewCamera();
  if (camera == nullptr || points.empty()) return {};
  // The limits start at opposite extremes, so the first point sets all four. The upper ones use
  // -DBL_MAX because DBL_MIN is a tiny positive number.
  double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
  for (const auto& point : points) {
    const auto p = camera->GetScreenCoordinatesPt(point);
    minX = std::min(minX, static_cast<double>(p.x));
    minY = std::min(minY, static_cast<double>(p.y));
    maxX = std::max(maxX, static_cast<double>(p.x));
    maxY = std::max(maxY, static_cast<double>(p.y));
  }
  const double pad = kAccessibilityPointsPadding;
  return windowRectFromViewRect(
      {{minX - pad, minY - pad}, {maxX - minX + 2 * pad, maxY - minY + 2 * pad}});
}

// All four corners are projected, because under a rotated or tilted camera two opposite corners no
// longer bound the area on screen.
Rect KVTVectorMapView::accessibilityFrameForRect(const kvtcore::model::Point2D& min,
                                                 const kvtcore::model::Point2D& max) {
  return accessibilityFrameForPoints({min, {max.x(), min.y()}, {min.x(), max.y()}, max});
}

// Zooms about the middle of the view in its own coordinates, so only the frame's size is used, not
// its origin.
void KVTVectorMapView::accessibilityIncrement() {
  const Rect f = frame();
  handleZoomIn({f.size.width / 2, f.size.height / 2});
}

void KVTVectorMapView::accessibilityDecrement() {
  handleZoomOut();
}

// Moves by half the view. In a 400 by 800 view, direction 1 pans from (200, 400) to (400, 400),
// and direction 3 to (200, 800).
bool KVTVectorMapView::accessibilityScroll(int direction) {
  const Rect f = frame();
  const double w = f.size.width;
  const double h = f.size.height;
  Point offset;
  switch (direction) {
  case 1:
    offset = {w / 2, 0};
    break;
  case 2:
    offset = {-w / 2, 0};
    break;
  case 3:
    offset = {0, h / 2};
    break;
  case 4:
    offset = {0, -h / 2};
    break;
  default:
    break;
  }
  const Point center{w / 2, h / 2};
  // The duration applies to changes made between begin and commit, so both pan calls must stay
  // inside the pair. The pan is opened at the centre before it is moved.
  platform::quartzcore::Transaction::begin();
  platform::quartzcore::Transaction::setAnimationDuration(kAccessibilityScrollSeconds);
  willStartPanFrom(center);
  panToScreenPoint({center.x + offset.x, center.y + offset.y});
  platform::quartzcore::Transaction::commit();
  // True tells the system that the scroll was handled here.
  return true;
}
