// The map view's half of user input: attaching the host's delegate, turning what the vector
// map view recognises (taps on items, on the ground, long presses) into delegate callbacks,
// and the capability flags announced to the delegate.

#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles_provider/KVTModelFeatureEntityUIItem.h"
#include "model/geometry/kvt_point2d.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/quartzcore/layer.h"
#include "renderer/vector/camera.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/paint_protocol/place_id.schema.platform.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/map_view_keys.h"
#include "sdk/api/overlays/KVTFeature.h"
#include "sdk/api/overlays/KVTFeatureLayer.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/errors/main_thread.h"
#include "sdk/features/feature_id.h"
#include "sdk/fileio/KVTProtoCoding.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/startup/KVTServices.h"

#include <algorithm>
#include <map>
#include <set>

namespace kvt_map_view_taps {

using Method = KVTMapViewDelegate::Method;

// Usage events that say the host listens to a callback, logged when it attaches.
struct ListenerEvent {
  Method method;
  int32_t event;
};
constexpr ListenerEvent kListenerEvents[] = {
    {Method::kMapViewDidTapInfoWindowOfMarker, 1300},
    {Method::kMapViewDidLongPressInfoWindowOfMarker, 1311},
    {Method::kMapViewDidCloseInfoWindowOfMarker, 1312},
    {Method::kMapViewDidChangeMapCapabilities, 3602},
    {Method::kMapViewDidTapFeatures, 3705},
};

constexpr int32_t kEventInfoWindowLongPressWithListener = 223;
constexpr int32_t kEventInfoWindowLongPressWithoutListener = 224;
constexpr int32_t kEventCapabilitiesChanged = 3600;
constexpr int32_t kEventCapabilitiesQueried = 3601;

platform::corelocation::LocationCoordinate2D ToLocation(KVTCoordinate c) {
  return {c.latitude, c.longitude};
}

// The model feature a tap item stands for; null for items of other features (points of
// interest are not model features).
const KVTModelFeature* ModelFeatureOf(const KVTEntityTappableUIItem& item) {
  const auto* featureItem = dynamic_cast<const KVTModelFeatureEntityUIItem*>(&item);
  if (featureItem == nullptr) return nullptr;
  return dynamic_cast<const KVTModelFeature*>(featureItem->feature().get());
}

}  // namespace kvt_map_view_taps

using namespace kvt_map_view_taps;

// Expands capability flags into the booleans a usage report carries.
void KVTFillMetadataCapabilities(WZRPMapCapabilities& capabilities, uint64_t flags) {
  capabilities.setAdvancedMarkers((flags & kKVTMapCapabilityAdvancedMarkers) != 0);
  capabilities.setDataDrivenStyling((flags & kKVTMapCapabilityDataDrivenStyling) != 0);
  capabilities.setSpritePolylines((flags & kKVTMapCapabilitySpritePolylines) != 0);
}

// ----- Delegate

void KVTMapView::setDelegate(std::weak_ptr<KVTMapViewDelegate> delegate) {
  const std::shared_ptr<KVTMapViewDelegate> host = delegate.lock();
  forward_ = host != nullptr ? KVTMapViewAllDelegates::initWithProtocol(host) : nullptr;
  if (host != nullptr) {
    for (const ListenerEvent& listener : kListenerEvents) {
      if (host->implements(listener.method)) reportMapInstanceEvent(listener.event);
    }
    // The dot is a tap target only for a delegate that hears its taps; otherwise a tap there
    // is a tap on the map.
    if (map_ != nullptr) map_->setMyLocationTapEnabled(host->implements(Method::kMapViewDidTapMyLocation));
  }
  updatePOIsTappable();
}

void KVTMapView::addMarkerTapDelegate(std::shared_ptr<KVTMapViewDelegate> delegate) {
  KVTRequireMainThread();
  if (delegate != nullptr) markerTapDelegates_.push_back(std::move(delegate));
}

void KVTMapView::removeMarkerTapDelegate(const KVTMapViewDelegate* delegate) {
  KVTRequireMainThread();
  std::erase_if(markerTapDelegates_, [&](const auto& d) { return d.get() == delegate; });
}

void KVTMapView::setIncidentPOIsTappable(bool tappable) {
  KVTRequireMainThread();
  if (incidentPOIsTappable_ == tappable) return;
  incidentPOIsTappable_ = tappable;
  updatePOIsTappable();
}

