#include "sdk/api/KVTUISettings.h"

#include "mapview/KVTVectorMapView.h"
#include "sdk/api/KVTMapView.h"

std::shared_ptr<KVTUISettingsPaddingView>
KVTUISettingsPaddingView::initWithFrame(const platform::uikit::Rect& frame) {
  return std::make_shared<KVTUISettingsPaddingView>(frame);
}

std::shared_ptr<platform::uikit::View>
KVTUISettingsPaddingView::hitTest(platform::uikit::Point point) {
  auto hit = View::hitTest(point);
  // The empty area belongs to the map under it.
  return hit.get() == this ? nullptr : hit;
}

std::shared_ptr<KVTUISettings>
KVTUISettings::initWithMapView(const std::shared_ptr<KVTMapView>& mapView,
                               std::shared_ptr<KVTVectorMapView> map) {
  return std::make_shared<KVTUISettings>(Private{}, mapView, std::move(map));
}

KVTUISettings::KVTUISettings(Private, const std::shared_ptr<KVTMapView>& mapView,
                             std::shared_ptr<KVTVectorMapView> map)
    : mapView_(mapView), map_(std::move(map)) {
  if (map_ != nullptr) localGestures_ = map_->gestures();
  paddingView_ = KVTUISettingsPaddingView::initWithFrame({});
}

KVTUISettings::~KVTUISettings() = default;

bool KVTUISettings::scrollGestures() const {
  return (localGestures_ & kScrollGestureBits) != 0;
}

void KVTUISettings::setScrollGestures(bool enabled) {
  setGestureBits(kScrollGestureBits, enabled);
}

void KVTUISettings::setGestureBits(uint32_t bits, bool enabled) {
  localGestures_ = enabled ? (localGestures_ | bits) : (localGestures_ & ~bits);
  if (map_ != nullptr) map_->setGestures(localGestures_);
}

void KVTUISettings::didMoveToCameraPosition(const std::shared_ptr<KVTCameraPosition>&) {
  // The compass that follows the bearing joins with the on-map controls.
}
