// The map view's info-window bubble provider. Kept in a file of its own: the bubble's header
// and the stickers' header both declare the tap padding, so they never meet in one unit.

#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/KVTNativeViewContainer.h"
#include "sdk/api/values/KVTProjection.h"

namespace kvt_map_view_bubble {

// Passes the bubble's taps to a map view that may be gone.
class BubbleDelegate final : public KVTBubbleEntityProviderDelegate {
 public:
  explicit BubbleDelegate(std::weak_ptr<KVTMapView> view) : view_(std::move(view)) {}
  void didTapBubble() override {
    if (auto view = view_.lock()) view->didTapBubble();
  }

 private:
  const std::weak_ptr<KVTMapView> view_;
};

}  // namespace kvt_map_view_bubble

void KVTMapView::attachBubbleProvider() {
  auto delegate = std::make_shared<kvt_map_view_bubble::BubbleDelegate>(self());
  bubbleProvider_ = KVTBubbleEntityProvider::initWithOffscreenHost(offscreenHost_);
  bubbleProvider_->setDelegate(delegate);
  bubbleDelegate_ = std::move(delegate);
  map_->addEntityProvider(bubbleProvider_);
  if (nativeViewContainer_ != nullptr)
    nativeViewContainer_->setBubbleEntityProvider(bubbleProvider_);
}

void KVTMapView::detachBubbleProvider() {
  if (bubbleProvider_ != nullptr) map_->removeEntityProvider(bubbleProvider_);
}

void KVTMapView::showInfoWindowBubble(const std::shared_ptr<KVTMarker>& marker) {
  const auto& layer = marker->layer();
  platform::corelocation::LocationCoordinate2D position{-180, -180};
  if (layer != nullptr) {
    auto presentation = std::dynamic_pointer_cast<KVTMarkerLayer>(layer->presentationLayer());
    position = presentation != nullptr ? presentation->coord() : layer->coord();
  }
  const bool nativeViews = nativeViewContainer_ != nullptr && nativeViewContainer_->hasMarkers();
  // Marker views draw above the map's sprites, so the window joins them there and the bubble
  // only keeps its place with a transparent stand-in of the same frame.
  std::shared_ptr<platform::uikit::View> bubbleView = currentInfoWindow_;
  if (nativeViews) {
    bubbleView = std::make_shared<platform::uikit::View>(currentInfoWindow_->frame());
    nativeViewContainer_->setInfoWindow(currentInfoWindow_,
                                        map_->gestureHandlerView()->viewCameraCopy());
  }
  bubbleProvider_->setBubbleView(bubbleView, marker->style(), position,
                                 marker->title().value_or(""), marker->snippet().value_or(""));
}

void KVTMapView::removeInfoWindowBubble() {
  if (nativeViewContainer_ != nullptr) nativeViewContainer_->removeMarkerInfoWindow();
  if (bubbleProvider_ != nullptr) bubbleProvider_->clearBubble();
}

bool KVTMapView::isInfoWindowBubbleHitAt(Coordinate coordinate) const {
  if (bubbleProvider_ == nullptr || map_ == nullptr) return false;
  const auto camera = map_->gestureHandlerView()->viewCameraCopy();
  if (camera == nullptr) return false;
  return bubbleProvider_->isHitByTapAt(KVTPointForCoordinate(coordinate, camera), *camera);
}