void KVTMapView::updatePOIsTappable() {
  bool listens = incidentPOIsTappable_;
  if (forward_ != nullptr) {
    auto host = forward_->kvt_internalDelegate();
    auto orbano = forward_->internalDelegateAs<KVTMapViewOrbanoDelegate>();
    listens = listens || (host != nullptr && host->implements(Method::kMapViewDidTapPOIWithPlaceID)) ||
              (orbano != nullptr &&
               orbano->implements(KVTMapViewOrbanoDelegate::Method::kMapViewDidTapPOIWithID));
  }
  if (map_ != nullptr) map_->setMakePOIsTappable(listens);
}

// ----- Capabilities

uint64_t KVTMapView::mapCapabilities() {
  KVTRequireMainThread();
  reportMapInstanceEvent(kEventCapabilitiesQueried);
  return mapCapabilities_;
}

void KVTMapView::updateCapabilities() {
  uint64_t flags = kKVTMapCapabilityAdvancedMarkers;
  // Sprite polylines and feature styling are drawn by the Metal renderer only.
  if (isMetalActive_) {
    flags |= kKVTMapCapabilitySpritePolylines;
    const auto& registry = services_ != nullptr ? services_->mapIDRegistry() : nullptr;
    if (registry != nullptr) {
      const auto parameters = registry->parametersForMapID(mapID_.get());
      if (KVTMapIDParametersHasAnyEnabledForDataDrivenStylingLayers(parameters.get())) {
        flags |= kKVTMapCapabilityDataDrivenStyling;
      }
    }
  }
  const uint64_t previous = mapCapabilities_;
  mapCapabilities_ = flags;
  // During set-up the host has had no chance to attach a delegate: the first flags are no news.
  if (flags == previous || !fullyInitialized_) return;
  if (forward_ != nullptr) {
    forward_->call(&KVTMapViewDelegate::mapViewDidChangeMapCapabilities,
                   Method::kMapViewDidChangeMapCapabilities, *this, flags);
  }
  auto metadata = WZRPMapEventMetadata::create();
  auto* changed = metadata->mapCapabilitiesChanged();
  KVTFillMetadataCapabilities(*changed->previousMapCapabilities(), previous);
  KVTFillMetadataCapabilities(*changed->newMapCapabilities(), flags);
  reportMapInstanceEvent(kEventCapabilitiesChanged, {}, std::move(metadata));
}

// ----- Taps on items

void KVTMapView::mapWillTapAt(KVTMapRendering&, platform::coregraphics::Point) {
  if (map_ == nullptr) return;
  const auto camera = map_->gestureHandlerView()->viewCameraCopy();
  if (camera == nullptr) return;
  // The tap queue orders items when they are inserted, so a marker whose screen order moved
  // with the camera is taken out and put back to be hit in the order it is drawn.
  for (const auto& overlay : overlays_) {
    if (!overlay->tapListed()) continue;
    const auto marker = std::dynamic_pointer_cast<KVTMarker>(overlay);
    if (marker == nullptr) continue;
    map_->removeTappableUIItem(marker);
    marker->updateZOrderForCamera(*camera);
    map_->addTappableUIItem(marker);
  }
}

void KVTMapView::didTapMarker(const std::shared_ptr<KVTOverlay>& overlay) {
  auto marker = std::dynamic_pointer_cast<KVTMarker>(overlay);
  if (marker == nullptr) return;
  // A listener may detach itself while it handles the tap.
  const auto listeners = markerTapDelegates_;
  for (const auto& listener : listeners) {
    if (listener->implements(Method::kMapViewDidTapMarker) &&
        listener->mapViewDidTapMarker(*this, overlay)) {
      return;
    }
  }
  if (forward_ != nullptr && forward_->call(&KVTMapViewDelegate::mapViewDidTapMarker,
                                            Method::kMapViewDidTapMarker, *this, overlay)) {
    return;
  }
  setSelectedMarker(selectedMarker_ == marker ? nullptr : marker);
  if (selectedMarker_ == nullptr) return;
  // Follow the marker where it is drawn now, mid-animation included.
  const auto& layer = selectedMarker_->layer();
  if (layer == nullptr) return;
  auto presentation = std::dynamic_pointer_cast<KVTMarkerLayer>(layer->presentationLayer());
  animateToLocation(presentation != nullptr ? presentation->coord() : layer->coord());
}

void KVTMapView::didTapOverlay(const std::shared_ptr<KVTOverlay>& overlay) {
  if (overlay == nullptr || forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidTapOverlay, Method::kMapViewDidTapOverlay, *this, overlay);
}

