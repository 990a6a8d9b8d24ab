// The vector map view as its gesture handler's camera delegate: camera movement and gesture
// events passed on to the delegate and the map view observers, the performance modes gestures
// ask for, the render camera's position, the user's position and the view centre's offset.

#include "mapview/KVTVectorMapView.h"
#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"

#include <cmath>
#include <limits>

using kvtcore::KVTx_base::reffed_ptr;
using platform::coregraphics::Point;

void KVTVectorMapView::gestureHandlerViewSetRenderCameraPosition(KVTGestureHandlerView&,
                                                                 const CameraPosition& position) {
  // Without a renderer the position is dropped rather than queued.
  if (currentEntityRenderer() == nullptr) return;
  reffed_ptr<kvtcore::vector::Camera> camera = behaviorCamera();
  // The camera is changed inside the renderer's queued task, not here. The lambda runs later, so
  // it holds its own reference to the camera and a copy of the position; the caller's reference
  // may be gone by then.
  queueOneShot("KVTVectorMapLayerCameraPosition", 100,
               [camera, position](kvtcore::renderer::EntityRenderer*) -> uint32_t {
                 if (camera != nullptr) camera->SetCameraPosition(position);
                 return 1;
               });
}

// --- Map view observers ---

void KVTVectorMapView::addMapViewObserver(const std::shared_ptr<KVTMapViewObserver>& observer) {
  // Observers are held weakly, so registering does not keep one alive. There is no check for
  // duplicates: one added twice is called twice.
  if (observer != nullptr) mapViewObservers_.push_back(observer);
}

// Removes every entry for this observer and, on the same pass, entries whose observer no longer
// exists.
void KVTVectorMapView::removeMapViewObserver(const KVTMapViewObserver* observer) {
  std::erase_if(mapViewObservers_, [observer](const std::weak_ptr<KVTMapViewObserver>& w) {
    auto o = w.lock();
    return o == nullptr || o.get() == observer;
  });
}

template <typename F>
void KVTVectorMapView::forEachObserver(F&& f) {
  // A copy: observers may come and go from inside a callback.
  const std::vector<std::weak_ptr<KVTMapViewObserver>> observers = mapViewObservers_;
  for (const auto& weak : observers) {
    // The lock keeps the observer alive for the length of its call and skips one already
    // destroyed. An observer added during a callback is first called on the next event.
    if (auto observer = weak.lock()) f(*observer);
  }
}

// --- Camera movement and gesture events ---

void KVTVectorMapView::gestureHandlerViewIncrementCameraMovementWithType(KVTGestureHandlerView&,
                                                                         int type) {
  // Each type sets its own bit, so type 2 adds 0x4. The remainder keeps the shift below 32: type
  // 33 shares bit 1 with type 1, and a negative type still gives a valid shift.
  cameraMovementTypeFlags_ |= uint64_t{1} << (static_cast<unsigned>(type) % 32);
  auto d = viewDelegate();
  // Overlapping movements are counted, and only the first one announces a start. Increment,
  // increment, decrement, decrement gives the delegate a start, a continue, nothing, and then an
  // end.
  if (cameraMovementCounter_ == 0) {
    // Set before the callbacks, so a movement begun from inside one counts as a continuation and
    // not as a second start.
    cameraMovementCounter_ = 1;
    if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setCameraMoving(true);
    if (d != nullptr) d->mapCameraMovementWillStart(*this, type, cameraMovementTypeFlags_);
    signalDelegateIfMapStabilityChanged();
    return;
  }
  ++cameraMovementCounter_;
  if (d != nullptr) d->mapCameraMovementWillContinue(*this, type, cameraMovementTypeFlags_);
}

