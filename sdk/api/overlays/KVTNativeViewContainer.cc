/*
 * Keeps host views stacked and positioned over a map by pairing a sorted marker list with the
 * view's own subview list. Adding, removing and selecting change both together, because an index
 * found in markers_ is also used as a subview index; the two match only while the listed markers'
 * views lie behind the selected view and the info window. markers_to_views_ remembers which view
 * was last shown for a marker, so a replaced icon view can still be found and taken down. Camera
 * updates then recompute anchor, centre and transform from the marker and the camera, without
 * reordering markers_.
 */
#include "sdk/api/overlays/KVTNativeViewContainer.h"

#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "model/geometry/point2d.h"
#include "platform/quartzcore/transform3d.h"
#include "renderer/vector/camera.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/values/KVTProjection.h"

#include <algorithm>
#include <cmath>

namespace kvt_native_view_container {

using platform::coregraphics::AffineTransform;

// Pi / 180, so a marker rotation of 90 degrees becomes about 1.5708 radians.
constexpr double kDegreesToRadians = 0.017453292519943295;
// Below this a rotation counts as none, and the host's own transform of the view stays.
constexpr double kNoRotation = 2.220446049250313e-16;

// Exact comparison is enough here: it only detects a value that has not changed, and the smallest
// difference just leads to one more write.
bool SamePoint(platform::coregraphics::Point a, platform::coregraphics::Point b) {
  return a.x == b.x && a.y == b.y;
}

}  // namespace kvt_native_view_container

KVTNativeViewContainer::KVTNativeViewContainer(Private, const platform::coregraphics::Rect& frame)
    : platform::uikit::View(frame) {
  setClipsToBounds(true);
  setOpaque(false);
}

KVTNativeViewContainer::~KVTNativeViewContainer() = default;

std::shared_ptr<KVTNativeViewContainer>
KVTNativeViewContainer::initWithFrame(const platform::coregraphics::Rect& frame) {
  // The constructor has to be public for make_shared, but its Private argument is a private type,
  // which keeps outside code to this maker.
  return std::make_shared<KVTNativeViewContainer>(Private{}, frame);
}

std::shared_ptr<platform::uikit::View>
KVTNativeViewContainer::hitTest(platform::coregraphics::Point point) {
  std::shared_ptr<platform::uikit::View> hit = View::hitTest(point);
  // A null answer in place of the container lets the touch go on to whatever lies beneath it.
  return hit.get() == this ? nullptr : hit;
}

KVTNativeViewContainer::ViewPtr
KVTNativeViewContainer::viewForMarker(const KVTAdvancedMarker* marker) const {
  // Null has two causes: the marker was never recorded, or its recorded view has since been
  // destroyed, as the map holds views weakly.
  const auto it = markers_to_views_.find(marker);
  return it == markers_to_views_.end() ? nullptr : it->second.second.lock();
}

void KVTNativeViewContainer::addMarker(const MarkerPtr& marker, const EngineCameraRef& camera) {
  if (marker == nullptr) return;
  const ViewPtr view = marker->iconView();
  if (view == nullptr) {
    // A marker that lost its icon view may still have an earlier one on screen, so it goes through
    // the full removal, which also looks up the recorded view.
    removeMarker(marker);
    return;
  }
  const auto found = std::find(markers_.begin(), markers_.end(), marker);
  const bool contained = found != markers_.end();
  bool moved = false;
  if (contained && markerZIndexUpdated(*marker)) {
    // Erased before the index is computed, because the binary search needs a sorted list. With
    // z-indices 0, 2, 5 where the first becomes 3, erasing leaves 2, 5, the index is 1 and the
    // result is 2, 3, 5.
    markers_.erase(found);
    moved = true;
  }
  const size_t index = insertionIndexForMarker(*marker);
  if (marker != selected_marker_ && (moved || !contained)) addMarkerAtIndex(marker, index);

  const ViewPtr old = viewForMarker(marker.get());
  // Neither order nor view changed, so nothing is restacked. The marker is not placed for the
  // camera here either; that is left to updateWithCamera.
  if (!moved && view == old) return;
  if (old != nullptr) old->removeFromSuperview();
  if (marker == selected_marker_) {
    // The selected view belongs in front of the other markers but behind the info window, so it is
    // slipped in below the window when that is shown here.
    if (info_window_ != nullptr && info_window_->superview().get() == this) {
      insertSubviewBelowSubview(view, info_window_.get());
    } else {
      addSubview(view);
    }
  } else {
    addSubviewAtIndex(view, index);
  }
  // The shared pointer in the entry keeps the marker alive, so the raw pointer used as key cannot
  // come to name a different marker while the entry exists.
  markers_to_views_[marker.get()] = {marker, view};
  updateViewForMarker(marker, camera);
}

void KVTNativeViewContainer::addMarkerAtIndex(const MarkerPtr& marker, size_t index) {
  if (index < markers_.size()) {
    markers_.insert(markers_.begin() + static_cast<ptrdiff_t>(index), marker);
  } else {
    markers_.push_back(marker);
  }
}

