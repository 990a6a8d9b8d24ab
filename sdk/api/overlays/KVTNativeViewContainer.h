#pragma once

// KVTNativeViewContainer: the transparent view laid over the map that holds the host views of
// view-based advanced markers and the view-based info window of the selected marker. It keeps
// the views in z-index order, places each at its marker's screen position after every drawn
// frame (updateWithCamera) and applies the marker's anchor, rotation and flat transform.
//
// Order of subviews, back to front: the views of `markers` (ascending z-index; among equal
// z-indices the one added last is in front), then the selected marker's view, then the info
// window. The selected marker is never in `markers`.
//
// Touches that hit no marker view and no info window pass through to the map: the container
// itself never answers a hit test.
//
// The map view makes it (above its vector map view), forwards additions, removals, selection
// and info-window changes, and calls updateWithCamera after each frame.
//
// Threads: main thread only.

#include "platform/coregraphics/affine_transform.h"
#include "platform/uikit/view.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class KVTAdvancedMarker;
class KVTBubbleEntityProvider;
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

class KVTNativeViewContainer : public platform::uikit::View {
  struct Private {};

 public:
  using MarkerPtr = std::shared_ptr<KVTAdvancedMarker>;
  using ViewPtr = std::shared_ptr<platform::uikit::View>;
  using EngineCameraRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>;

  KVTNativeViewContainer(Private, const platform::coregraphics::Rect& frame);
  ~KVTNativeViewContainer() override;

  // Empty, clipping to its bounds.
  static std::shared_ptr<KVTNativeViewContainer>
  initWithFrame(const platform::coregraphics::Rect& frame);

  // The base answer, except the container itself, which is never hit.
  std::shared_ptr<platform::uikit::View> hitTest(platform::coregraphics::Point point) override;

  // Adds the marker's view at its z-index place, or moves it when its z-index or its view
  // changed, and places it for the camera. A marker without a view is removed.
  void addMarker(const MarkerPtr& marker, const EngineCameraRef& camera);
  // Inserts at the index, or appends when the index is not below the count.
  void addMarkerAtIndex(const MarkerPtr& marker, size_t index);
  void addSubviewAtIndex(const ViewPtr& view, size_t index);
  // The place after every marker of a lower or equal z-index.
  size_t insertionIndexForMarker(const KVTAdvancedMarker& marker) const;
  // Whether the marker, in `markers`, is out of z-index order with a neighbour.
  bool markerZIndexUpdated(const KVTAdvancedMarker& marker) const;
  void removeMarker(const MarkerPtr& marker);
  void removeAllMarkers();
  // Null deselects. The selected marker's view goes in front of the others; the previous
  // selection returns to its z-index place.
  void selectMarker(const MarkerPtr& marker);
  bool hasMarkers() const;

  // Places every marker's view (the selected one last) and the info window for the camera.
  void updateWithCamera(const EngineCameraRef& camera);
  void updateViewForMarker(const MarkerPtr& marker, const EngineCameraRef& camera);
  void updateTransformForMarker(const MarkerPtr& marker, const EngineCameraRef& camera);

  // Supplies the info window's frame; set once by the map view.
  void setBubbleEntityProvider(std::shared_ptr<KVTBubbleEntityProvider> provider);
  const std::shared_ptr<KVTBubbleEntityProvider>& bubbleEntityProvider() const {
    return bubble_entity_provider_;
  }
  // A new view replaces the shown one and goes in front of everything; the same view is only
  // placed again.
  void setInfoWindow(const ViewPtr& view, const EngineCameraRef& camera);
  void updateInfoWindowWithCamera(const EngineCameraRef& camera);
  void removeMarkerInfoWindow();

  const ViewPtr& infoWindow() const { return info_window_; }
  const std::vector<MarkerPtr>& markers() const { return markers_; }
  const MarkerPtr& selectedMarker() const { return selected_marker_; }
  // The view shown for the marker, if it still exists.
  ViewPtr viewForMarker(const KVTAdvancedMarker* marker) const;

 private:
  std::shared_ptr<KVTBubbleEntityProvider> bubble_entity_provider_;
  // Keyed by identity; the marker is held, the view is not (the marker owns it).
  std::map<const KVTAdvancedMarker*, std::pair<MarkerPtr, std::weak_ptr<platform::uikit::View>>>
      markers_to_views_;
  ViewPtr info_window_;
  std::vector<MarkerPtr> markers_;
  MarkerPtr selected_marker_;
};

// The plane rotation by `rotation` radians.
platform::coregraphics::AffineTransform KVTMarkerViewTransformBillboard(double rotation);
// Rotation by (rotation - cameraBearing), then, for a tilt, the flattening of a turn about the
// x axis by `tilt` (y times cos(tilt)), then the uniform scale. Angles in radians.
platform::coregraphics::AffineTransform
KVTMarkerViewTransformFlat(float scale, double rotation, double cameraBearing, double tilt);