void KVTVectorMapView::gestureHandlerViewDecrementCameraMovementWithType(KVTGestureHandlerView&,
                                                                         int type) {
  cameraMovementTypeFlags_ |= uint64_t{1} << (static_cast<unsigned>(type) % 32);
  // An end without a matching start stops here, which keeps the counter from going below zero.
  if (cameraMovementCounter_ < 1) return;
  if (--cameraMovementCounter_ != 0) return;
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setCameraMoving(false);
  if (auto d = viewDelegate()) d->mapCameraMovementDidEnd(*this, type, cameraMovementTypeFlags_);
  // Cleared only after the delegate has received the types gathered over the whole series, so the
  // next series starts from none.
  cameraMovementTypeFlags_ = 0;
  signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewCameraMovementWillStartType(KVTGestureHandlerView&,
                                                                     int type, int aggregated) {
  // Passes the event straight on with the handler's own aggregated types. Neither the movement
  // counter nor the flags kept here are touched.
  if (auto d = viewDelegate())
    d->mapCameraMovementWillStart(*this, type, static_cast<uint64_t>(aggregated));
}

void KVTVectorMapView::gestureHandlerViewCameraMovementDidEndType(KVTGestureHandlerView&, int type,
                                                                  int aggregated) {
  if (auto d = viewDelegate())
    d->mapCameraMovementDidEnd(*this, type, static_cast<uint64_t>(aggregated));
}

void KVTVectorMapView::gestureHandlerViewCameraAnimationsDidStart(KVTGestureHandlerView&) {
  mapIsSettling_ = true;
  signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewCameraAnimationsDidStop(KVTGestureHandlerView&) {
  if (auto d = viewDelegate()) d->updateRenderingFrameRateForMap(*this);
  signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewCameraMovementDidNotDecelerate(KVTGestureHandlerView&) {
  if (auto d = viewDelegate()) d->mapCameraMovementDidNotDecelerate(*this);
}

void KVTVectorMapView::gestureHandlerViewEnablePerformanceModes(KVTGestureHandlerView&,
                                                                uint64_t modes) {
  // Requests are counted, and only the first switches the mode on. The counter is raised before
  // the provider is tested, so enabling and disabling stay in step even without a provider. The
  // two bits are independent: modes 3 counts in both.
  if ((modes & 0x1) != 0 && roadsPerformanceCounter_++ == 0 && tilesEntityProvider_ != nullptr) {
    // Adds the two lowest bits and leaves the others as they were: 4 becomes 7.
    tilesEntityProvider_->setGLVectorTilePerformanceMode(
        tilesEntityProvider_->GLVectorTilePerformanceMode() | 3u, currentEntityRenderer());
  }
  if ((modes & 0x2) != 0 && fetchOnlyRequiredBaseTilesPerformanceCounter_++ == 0 &&
      tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->setFetchOnlyRequiredBaseTiles(true);
  }
}

void KVTVectorMapView::gestureHandlerViewDisablePerformanceModes(KVTGestureHandlerView&,
                                                                 uint64_t modes) {
  // The test for a positive counter comes before the decrement, so a surplus disable has no
  // effect. After two enables, the first disable changes nothing and the second switches the mode
  // off.
  if ((modes & 0x1) != 0 && roadsPerformanceCounter_ > 0 && --roadsPerformanceCounter_ == 0 &&
      tilesEntityProvider_ != nullptr) {
    // Clears just the bits that enabling set: 7 goes back to 4.
    tilesEntityProvider_->setGLVectorTilePerformanceMode(
        tilesEntityProvider_->GLVectorTilePerformanceMode() & ~3u, currentEntityRenderer());
  }
  if ((modes & 0x2) != 0 && fetchOnlyRequiredBaseTilesPerformanceCounter_ > 0 &&
      --fetchOnlyRequiredBaseTilesPerformanceCounter_ == 0 && tilesEntityProvider_ != nullptr) {
    tilesEntityProvider_->setFetchOnlyRequiredBaseTiles(false);
  }
}

void KVTVectorMapView::gestureHandlerViewWillMoveFromCameraPosition(KVTGestureHandlerView&,
                                                                    const CameraPosition& from,
                                                                    const CameraPosition& to,
                                                                    uint64_t reason,
                                                                    bool animated) {
  // Capturing by reference is fine here because forEachObserver runs the callbacks before it
  // returns.
  forEachObserver([&](KVTMapViewObserver& o) {
    o.mapViewCameraWillMoveFromPosition(from, to, reason, animated);
  });
}

void KVTVectorMapView::gestureHandlerViewDidMoveFromCameraPosition(KVTGestureHandlerView&,
                                                                   const CameraPosition& from,
                                                                   const CameraPosition& to,
                                                                   uint64_t reason) {
  // The delegate hears of the move first, then the observers, and the view's own follow-up work
  // comes after both.
  if (auto d = viewDelegate()) d->mapDidMoveFromCameraPosition(*this, from, to, reason);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidMoveFrom(from, to, reason); });
  updateIndoorFocusWithViewCamera();
  // Item frames are computed from the camera, so a move can bring items on or off screen. An open
  // transaction puts this rebuild off until its commit.
  handleUIItemTransactionIfAppropriate();
}

void KVTVectorMapView::gestureHandlerViewDidZoom(KVTGestureHandlerView&, float zoom) {
  if (auto d = viewDelegate()) d->mapDidZoom(*this, zoom);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidZoom(zoom); });
}