void KVTNativeViewContainer::addSubviewAtIndex(const ViewPtr& view, size_t index) {
  if (index < subviews().size()) {
    insertSubviewAtIndex(view, index);
  } else {
    addSubview(view);
  }
}

// Needs markers_ sorted by z-index. Taking the upper bound puts equals behind the newcomer: for 0,
// 1, 1, 3 a marker with z-index 1 gets index 3, and one with 5 gets 4, the list's size, which
// addMarkerAtIndex turns into an append.
size_t KVTNativeViewContainer::insertionIndexForMarker(const KVTAdvancedMarker& marker) const {
  const int32_t z = marker.zIndex();
  const auto it =
      std::upper_bound(markers_.begin(), markers_.end(), z,
                       [](int32_t value, const MarkerPtr& m) { return value < m->zIndex(); });
  return static_cast<size_t>(it - markers_.begin());
}

// Compares only with the direct neighbours, which suffices when this marker alone changed in a
// sorted list. Both tests are strict, so a tie is no reason to move: in 0, 2, 5 the middle marker
// may rise to 5 and stay, but at 6 it must move.
bool KVTNativeViewContainer::markerZIndexUpdated(const KVTAdvancedMarker& marker) const {
  const auto it = std::find_if(markers_.begin(), markers_.end(),
                               [&](const MarkerPtr& m) { return m.get() == &marker; });
  if (it == markers_.end()) return false;
  const size_t i = static_cast<size_t>(it - markers_.begin());
  if (i > 0 && marker.zIndex() < markers_[i - 1]->zIndex()) return true;
  return i + 1 < markers_.size() && markers_[i + 1]->zIndex() < marker.zIndex();
}

void KVTNativeViewContainer::removeMarker(const MarkerPtr& marker) {
  if (marker == nullptr) return;
  // The superview check leaves alone a view that has meanwhile been put into another parent.
  if (ViewPtr view = marker->iconView(); view != nullptr && view->superview().get() == this) {
    view->removeFromSuperview();
  }
  // The marker may have been given a new icon view since it was shown, so the recorded view is
  // taken down as well.
  if (ViewPtr recorded = viewForMarker(marker.get());
      recorded != nullptr && recorded->superview().get() == this) {
    recorded->removeFromSuperview();
  }
  if (marker == selected_marker_) {
    selected_marker_ = nullptr;
  } else {
    markers_.erase(std::remove(markers_.begin(), markers_.end(), marker), markers_.end());
  }
  markers_to_views_.erase(marker.get());
}

void KVTNativeViewContainer::removeAllMarkers() {
  const auto remove_view_of = [this](const MarkerPtr& marker) {
    if (ViewPtr view = marker->iconView(); view != nullptr && view->superview().get() == this) {
      view->removeFromSuperview();
    }
  };
  for (const MarkerPtr& marker : markers_) remove_view_of(marker);
  if (selected_marker_ != nullptr) remove_view_of(selected_marker_);
  // Catches views that were shown earlier but are no longer their marker's icon view. Those
  // removed by the loops above fail the superview check and are skipped.
  for (const auto& [key, entry] : markers_to_views_) {
    if (ViewPtr view = entry.second.lock(); view != nullptr && view->superview().get() == this) {
      view->removeFromSuperview();
    }
  }
  removeMarkerInfoWindow();
  markers_.clear();
  markers_to_views_.clear();
  selected_marker_ = nullptr;
}

void KVTNativeViewContainer::selectMarker(const MarkerPtr& marker) {
  if (marker == selected_marker_) return;
  if (selected_marker_ != nullptr) {
    if (ViewPtr view = selected_marker_->iconView()) {
      // The old selection is still absent from markers_ at this point, so the index counts only
      // the other markers and serves for both the list and the subviews.
      const size_t index = insertionIndexForMarker(*selected_marker_);
      addMarkerAtIndex(selected_marker_, index);
      addSubviewAtIndex(view, index);
    }
  }
  if (marker != nullptr) {
    // Taken out of the sorted list before it becomes the selection, so that one marker is never
    // held in both places.
    markers_.erase(std::remove(markers_.begin(), markers_.end(), marker), markers_.end());
  }
  selected_marker_ = marker;
  if (marker == nullptr) return;
  if (ViewPtr view = marker->iconView()) {
    // The last subview is the frontmost one, so a view already there is not restacked.
    if (subviews().empty() || subviews().back() != view) {
      if (view->superview().get() == this) {
        bringSubviewToFront(view.get());
      } else {
        addSubview(view);
      }
    }
  }
}

bool KVTNativeViewContainer::hasMarkers() const {
  return selected_marker_ != nullptr || !markers_.empty();
}

void KVTNativeViewContainer::updateWithCamera(const EngineCameraRef& camera) {
  // A copy: placing a view never changes the list, but a host callback might.
  const std::vector<MarkerPtr> markers = markers_;
  for (const MarkerPtr& marker : markers) updateViewForMarker(marker, camera);
  if (selected_marker_ != nullptr) updateViewForMarker(selected_marker_, camera);
  if (info_window_ != nullptr) updateInfoWindowWithCamera(camera);
}