void KVTMapView::markupItemTapped(uint64_t itemID) {
  auto overlay = overlayForMarkupItem(itemID);
  if (overlay == nullptr) return;
  // Overlays of a companion component are its own business, not the host's.
  if (auto manager = overlay->manager()) {
    manager->overlayTapped(overlay);
    return;
  }
  // The host knows the public object, not the shape drawn for it (a circle, not its polygon).
  auto proxy = overlayProxies_.find(overlay.get());
  if (proxy != overlayProxies_.end()) {
    if (auto owner = proxy->second.lock()) overlay = std::move(owner);
  }
  didTapOverlay(overlay);
}

void KVTMapView::didTapBubble() {
  auto host = delegate();
  if (host == nullptr || !host->implements(Method::kMapViewDidTapInfoWindowOfMarker)) {
    reportMapInstanceEvent(kvt_map_view::kEventInfoWindowTapWithoutListener);
    return;
  }
  reportMapInstanceEvent(kvt_map_view::kEventInfoWindowTapWithListener);
  if (selectedMarker_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidTapInfoWindowOfMarker,
                 Method::kMapViewDidTapInfoWindowOfMarker, *this,
                 std::static_pointer_cast<KVTOverlay>(selectedMarker_));
}

void KVTMapView::mapDidTapMyLocation(KVTMapRendering&, platform::coregraphics::Point,
                                     KVTCoordinate location) {
  if (forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidTapMyLocation, Method::kMapViewDidTapMyLocation, *this,
                 ToLocation(location));
}

void KVTMapView::mapDidTapFeatureItem(KVTTilesProviderMap*,
                                      const std::shared_ptr<KVTModelFeatureEntityUIItem>& item) {
  if (item == nullptr) return;
  const auto poi = std::dynamic_pointer_cast<KVTPointOfInterest>(item->feature());
  if (poi == nullptr || poi->type() != KVTFeatureTypePointOfInterest) return;
  if (auto companion = navigationCompanion_.lock();
      companion != nullptr && incidentPOIsTappable_ && poi->isIncident()) {
    companion->userDidTapIncidentPOI(item->feature());
  }
  if (forward_ == nullptr) return;
  const std::string name = poi->name();
  const Coordinate location = KVTPoint2DToCLCoordinate(poi->location());
  // Both forms go out; the forwarder drops the one the host does not implement.
  forward_->call(&KVTMapViewOrbanoDelegate::mapViewDidTapPOIWithID,
                 KVTMapViewOrbanoDelegate::Method::kMapViewDidTapPOIWithID, *this,
                 KVTFeatureIDToString(poi->serverID()), name, location);
  auto placeID = ZJAPlaceId::create();
  placeID->setFeatureId(KVTFeatureIDToGSProto(poi->serverID()));
  const std::optional<std::string> encoded = KVTWebsafeEncodeProto(placeID.get());
  if (!encoded) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidTapPOIWithPlaceID, Method::kMapViewDidTapPOIWithPlaceID,
                 *this, *encoded, name, location);
}

void KVTMapView::mapDidTapCallout(KVTTilesProviderMap*,
                                  const std::shared_ptr<KVTModelFeatureEntityUIItem>& item) {
  auto companion = navigationCompanion_.lock();
  if (companion != nullptr && item != nullptr) companion->userDidTapCallout(item->feature());
}

// ----- Taps on the ground

void KVTMapView::mapDidTapUIItem(KVTMapRendering&,
                                 const std::shared_ptr<KVTEntityTappableUIItem>& item,
                                 KVTCoordinate coordinate, platform::coregraphics::Point screen,
                                 double tapRadius) {
  if (tapRadius < 0 || item == nullptr) return;
  // A styled feature may lie under any base-map item (a point of interest over an area).
  if (dynamic_cast<const KVTModelFeatureEntityUIItem*>(item.get()) != nullptr) {
    dispatchDataDrivenStylingTapsAtCoordinate(ToLocation(coordinate), screen);
  }
}

void KVTMapView::mapDidTapCoordinate(KVTMapRendering&, KVTCoordinate coordinate,
                                     platform::coregraphics::Point screen, double tapRadius) {
  if (tapRadius < 0) return;
  // The info window closes before the host hears of the tap, so it sees the map as tapped.
  setSelectedMarker(nullptr);
  const Coordinate location = ToLocation(coordinate);
  dispatchDataDrivenStylingTapsAtCoordinate(location, screen);
  if (forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidTapAtCoordinate, Method::kMapViewDidTapAtCoordinate, *this,
                 location);
}

