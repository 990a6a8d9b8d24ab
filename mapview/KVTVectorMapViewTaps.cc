// Taps on the vector map view: the tappable items (taking turns on repeated taps at one place)
// and the stack of tap classes that take part, the double-tap timeouts, and taps and long
// presses turned into coordinates with a tap radius in metres for the delegate.

#include "mapview/KVTVectorMapView.h"
#include "model/geometry/kvt_coordinate.h"
#include "platform/uikit/gesture_recognizer.h"
#include "renderer/vector/camera.h"

#include <optional>
#include <utility>

using platform::coregraphics::Point;

// Finds what lies under a tap and reports it to the delegate, either as an item or as a map
// coordinate with a radius in metres. Items live in one queue, which is searched with the current
// camera, the active tap classes and the previously selected item, so that selection carries over
// from tap to tap. A tap first updates the selection and then projects the point onto the ground,
// and the item or coordinate is reported only if that projection succeeds. Without a view camera
// the searches find nothing and no coordinate is produced.
void KVTVectorMapView::addTappableUIItem(const TappableItem& item) {
  tappableUIItems_.insert(item);
}

void KVTVectorMapView::removeTappableUIItem(const TappableItem& item) {
  tappableUIItems_.erase(item);
}

void KVTVectorMapView::replaceTappableUIItem(const TappableItem& old, const TappableItem& item) {
  // The selection moves to the replacement, so the next tap takes its turn from an item still in
  // the queue. The null check matters when nothing is selected: replacing a null item would
  // otherwise select the new one.
  if (old != nullptr && old == selectedUIItem_) selectedUIItem_ = item;
  tappableUIItems_.erase(old);
  tappableUIItems_.insert(item);
}

// Only the newest entry is in force; entries are not merged with those below.
void KVTVectorMapView::pushTappableClassState(const KVTEntityTapClassStatusSet& status) {
  tappableUIStatusStack_.push_back(status);
  tappableUIItems_.SetActiveTapClasses(status);
}

// Returns the status now in force, not the one removed: after pushing A and then B, the first pop
// returns A and the second an empty set. Popping an empty stack leaves the queue untouched.
KVTEntityTapClassStatusSet KVTVectorMapView::popTappableClassState() {
  if (tappableUIStatusStack_.empty()) return {};
  tappableUIStatusStack_.pop_back();
  // With the last entry gone every class takes part again.
  const KVTEntityTapClassStatusSet top =
      tappableUIStatusStack_.empty() ? KVTEntityTapClassStatusSet{} : tappableUIStatusStack_.back();
  tappableUIItems_.SetActiveTapClasses(top);
  return top;
}

KVTVectorMapView::TappableItem KVTVectorMapView::calculateSelectedItemAt(Point point) const {
  if (viewCamera() == nullptr) return nullptr;
  return tappableUIItems_.FindNextItemForTap(selectedUIItem_, point, *viewCamera());
}

std::vector<KVTVectorMapView::TappableItem> KVTVectorMapView::calculateTappableItemsAt(
    Point point, const kvtcore::vector::TappableMapItemQueue::Filter& filter) const {
  if (viewCamera() == nullptr) return {};
  return tappableUIItems_.FindAllItemsForTap(point, *viewCamera(), filter);
}

// Uses the same search as the tap itself but does not store the result, so asking for a timeout
// does not use up an item's turn.
double KVTVectorMapView::doubleTapTimeoutAt(Point point) const {
  return calculateSelectedItemAt(point) != nullptr ? doubleTapOnPOITimeout_ : doubleTapTimeout_;
}

double KVTVectorMapView::doubleTapTimeoutForTouch(KVTGestureHandlerView&,
                                                  const platform::uikit::Touch& touch) {
  return doubleTapTimeoutAt(touch.locationInView(this));
}

