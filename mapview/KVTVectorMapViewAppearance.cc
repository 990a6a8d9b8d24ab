// The vector map view's modes: light, dark (followed from the trait collection unless forced),
// night and navigation, the map style they select and the background colour, the my-location
// dot (its mode, availability, tap, reduced accuracy) and labeling on or off.

#include "mapview/KVTVectorMapView.h"
#include "platform/uikit/trait_collection.h"
#include "renderer/entity_renderer.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/colors/WVDMapColor.h"

// The tiles provider holds the light, dark and night state and the view keeps no copy. Until there
// is a provider, both modes read as false and the style as 0.
bool KVTVectorMapView::isDarkMode() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->isDarkMode();
}

bool KVTVectorMapView::isNightMode() const {
  return tilesEntityProvider_ != nullptr && tilesEntityProvider_->isNightMode();
}

int KVTVectorMapView::mapStyleForCurrentMode() const {
  return tilesEntityProvider_ != nullptr ? tilesEntityProvider_->mapStyleForCurrentMode() : 0;
}

// The early return spares the map a restyle when the mode is already right. The provider is set
// first because everything in handleLightDarkModeChange reads the mode back from it.
void KVTVectorMapView::setDarkMode(bool dark) {
  if (dark == isDarkMode()) return;
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setDarkMode(dark);
  handleLightDarkModeChange();
}

void KVTVectorMapView::setNightMode(bool night) {
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setNightMode(night);
  handleLightDarkModeChange();
}

void KVTVectorMapView::setForceDarkMode(bool force) {
  if (force == forceDarkMode_) return;
  forceDarkMode_ = force;
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setDarkMode(isDarkMode());
  handleLightDarkModeChange();
}

// Call this after the provider's mode has changed. The style and the dot are refreshed first, so
// the delegate hears of the dark mode once the map's own parts have been updated.
void KVTVectorMapView::handleLightDarkModeChange() {
  updateMapStyle();
  updateMyLocationMode();
  if (myLocationEntityProvider_ != nullptr) myLocationEntityProvider_->setDarkMode(isDarkMode());
  if (auto d = viewDelegate()) d->mapDidUpdateDarkMode(*this, isDarkMode());
}

// Passes one style value to labels, client vector operations and the delegate. The background
// comes last, as its colour may change along with the mode.
void KVTVectorMapView::updateMapStyle() {
  const int style = mapStyleForCurrentMode();
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->updateMapStyle(style);
  if (clientVectorOpsEntityProvider_ != nullptr) {
    clientVectorOpsEntityProvider_->refreshStyleTables(style);
  }
  if (auto d = viewDelegate()) d->mapDidChangeMapStyle(*this, style);
  updateBackgroundColor();
}

// A custom colour wins over the session's map colours. The result is null when neither exists.
std::shared_ptr<const platform::uikit::Color> KVTVectorMapView::currentBackgroundColor() const {
  if (customBackgroundColor_ != nullptr) return customBackgroundColor_;
  if (auto colors = InjectOptionalWVDMapColor(SRLMakeKVTMapSessionIDForInjection())) {
    return colors->mapTileSurface();
  }
  return nullptr;
}

void KVTVectorMapView::setCustomBackgroundColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  customBackgroundColor_ = std::move(color);
  updateBackgroundColor();
}

void KVTVectorMapView::updateBackgroundColor() {
  std::shared_ptr<const platform::uikit::Color> color = currentBackgroundColor();
  // This compares pointers, not colour values. The same colour object stops here and queues no
  // frame, while an equal colour in a new object is applied again.
  if (color == backgroundColor()) return;
  setBackgroundColor(color);
  setClearColor(color);
  // The renderer draws only on change: ask for a frame with the new colour.
  queueOneShot("UpdateMapBackgroundColor", 0,
               [](kvtcore::renderer::EntityRenderer*) -> uint32_t { return 1; });
}

// The base class sees the change first. Trait changes that do not affect colours, such as a size
// class, end at the check below.
void KVTVectorMapView::traitCollectionDidChange(const platform::uikit::TraitCollection* previous) {
  KVTGestureHandlerView::traitCollectionDidChange(previous);
  auto traits = providedTraitCollection();
  if (traits == nullptr || !traits->hasDifferentColorAppearanceComparedToTraitCollection(previous))
    return;
  // Any style other than dark, including an unspecified one, selects light.
  setDarkMode(traits->userInterfaceStyle() == platform::uikit::UserInterfaceStyle::kDark);
}