void KVTMapView::dispatchDataDrivenStylingTapsAtCoordinate(Coordinate coordinate,
                                                           platform::coregraphics::Point screen) {
  auto host = delegate();
  if (host == nullptr || !host->implements(Method::kMapViewDidTapFeatures) || map_ == nullptr) return;
  const auto items = map_->calculateTappableItemsAt(screen, [](const auto& item) {
    const KVTModelFeature* feature = item != nullptr ? ModelFeatureOf(*item) : nullptr;
    return feature != nullptr && (feature->clickability() & kKVTFeatureClickableByOverride) != 0;
  });
  // Layers in the order their first feature was hit; features once per layer.
  std::vector<std::shared_ptr<KVTFeatureLayer>> layers;
  std::map<const KVTFeatureLayer*, std::vector<std::shared_ptr<KVTFeature>>> groups;
  std::set<const KVTFeature*> seen;
  const auto logger = std::static_pointer_cast<KVTMapInstanceEventLogger>(self());
  for (const auto& item : items) {
    const KVTModelFeature* feature = ModelFeatureOf(*item);
    const auto& info = feature->renderOpInfo();
    if (info == nullptr || !info->mapsAPIMetadata()) continue;
    auto tapped = KVTFeatureWithAPIMetadata(*info->mapsAPIMetadata(), logger);
    if (tapped == nullptr) continue;
    auto layer = featureLayerForTappedFeature(*tapped);
    if (layer == nullptr) continue;
    auto& group = groups[layer.get()];
    if (group.empty()) layers.push_back(layer);
    const bool duplicate = std::any_of(group.begin(), group.end(), [&](const auto& known) {
      const auto* a = dynamic_cast<const platform::foundation::Object*>(known.get());
      const auto* b = dynamic_cast<const platform::foundation::Object*>(tapped.get());
      return a != nullptr && b != nullptr && a->isEqual(b);
    });
    if (!duplicate) group.push_back(std::move(tapped));
  }
  for (const auto& layer : layers) {
    forward_->call(&KVTMapViewDelegate::mapViewDidTapFeatures, Method::kMapViewDidTapFeatures, *this,
                   groups[layer.get()], layer, coordinate);
  }
}

// ----- Long press and the compass

void KVTMapView::mapDidLongPressCoordinate(KVTMapRendering&, KVTCoordinate coordinate, double) {
  const Coordinate location = ToLocation(coordinate);
  if (isInfoWindowBubbleHitAt(location)) {
    // A press on the info window belongs to the window, whether or not the host listens.
    auto host = delegate();
    if (host == nullptr || !host->implements(Method::kMapViewDidLongPressInfoWindowOfMarker)) {
      reportMapInstanceEvent(kEventInfoWindowLongPressWithoutListener);
      return;
    }
    reportMapInstanceEvent(kEventInfoWindowLongPressWithListener);
    if (selectedMarker_ != nullptr) {
      forward_->call(&KVTMapViewDelegate::mapViewDidLongPressInfoWindowOfMarker,
                     Method::kMapViewDidLongPressInfoWindowOfMarker, *this,
                     std::static_pointer_cast<KVTOverlay>(selectedMarker_));
    }
    return;
  }
  if (forward_ == nullptr) return;
  forward_->call(&KVTMapViewDelegate::mapViewDidLongPressAtCoordinate,
                 Method::kMapViewDidLongPressAtCoordinate, *this, location);
}

void KVTMapView::didTapCompassButton() {
  if (auto companion = navigationCompanion_.lock();
      companion != nullptr && companion->handleCompassButtonTap()) {
    return;
  }
  // An animated turn to north.
  cameraLayer().setValueForKey(kvt_map_view::kCameraBearing,
                               platform::quartzcore::LayerValue::number(0));
}

// ----- Feature layers of tapped features

std::shared_ptr<KVTFeatureLayer>
KVTMapView::featureLayerForTappedFeature(const KVTFeature& feature) {
  if (const auto* place = dynamic_cast<const KVTPlaceFeature*>(&feature)) {
    return featureLayerOfFeatureType(place->featureType());
  }
  if (const auto* dataset = dynamic_cast<const KVTDatasetFeature*>(&feature)) {
    return datasetFeatureLayerOfDatasetID(dataset->datasetID());
  }
  return nullptr;
}