void KVTVectorMapView::gestureHandlerViewDidTilt(KVTGestureHandlerView&, double tilt) {
  if (auto d = viewDelegate()) d->mapDidTilt(*this, tilt);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidTiltWithAngle(tilt); });
}

void KVTVectorMapView::gestureHandlerViewDidRotate(KVTGestureHandlerView&, double bearing) {
  if (auto d = viewDelegate()) d->mapDidRotate(*this, bearing);
  forEachObserver([&](KVTMapViewObserver& o) { o.mapViewCameraDidRotate(bearing); });
}

void KVTVectorMapView::gestureHandlerViewWillStartGestures(KVTGestureHandlerView& view,
                                                           int gestureType) {
  // Observers get the typed message for every gesture type, before the delegate and before type 0
  // is singled out.
  forEachObserver(
      [&](KVTMapViewObserver& o) { o.mapViewGesturesWillStartWithGestureType(gestureType); });
  auto d = viewDelegate();
  // Types other than 0 stop after telling the delegate. Only type 0 goes on to turn on label
  // animation, count a camera movement and send observers the untyped start.
  if (gestureType != 0) {
    if (d != nullptr) d->mapGesturesWillStart(*this, gestureType);
    return;
  }
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setShouldAnimateLabels(true);
  if (d != nullptr) d->mapGesturesWillStart(*this, 0);
  // Asks the gesture handler view for the movement after the delegate has heard of the gesture, so
  // the gesture start precedes this movement.
  view.incrementCameraMovementWithType(2);
  forEachObserver([](KVTMapViewObserver& o) { o.mapViewGesturesWillStart(); });
}

void KVTVectorMapView::gestureHandlerViewDidEndGestures(KVTGestureHandlerView&, int gestureType) {
  forEachObserver(
      [&](KVTMapViewObserver& o) { o.mapViewGesturesDidEndWithGestureType(gestureType); });
  if (auto d = viewDelegate()) d->mapGesturesDidEnd(*this, gestureType);
  // Mirrors the start: the untyped message goes out only for type 0, after the typed one and the
  // delegate.
  if (gestureType == 0) forEachObserver([](KVTMapViewObserver& o) { o.mapViewGesturesDidEnd(); });
}

void KVTVectorMapView::gestureHandlerViewWillBeginSingleTapGestureAt(KVTGestureHandlerView&,
                                                                     Point point) {
  if (auto d = viewDelegate()) d->mapWillBeginSingleTapGesture(*this, point);
}

// --- My location and the view centre ---

void KVTVectorMapView::gestureHandlerViewSetUserPosition(KVTGestureHandlerView&,
                                                         const kvtcore::model::Point2D& position,
                                                         double accuracy, double, double bearing,
                                                         double bearingAccuracy,
                                                         bool bearingCalibrated) {
  // Without a my-location provider there is no dot to place and no listener is told.
  if (myLocationEntityProvider_ == nullptr) return;
  // The gesture handler marks an unknown bearing or accuracy with a non-finite angle.
  if (!std::isfinite(bearing)) bearing = std::numeric_limits<double>::infinity();
  // NaN and either infinity all become positive infinity, so the provider meets a single marker
  // for "unknown". A bearing of unknown accuracy is also passed on as uncalibrated, whatever the
  // handler said.
  if (!std::isfinite(bearingAccuracy)) {
    bearingAccuracy = std::numeric_limits<double>::infinity();
    bearingCalibrated = false;
  }
  myLocationEntityProvider_->setLocation(position, accuracy, bearing, bearingAccuracy,
                                         bearingCalibrated);
  // Comes after setLocation, because the listeners are given the location read back from the
  // provider.
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::gestureHandlerViewSetCameraFollowsUser(KVTGestureHandlerView&,
                                                              bool follows) {
  // Done before the labels check, so the dot's mode follows the camera even without a labels
  // provider. The mode is worked out from cameraFollowsUser(), not from the argument.
  updateMyLocationMode();
  if (labelsEntityProvider_ == nullptr) return;
  // Read before the setter runs; afterwards the old value would be lost and the change could not
  // be detected.
  const bool previous = labelsEntityProvider_->isCameraFollowingUser();
  labelsEntityProvider_->setCameraFollowingUser(follows);
  // Repeating the same value does not signal the delegate again.
  if (previous != follows) signalDelegateIfMapStabilityChanged();
}

void KVTVectorMapView::gestureHandlerViewSetViewCenterOffset(KVTGestureHandlerView&, Point offset) {
  setRenderViewCenterOffset(offset);
}