// The order matters: updateMyLocationMode reads navigating_, so the flag is set before it, and
// updateMapStyle asks the tiles provider for the style, so the provider must already know about
// navigation.
void KVTVectorMapView::setNavigating(bool navigating) {
  if (navigating == navigating_) return;
  navigating_ = navigating;
  KVTGestureHandlerView::setNavigating(navigating);
  updateMyLocationMode();
  if (tilesEntityProvider_ != nullptr) tilesEntityProvider_->setNavigating(navigating);
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setNavigating(navigating);
  updateMapStyle();
}

// Picks one dot mode by priority: navigation, then an unknown or stale position, then incognito,
// then a following camera, and 3 if none holds. Navigating at night gives 1 even with a stale
// position; incognito with a following camera gives 5, not 2.
void KVTVectorMapView::updateMyLocationMode() {
  if (myLocationEntityProvider_ == nullptr) return;
  int mode = 3;
  if (navigating_) {
    mode = isNightMode() ? 1 : 0;
  } else if (userLocationUnknownOrStale_) {
    mode = 4;
  } else if (incognitoMode_) {
    mode = 5;
  } else if (cameraFollowsUser()) {
    mode = 2;
  }
  myLocationEntityProvider_->setLocationDotMode(mode);
}

void KVTVectorMapView::setUserLocationUnknownOrStale(bool stale) {
  if (stale == userLocationUnknownOrStale_) return;
  userLocationUnknownOrStale_ = stale;
  updateMyLocationMode();
}

void KVTVectorMapView::setIncognitoMode(bool incognito) {
  if (incognito == incognitoMode_) return;
  incognitoMode_ = incognito;
  updateMyLocationMode();
}

void KVTVectorMapView::setReducedAccuracyEnabled(bool enabled) {
  if (enabled == reducedAccuracyEnabled_) return;
  reducedAccuracyEnabled_ = enabled;
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->setReducedAccuracyEnabled(enabled);
  }
}

// The dot needs both the wish to show it and an available location. This setter and
// setMyLocationAvailable each store their half and combine the two, so they may be called in
// either order.
void KVTVectorMapView::setMyLocationEnabled(bool enabled) {
  myLocationEnabled_ = enabled;
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->setEnabled(myLocationEnabled_ && myLocationAvailable_);
  }
  // Must follow setEnabled, because the update reads the provider's enabled state to choose
  // between a location and a hide message.
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::setMyLocationAvailable(bool available) {
  myLocationAvailable_ = available;
  if (myLocationEntityProvider_ != nullptr) {
    myLocationEntityProvider_->setEnabled(myLocationEnabled_ && myLocationAvailable_);
  }
  updateEntityProvidersWithMyLocation();
}

void KVTVectorMapView::setMyLocationTapEnabled(bool enabled) {
  myLocationTapEnabled_ = enabled;
  if (myLocationEntityProvider_ != nullptr) myLocationEntityProvider_->setTapEnabled(enabled);
  updateEntityProvidersWithMyLocation();
}

// Tells each provider that listens for the user's location either where the dot is or that it is
// hidden. Without a my-location provider nothing is sent.
void KVTVectorMapView::updateEntityProvidersWithMyLocation() {
  if (myLocationEntityProvider_ == nullptr) return;
  const bool shown = myLocationEntityProvider_->enabled();
  const kvtcore::model::Point2D location = myLocationEntityProvider_->location();
  // A copy, so a listener that adds or removes providers does not disturb the loop, and the shared
  // pointers keep each provider alive until its turn is over.
  const std::vector<std::shared_ptr<KVTEntityProvider>> providers = entityProviders_;
  for (const auto& provider : providers) {
    auto* listening = dynamic_cast<KVTMyLocationListeningEntityProvider*>(provider.get());
    if (listening == nullptr) continue;
    if (shown) {
      listening->myLocationDidUpdateTo(location);
    } else {
      listening->myLocationDidHide();
    }
  }
}

// The labels provider holds this setting, so without one labeling reads as off.
bool KVTVectorMapView::isLabelingEnabled() const {
  return labelsEntityProvider_ != nullptr && labelsEntityProvider_->isLabelingEnabled();
}

void KVTVectorMapView::setLabelingEnabled(bool enabled) {
  if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setLabelingEnabled(enabled);
}