void KVTNativeViewContainer::updateViewForMarker(const MarkerPtr& marker,
                                                 const EngineCameraRef& camera) {
  if (marker == nullptr) return;
  const ViewPtr view = marker->iconView();
  if (view == nullptr) return;
  if (view->superview().get() != this) addSubview(view);
  const platform::coregraphics::Point anchor = marker->groundAnchor();
  // The anchor is set before the centre, because the centre places the anchor point: with an
  // anchor of (0.5, 1) the middle of the view's bottom edge lands on the coordinate. Both are
  // written only when they differ, which spares layer changes on frames where nothing moved.
  if (!kvt_native_view_container::SamePoint(view->layer()->anchorPoint(), anchor)) {
    view->layer()->setAnchorPoint(anchor);
  }
  const platform::coregraphics::Point p = KVTPointForCoordinate(marker->position(), camera);
  if (!kvt_native_view_container::SamePoint(view->center(), p)) view->setCenter(p);
  updateTransformForMarker(marker, camera);
}

void KVTNativeViewContainer::updateTransformForMarker(const MarkerPtr& marker,
                                                      const EngineCameraRef& camera) {
  using platform::coregraphics::AffineTransform;
  if (marker == nullptr) return;
  const double rotation = marker->rotation();
  // A flat marker goes on even without a rotation, since bearing, tilt and distance of the camera
  // still shape its transform.
  if (!marker->isFlat() && std::abs(rotation) < kvt_native_view_container::kNoRotation) return;
  const double r = rotation * kvt_native_view_container::kDegreesToRadians;
  AffineTransform t;
  if (marker->isFlat()) {
    if (camera == nullptr) return;
    const kvtcore::vector::CameraPosition& position = camera->GetCameraPosition();
    const float depth = camera->GetSceneDepth(
        kvtcore::model::Point2D::MakeWithCLCoordinate(marker->position()), true);
    // Shrinks with distance: a target distance of 100 gives 0.5 at depth 200 and 2 at depth 50.
    // Depth 0 would divide by zero and a negative depth would mirror the view, so both end in
    // scale 0.
    const float scale = depth == 0 ? 0.0f : std::max(0.0f, camera->target_distance() / depth);
    t = KVTMarkerViewTransformFlat(scale, r, position.bearing, position.viewing_angle);
  } else {
    t = KVTMarkerViewTransformBillboard(r);
  }
  const ViewPtr view = marker->iconView();
  const AffineTransform current = view ? view->transform() : AffineTransform::zero();
  if (current == t || view == nullptr) return;
  view->setTransform(marker->initialTransform().concat(t));
}

void KVTNativeViewContainer::setBubbleEntityProvider(
    std::shared_ptr<KVTBubbleEntityProvider> provider) {
  bubble_entity_provider_ = std::move(provider);
}

void KVTNativeViewContainer::setInfoWindow(const ViewPtr& view, const EngineCameraRef& camera) {
  if (view == info_window_) {
    if (view != nullptr) updateInfoWindowWithCamera(camera);
    return;
  }
  // Clears info_window_ too, so the new view must be stored after this call.
  removeMarkerInfoWindow();
  info_window_ = view;
  if (view == nullptr) return;
  // The frame is set before the view is added, so that it does not first appear at an old place.
  // updateInfoWindowWithCamera reads info_window_, which is why that is assigned earlier.
  updateInfoWindowWithCamera(camera);
  addSubview(view);
}

void KVTNativeViewContainer::removeMarkerInfoWindow() {
  if (info_window_ != nullptr && info_window_->superview().get() == this) {
    info_window_->removeFromSuperview();
  }
  info_window_ = nullptr;
}

platform::coregraphics::AffineTransform KVTMarkerViewTransformBillboard(double rotation) {
  return platform::coregraphics::AffineTransform::rotation(rotation);
}

// The order matters: turning first makes the tilt squash along the screen's vertical instead of
// the marker's own axis. With rotation equal to the bearing, a tilt of pi / 3 and scale 0.5, x is
// multiplied by 0.5 and y by 0.5 * 0.5 = 0.25.
platform::coregraphics::AffineTransform
KVTMarkerViewTransformFlat(float scale, double rotation, double cameraBearing, double tilt) {
  using platform::coregraphics::AffineTransform;
  AffineTransform t = AffineTransform::rotation(rotation - cameraBearing);
  if (tilt != 0) t = t.concat(platform::quartzcore::Transform3D::rotationAboutX(tilt).affine());
  return t.concat(AffineTransform::scale(scale, scale));
}

void KVTNativeViewContainer::updateInfoWindowWithCamera(const EngineCameraRef& camera) {
  // Without a window, a provider or a camera the frame stays as it was.
  if (info_window_ == nullptr || bubble_entity_provider_ == nullptr || camera == nullptr) return;
  info_window_->setFrame(bubble_entity_provider_->frameForCamera(*camera));
}