kvtcore::model::WrappedFrustum2D KVTVectorMapView::mapFrustrumForMapPointTap(Point point) const {
  if (viewCamera() == nullptr) return kvtcore::model::WrappedFrustum2D::EmptyWrappedFrustum2D();
  return kvtcore::vector::TappableMapItemQueue::MapFrustumForTap(point, *viewCamera());
}

namespace {

// The great-circle metres between the ground under `point` and under `padding` points to its
// right; -1 when either is off the ground.
double KVTTapRadiusForCenterCoordinates(Point point, float padding,
                                        const kvtcore::vector::Camera& camera) {
  bool ok = false;
  const kvtcore::model::Point2D center = camera.GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x), static_cast<float>(point.y)}, &ok);
  if (!ok) return -1;
  // The offset is in screen points, so the radius in metres depends on the camera. With a padding
  // of 20, a tap at (100, 200) is measured against the ground under (120, 200).
  const kvtcore::model::Point2D side = camera.GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x + padding), static_cast<float>(point.y)}, &ok);
  if (!ok) return -1;
  return KVTCoordinatesDistance(center.coordinate(), side.coordinate());
}

}  // namespace

// Gives both values or neither: a missing camera, or either point off the ground, yields nullopt.
std::optional<std::pair<KVTCoordinate, double>>
KVTVectorMapView::tapCoordinateAndRadiusAt(Point point) const {
  const auto& camera = viewCamera();
  if (camera == nullptr) return std::nullopt;
  bool ok = false;
  const kvtcore::model::Point2D ground = camera->GetGroundPlaneCoordinatesPt(
      {static_cast<float>(point.x), static_cast<float>(point.y)}, &ok);
  if (!ok) return std::nullopt;
  const double radius = KVTTapRadiusForCenterCoordinates(point, tapPaddingSizePts_, *camera);
  if (radius < 0) return std::nullopt;
  return std::make_pair(ground.coordinate(), radius);
}

void KVTVectorMapView::gestureHandlerViewDidTapAt(KVTGestureHandlerView&, Point point) {
  if (auto d = viewDelegate()) d->mapWillTapAt(*this, point);
  selectedUIItem_ = calculateSelectedItemAt(point);
  // A local copy keeps the rest of this method on the tapped item, even if a callback changes the
  // selection meanwhile.
  const TappableItem item = selectedUIItem_;
  const bool enabled = item != nullptr && KVTTappableUIItemIsEnabled(*item);
  if (enabled) item->wasTapped();
  // A tap above the horizon still selects, but tells the owner nothing.
  const auto tap = tapCoordinateAndRadiusAt(point);
  // The delegate is fetched again because the callbacks above may have changed or cleared it.
  auto d = viewDelegate();
  if (!tap || d == nullptr) return;
  // A disabled item stays selected but is reported as a plain coordinate tap.
  if (enabled) {
    d->mapDidTapUIItem(*this, item, tap->first, point, tap->second);
  } else {
    d->mapDidTapCoordinate(*this, tap->first, point, tap->second);
  }
}

// A long press neither searches the items nor changes the selection.
void KVTVectorMapView::gestureHandlerViewDidStartLongPressAt(KVTGestureHandlerView&, Point point) {
  const auto press = tapCoordinateAndRadiusAt(point);
  if (!press) return;
  if (auto d = viewDelegate()) d->mapDidLongPressCoordinate(*this, press->first, press->second);
}

void KVTVectorMapView::myLocationEntityProviderWasTapped(KVTMyLocationEntityProvider& provider) {
  const auto& camera = viewCamera();
  auto d = viewDelegate();
  if (camera == nullptr || d == nullptr) return;
  const kvtcore::model::Point2D location = provider.location();
  // The screen point reported is where the location is drawn by the camera, not where the finger
  // touched.
  const auto screen = camera->GetScreenCoordinatesPt(location);
  const auto c = location.coordinate();
  d->mapDidTapMyLocation(*this, {screen.x, screen.y}, {c.latitude, c.longitude});
}
