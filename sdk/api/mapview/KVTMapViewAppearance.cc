// What the map shows and how it is styled: map type and style with the tile services they
// choose, 2.5D buildings, indoor maps, traffic, the map's own tile overlays, data-driven
// styling, background and clear colours, the interface style, the my-location dot with its
// providers, and accessibility.

#include "Vector/styling/KVTMapClientStyler.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTIndoorDisplay.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/overlays/KVTFeatureLayer.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/main_thread.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTFlagSets.h"
#include "sdk/startup/KVTServices.h"
#include "tiles/KVTSDKTileServices.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"

#include <cmath>
#include <limits>

namespace kvt_map_view_appearance {

// Per map type 1-5: image mode, vector mode and the event of the type.
struct MapTypeModes {
  int imageMode;
  int vectorMode;
  // Reported by setMapType before the general kEventSetMapType, so choosing satellite sends 1122
  // and then 1101.
  int32_t event;
};
// Row order is part of the contract: setMapType reads row mapType - 1, so satellite (2) reads {1,
// 0, 1122}. Inserting or reordering rows would give types the wrong modes and events.
constexpr MapTypeModes kMapTypeModes[] = {
    {0, 1, 1121},  // normal
    {1, 0, 1122},  // satellite
    {2, 1, 1123},  // terrain
    {1, 1, 1124},  // hybrid
    {0, 0, 1120},  // none
};

constexpr int32_t kEventBackgroundColor = 105;
constexpr int32_t kEventUserInterfaceStyle = 118;
constexpr int32_t kEventSetMapType = 1101;
constexpr int32_t kEventTrafficOff = 1102;
constexpr int32_t kEventTrafficOn = 1103;
constexpr int32_t kEventMyLocationOff = 1106;
constexpr int32_t kEventMyLocationOn = 1107;
constexpr int32_t kEventBuildingsOff = 1108;
constexpr int32_t kEventBuildingsOn = 1109;
constexpr int32_t kEventMyLocation = 1201;
constexpr int32_t kEventIndoorOn = 1800;
constexpr int32_t kEventIndoorOff = 1801;
constexpr int32_t kEventMapStyle = 2600;
constexpr int32_t kEventMapStyleCleared = 2603;
constexpr int32_t kEventMapStyleIgnored = 2604;

// The map-ID configuration's roadmap variants and the feature that flattens buildings.
constexpr int32_t kVariantRoadmap = 1;
constexpr int32_t kVariantRoadmapDark = 2;
constexpr int32_t kFeatureFlattenBuildings = 2;

// A provider reports no heading as -1.
constexpr double kNoHeading = -1;

// The gesture handler view keeps a non-finite bearing without drawing it: no heading yet.
constexpr double kAngleInvalid = std::numeric_limits<double>::infinity();

// User position keys of the camera layer.
constexpr char kUserLatitude[] = "userLatitude";
constexpr char kUserLongitude[] = "userLongitude";
constexpr char kUserAccuracy[] = "userAccuracy";

// The interface style as the usage log names it: unspecified follows the device.
int32_t DarkModeSelectionForStyle(int style) {
  switch (style) {
  case 0:
    return 3;  // FollowDevice
  case 1:
    return 1;  // Light
  case 2:
    return 2;  // Dark
  default:
    // A style value outside 0 to 2 is logged as 0 rather than as one of the known selections.
    return 0;
  }
}

// The log numbers terrain and satellite the other way round.
int32_t LoggedMapType(uint32_t mapType) {
  switch (mapType) {
  case 1:
    return 1;  // Normal
  case 2:
    return 3;  // Satellite
  case 3:
    return 2;  // Terrain
  case 4:
    return 4;  // Hybrid
  case 5:
    return 5;  // None
  default:
    // Reached when mapType_ holds a value outside 1 to 5, which setMapType stores without changing
    // it.
    return 0;
  }
}

// Looks the flag up afresh on each call, under a newly made session ID. A null flag set or a null
// flag counts as off.
bool RavudVuvIzarOn() {
  auto flags = InjectKVTVuvIzarFlags(KVTMapSessionIDMake());
  auto flag = flags != nullptr ? flags->enableRavudVuvIzarFlag() : nullptr;
  return flag != nullptr && flag->isEnabled();
}

// Under the map core's own styling the map view answers restyling itself (and passes it on);
// otherwise layers talk to the client styler directly.
std::weak_ptr<KVTMapClientStylerProtocol>
FeatureLayerStyler(const std::shared_ptr<KVTMapView>& view,
                   const std::shared_ptr<KVTMapClientStyler>& clientStyler) {
  // Either result is weak because the view itself holds the layers in its maps, and a strong
  // pointer back to the view would close an ownership cycle. The choice is made when a layer is
  // created; a cached layer keeps the styler it was given.
  if (RavudVuvIzarOn()) return std::static_pointer_cast<KVTMapClientStylerProtocol>(view);
  return clientStyler;
}

}  // namespace kvt_map_view_appearance

namespace kma = kvt_map_view_appearance;

// ----- Map type and style

void KVTMapView::setMapType(uint32_t mapType) {
  KVTRequireMainThread();
  // The check guards the table index. A value outside the range leaves the image and vector modes
  // as they were and reports no event of its own, yet it is still stored and the refreshes below
  // still run.
  if (mapType >= kKVTTypeNormal && mapType <= kKVTTypeNone) {
    const kma::MapTypeModes& modes = kma::kMapTypeModes[mapType - 1];
    if (map_ != nullptr) map_->setMapImageMode(modes.imageMode, modes.vectorMode);
    reportMapInstanceEvent(modes.event);
  }
  // Must be stored before the two updates, since both read mapType_ and would otherwise work for
  // the previous type.
  mapType_ = mapType;
  // Changing to type none takes the traffic overlay off but leaves trafficEnabled_ alone, so
  // changing back to another type brings traffic back without a new request.
  updateTraffic();
  updateMapStyleProvider();
  // Only the normal map draws indoor floors; the picker would name a building no longer shown.
  if (mapType != kKVTTypeNormal && settings_ != nullptr) {
    settings_->didUpdateFocusedBuilding(nullptr, nullptr);
  }
  reportMapInstanceEvent(kma::kEventSetMapType);
}

void KVTMapView::setMapStyle(std::shared_ptr<const KVTMapStyle> mapStyle) {
  KVTRequireMainThread();
  // A map ID takes precedence over a host style. The stored style is left untouched, and a call
  // with null is logged as ignored too, not as cleared.
  if (mapID_ != nullptr) {
    reportMapInstanceEvent(kma::kEventMapStyleIgnored);
    return;
  }
  // Noted before the move, which leaves the parameter empty; testing it afterwards would report
  // each style as cleared.
  const bool isStyle = mapStyle != nullptr;
  mapStyle_ = std::move(mapStyle);
  reportMapInstanceEvent(isStyle ? kma::kEventMapStyle : kma::kEventMapStyleCleared);
  updateMapStyleProvider();
}

// The answer comes from the tile services the map holds at this moment, not from mapStyle_ or
// mapID_. With no map, or a registry of another class, it is false.
bool KVTMapView::isUsingCustomStyle() const {
  KVTRequireMainThread();
  if (map_ == nullptr) return false;
  auto services = std::dynamic_pointer_cast<KVTSDKTileServices>(map_->tileServiceRegistry());
  return services != nullptr && services->isUsingCustomStyle();
}

// Chooses the tile services again from the companion, the map ID, the host style and the map type,
// then brings the settings, the style version and the buildings overlay in line. Whoever changes
// one of those inputs has to call it afterwards, as setMapType, setMapStyle and
// setInternalNavSDKDelegate do.
void KVTMapView::updateMapStyleProvider() {
  const auto& registrar = services_ != nullptr ? services_->tileServiceRegistrar() : nullptr;
  if (registrar == nullptr || map_ == nullptr) return;
  // Beside a companion a host style is set aside: the map draws as with neither style nor map
  // ID.
  const bool companionCase = internalNavSDKDelegate() != nullptr && mapStyle_ != nullptr;
  // Only a companion together with a host style leads here. A companion without a host style goes
  // through the branches below, so a map ID still counts then.
  if (companionCase) {
    tileServices_ = registrar->defaultTileServices();
  } else if (mapID_ == nullptr) {
    tileServices_ = registrar->tileServicesForMapStyle(mapStyle_, mapType_);
  } else {
    tileServices_ = registrar->tileServicesForMapID(mapID_, mapType_);
  }
  // Has to come before the settings are told, because isUsingCustomStyle() reads the registry back
  // from the map and would otherwise describe the previous services.
  map_->setTileServiceRegistry(std::dynamic_pointer_cast<KVTTileServiceRegistry>(tileServices_));
  if (settings_ != nullptr) settings_->didUpdateMapType(mapType_, isUsingCustomStyle());
  // The version is 0 whenever the map ID did not choose the tile services, which includes the
  // companion case.
  cloudStylingVersion_ =
      !companionCase && mapID_ != nullptr ? registrar->styleVersionForMapID(mapID_) : 0;
  // Also needed for a mere change of map type: the overlay belongs to the normal map alone, and
  // setMapType has no other call that adds or removes it.
  rebuildAndAddBuildings25DOverlay();
}

// ----- Buildings

bool KVTMapView::isBuildingsEnabled() const {
  // The map holds this state, not the view, so without a map the answer is false whatever was set
  // earlier.
  KVTRequireMainThread();
  return map_ != nullptr && map_->isBuildingsEnabled();
}

void KVTMapView::setBuildingsEnabled(bool enabled) {
  KVTRequireMainThread();
  // The map must be told first, since the rebuild below asks isBuildingsEnabled(), which reads the
  // value back from the map. In the other order, switching buildings on would leave the overlay
  // off.
  if (map_ != nullptr) map_->setBuildingsEnabled(enabled);
  reportMapInstanceEvent(enabled ? kma::kEventBuildingsOn : kma::kEventBuildingsOff);
  rebuildAndAddBuildings25DOverlay();
}

std::shared_ptr<KVTTileOverlay> KVTMapView::buildings25DOverlay() {
  // If no overlay could be made, the field stays null and the next call tries again.
  if (lazyBuildings25DOverlay_ == nullptr) {
    lazyBuildings25DOverlay_ = tileOverlayForTileType(KVTTileTypeBuilding3D(), false);
  }
  return lazyBuildings25DOverlay_;
}

// Takes the shown overlay off the map and puts a new one on if it is still wanted, so it can be
// called repeatedly without stacking overlays. lazyBuildings25DOverlay_ is the overlay made last,
// while shownBuildings25DOverlay_ is the one actually added to the map and is therefore the one to
// remove.
void KVTMapView::rebuildAndAddBuildings25DOverlay() {
  if (map_ == nullptr) return;
  if (shownBuildings25DOverlay_ != nullptr) {
    map_->removeTileOverlay(shownBuildings25DOverlay_);
    shownBuildings25DOverlay_ = nullptr;
  }
  // The overlay is made again so that it draws from the tile services chosen now.
  lazyBuildings25DOverlay_ = nullptr;
  // All three conditions must allow it: the normal map type, buildings switched on, and a map ID
  // that does not flatten them. Otherwise the method ends with nothing shown.
  if (mapType_ != kKVTTypeNormal || !isBuildingsEnabled() || isBuildingFlattenedOnMapID()) return;
  shownBuildings25DOverlay_ = buildings25DOverlay();
  if (shownBuildings25DOverlay_ != nullptr) map_->addTileOverlay(shownBuildings25DOverlay_);
}

// Looks the map ID up in the client parameters and searches its default styles for a roadmap
// variant with the flattening feature. Wherever a link of that chain is absent the answer is
// false, so buildings stay raised unless the configuration says otherwise.
bool KVTMapView::isBuildingFlattenedOnMapID() const {
  if (mapID_ == nullptr || services_ == nullptr) return false;
  const auto& parameters = services_->clientParameters();
  const auto maps = parameters != nullptr ? parameters->mapsAPIParams() : nullptr;
  const ZRCObjectDictionary* configs = maps != nullptr ? maps->mapIdConfig() : nullptr;
  // The dictionary's values have no fixed class; an entry of another class becomes null here and
  // is treated as no configuration.
  const auto* config = configs != nullptr
                           ? dynamic_cast<const KVTx_RNVCPMapsApiParameters_MapIdConfig*>(
                                 configs->objectForKey(mapID_->identifier()))
                           : nullptr;
  const ZRCObjectArray* styles = config != nullptr ? config->defaultMapStyleConfigArray() : nullptr;
  if (styles == nullptr) return false;
  for (uint64_t i = 0; i < styles->count(); ++i) {
    const auto* style = styles->objectAtIndexAs<KVTx_RNVCPMapsApiParameters_MapStyleConfig>(i);
    if (style == nullptr) continue;
    const auto variant = static_cast<int32_t>(style->sdkMapVariant());
    // Styles for other variants are passed over because the overlay is drawn on the normal map
    // only.
    if (variant != kma::kVariantRoadmap && variant != kma::kVariantRoadmapDark) continue;
    const auto* features = style->paintingHint()->featureOptions()->enabledFeaturesArray();
    for (uint64_t f = 0; features != nullptr && f < features->count(); ++f) {
      if (features->rawValueAtIndex(f) == kma::kFeatureFlattenBuildings) return true;
    }
    // The first roadmap style, light or dark, settles the answer. With a dark style (2) lacking
    // the feature in front of a light one (1) that has it, the result is false and the second is
    // never looked at.
    return false;
  }
  return false;
}

// ----- Indoor

bool KVTMapView::isIndoorEnabled() const {
  KVTRequireMainThread();
  return map_ != nullptr && map_->isIndoorEnabled();
}

void KVTMapView::setIndoorEnabled(bool enabled) {
  KVTRequireMainThread();
  reportMapInstanceEvent(enabled ? kma::kEventIndoorOn : kma::kEventIndoorOff);
  // With no map the setting is not remembered here, although the event above has been reported.
  if (map_ != nullptr) map_->setIndoorEnabled(enabled);
}

void KVTMapView::mapDidUpdateFocusedBuilding(
    KVTMapRendering&, const std::shared_ptr<KVTCoreIndoorBuilding>& building,
    const std::shared_ptr<KVTCoreIndoorBuilding>& /*fromBuilding*/,
    const std::shared_ptr<KVTCoreIndoorLevel>& activeLevel) {
  // Converted once, so that the indoor display and the settings receive the same pair of public
  // objects.
  auto publicBuilding = KVTIndoorBuilding::buildingFromCoreBuilding(building.get());
  auto publicLevel = KVTIndoorLevel::levelFromCoreLevel(activeLevel.get());
  if (indoorDisplay_ != nullptr) {
    indoorDisplay_->updateFocusedBuilding(publicBuilding, publicLevel,
                                          map_ != nullptr ? map_->indoorState() : nullptr);
  }
  if (settings_ != nullptr) {
    // The settings come last because the moves may leave both pointers empty; the indoor display
    // above needs them intact.
    settings_->didUpdateFocusedBuilding(std::move(publicBuilding), std::move(publicLevel));
  }
}

void KVTMapView::mapDidUpdateVisibleCopyrights(KVTMapRendering&,
                                               const std::set<std::string>& copyrights,
                                               const std::set<std::string>& imageryCopyrights,
                                               int32_t copyrightYear) {
  if (settings_ == nullptr) return;
  using List = std::vector<std::string>;
  // The sets are ordered and free of duplicates, so the settings receive sorted lists in which no
  // notice appears twice.
  settings_->didUpdateVisibleCopyrights(List(copyrights.begin(), copyrights.end()),
                                        List(imageryCopyrights.begin(), imageryCopyrights.end()),
                                        copyrightYear);
}

// ----- Traffic

void KVTMapView::setTrafficEnabled(bool enabled) {
  KVTRequireMainThread();
  // A repeated value ends here, so it cannot touch the overlay or report an event.
  if (enabled == trafficEnabled_) return;
  trafficEnabled_ = enabled;
  updateTraffic();
}

// Brings the overlay in line with trafficEnabled_ and mapType_; trafficOverlay_ being set means it
// is on the map. Going from normal to none and back with traffic enabled removes it with event
// 1102, then makes a new one with 1103, while a change from normal to satellite does nothing.
void KVTMapView::updateTraffic() {
  if (map_ == nullptr) return;
  if (trafficEnabled_ && mapType_ != kKVTTypeNone) {
    if (trafficOverlay_ == nullptr) {
      trafficOverlay_ = tileOverlayForTileType(KVTTileTypeTrafficV2(), false);
      if (trafficOverlay_ != nullptr) map_->addTileOverlay(trafficOverlay_);
      reportMapInstanceEvent(kma::kEventTrafficOn);
    }
    return;
  }
  if (trafficOverlay_ != nullptr) {
    map_->removeTileOverlay(trafficOverlay_);
    trafficOverlay_ = nullptr;
    reportMapInstanceEvent(kma::kEventTrafficOff);
  }
}

// ----- The map's own tile overlays

std::shared_ptr<KVTTileOverlay> KVTMapView::tileOverlayForTileType(const KVTTileType* tileType,
                                                                   bool useCustomStyle) {
  // Null is an ordinary result here: without a registrar, a map, a tile type or a service for that
  // type no overlay can be made, so callers check before adding it.
  const auto& registrar = services_ != nullptr ? services_->tileServiceRegistrar() : nullptr;
  if (registrar == nullptr || map_ == nullptr || tileType == nullptr) return nullptr;
  auto generator = KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(
      tileType, services_->clientParameters());
  // Buildings and traffic pass false and so always draw from the default services, even under a
  // map ID. Data-driven styling passes true and uses the map ID's services, asked for as the
  // normal type whatever mapType_ is.
  auto services = std::dynamic_pointer_cast<KVTTileServiceRegistry>(
      useCustomStyle && mapID_ != nullptr ? registrar->tileServicesForMapID(mapID_, kKVTTypeNormal)
                                          : registrar->defaultTileServices());
  auto tileService = services != nullptr ? services->tileServiceForTileType(tileType) : nullptr;
  if (tileService == nullptr) return nullptr;
  // The client styler goes only to an overlay with custom styling. It is read from
  // mapClientStyler_ at this moment, so the styler has to exist before such an overlay is made.
  return KVTVectorTileOverlay::vectorTileOverlayWithTileService(
      std::move(tileService), map_->styleTableService(), std::move(generator),
      services_->tileFetcher(),
      std::dynamic_pointer_cast<KVTServerResourceManager>(services_->resourceManager()),
      map_->geometryAnnotationApplier(), useCustomStyle ? mapClientStyler_ : nullptr, true);
}

// ----- Data-driven styling

std::shared_ptr<KVTFeatureLayer>
KVTMapView::featureLayerOfFeatureType(const std::string& featureType) {
  KVTRequireMainThread();
  // The first request for a feature or dataset layer creates the one styler both kinds share. It
  // is assigned before the overlay is configured, because building the overlay reads
  // mapClientStyler_.
  if (mapClientStyler_ == nullptr) {
    mapClientStyler_ = KVTMapClientStyler::init();
    configureDataDrivenStylingOverlay();
  }
  // Asking again for the same type returns the same layer, so styling set on it is kept and the
  // event below is reported only when the layer is created.
  if (auto it = featureLayers_.find(featureType); it != featureLayers_.end()) return it->second;
  auto layer = KVTFeatureLayer::initWithFeatureType(
      featureType, kma::FeatureLayerStyler(self(), mapClientStyler_), mapID_,
      services_ != nullptr ? services_->mapIDRegistry() : nullptr,
      std::static_pointer_cast<KVTMapInstanceEventLogger>(self()), isMetalActive_);
  featureLayers_[featureType] = layer;
  layer->reportGetFeatureLayerEvent();
  return layer;
}

std::shared_ptr<KVTDatasetFeatureLayer>
KVTMapView::datasetFeatureLayerOfDatasetID(const std::string& datasetID) {
  KVTRequireMainThread();
  if (mapClientStyler_ == nullptr) {
    mapClientStyler_ = KVTMapClientStyler::init();
    configureDataDrivenStylingOverlay();
  }
  // Dataset layers have a cache of their own, keyed by dataset ID, so an ID that equals a feature
  // type's name cannot return the wrong kind of layer.
  if (auto it = datasetFeatureLayers_.find(datasetID); it != datasetFeatureLayers_.end()) {
    return it->second;
  }
  auto layer = KVTDatasetFeatureLayer::initWithDatasetID(
      datasetID, kma::FeatureLayerStyler(self(), mapClientStyler_), mapID_,
      services_ != nullptr ? services_->mapIDRegistry() : nullptr,
      std::static_pointer_cast<KVTMapInstanceEventLogger>(self()), isMetalActive_);
  datasetFeatureLayers_[datasetID] = layer;
  layer->reportGetFeatureLayerEvent();
  return layer;
}

// Makes a new styling overlay, connects the styler to it and exchanges it for the previous one on
// the map.
void KVTMapView::configureDataDrivenStylingOverlay() {
  if (map_ == nullptr) return;
  auto overlay = tileOverlayForTileType(KVTTileTypeDataDrivenStyling(), true);
  // The overlay becomes the styler's delegate before it is added, so it is already connected when
  // the map starts to use it.
  if (overlay != nullptr && mapClientStyler_ != nullptr) {
    mapClientStyler_->setDelegate(std::static_pointer_cast<KVTMapClientStylerDelegate>(overlay));
  }
  // The old overlay goes even if no new one could be made; the field then ends up null, matching
  // the map.
  if (dataDrivenStylingOverlay_ != nullptr) map_->removeTileOverlay(dataDrivenStylingOverlay_);
  if (overlay != nullptr) map_->addTileOverlay(overlay);
  dataDrivenStylingOverlay_ = std::move(overlay);
}

// Reached through the view when FeatureLayerStyler handed the view itself to a layer. The request
// goes on to the shared styler and is dropped if there is none.
void KVTMapView::restyleWithClientStyleHandler(KVTMapClientStyleHandler handler,
                                               const std::string& styleHandlerKey) {
  if (mapClientStyler_ != nullptr) {
    mapClientStyler_->restyleWithClientStyleHandler(std::move(handler), styleHandlerKey);
  }
}

// ----- Background and clear colour

void KVTMapView::handleMapBackgroundColorWithOptionsColor() {
  // The colour from the options is the fallback; one that the registry has for the map ID replaces
  // it. If neither exists, null is passed on.
  std::shared_ptr<const platform::uikit::Color> color = optionsBackgroundColor_;
  const auto& registry = services_ != nullptr ? services_->mapIDRegistry() : nullptr;
  if (registry != nullptr && map_ != nullptr) {
    // The lookup depends on the map's current mode, so the colour found holds for that mode and
    // has to be looked up again for another.
    if (auto idColor =
            registry->backgroundColorForMapID(mapID_.get(), map_->mapStyleForCurrentMode())) {
      color = std::move(idColor);
    }
  }
  setMapBackgroundColor(std::move(color));
}

void KVTMapView::setMapBackgroundColor(std::shared_ptr<const platform::uikit::Color> color) {
  KVTRequireMainThread();
  if (map_ == nullptr) return;
  // Noted before the move empties the parameter. Null is still handed to the map, but only an
  // actual colour is reported.
  const bool isColor = color != nullptr;
  map_->setCustomBackgroundColor(std::move(color));
  if (isColor) reportMapInstanceEvent(kma::kEventBackgroundColor);
}

void KVTMapView::setVectorMapClearColor(std::shared_ptr<const platform::uikit::Color> color) {
  KVTRequireMainThread();
  // The host view gets a copy of the pointer first, as the line below moves it away. Without a map
  // only this view's own background changes.
  if (map_ != nullptr) map_->gestureHandlerView()->setClearColor(color);
  setBackgroundColor(std::move(color));
}

// ----- Interface style

void KVTMapView::setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle style) {
  KVTRequireMainThread();
  View::setOverrideUserInterfaceStyle(style);
  auto metadata = WZRPMapEventMetadata::create();
  auto* darkMode = metadata->darkModeChangedMetadata();
  // The log uses numbers of its own, so both values are translated: dark style (2) on a satellite
  // map (2) is logged as selection 2 and map type 3.
  darkMode->setDarkModeSelection(static_cast<WZRPDarkModeChangedMetadata_DarkModeSelection>(
      kma::DarkModeSelectionForStyle(static_cast<int>(style))));
  darkMode->setMapType(
      static_cast<WZRPDarkModeChangedMetadata_MapType>(kma::LoggedMapType(mapType_)));
  reportMapInstanceEvent(kma::kEventUserInterfaceStyle, {}, std::move(metadata));
}

// ----- Navigation companion

void KVTMapView::setInternalNavSDKDelegate(
    std::weak_ptr<KVTMapViewInternalNavSDKDelegate> companion) {
  // Held weakly, so the view does not keep the companion alive. It is stored before the two
  // refreshes, as both ask for the delegate again: the first for the dot and providers, the second
  // for the host style.
  navigationCompanion_ = std::move(companion);
  refreshMyLocationState();
  updateMapStyleProvider();
}

// ----- My location

void KVTMapView::setMyLocationEnabled(bool enabled) {
  KVTRequireMainThread();
  // Set before the refresh, which works out the dot and the providers from this field.
  myLocationEnabled_ = enabled;
  refreshMyLocationState();
  reportMapInstanceEvent(enabled ? kma::kEventMyLocationOn : kma::kEventMyLocationOff);
}

std::optional<platform::corelocation::Location> KVTMapView::myLocation() {
  KVTRequireMainThread();
  reportMapInstanceEvent(kma::kEventMyLocation);
  // The companion's location wins while it has one. Otherwise the last fix taken from a provider
  // is returned, which is empty before the first fix and after the dot has been switched off.
  if (auto companion = internalNavSDKDelegate()) {
    if (auto location = companion->lastLocation()) return location;
  }
  return myLocation_;
}

double KVTMapView::deviceHeading() const {
  // Infinity stands for no heading, both without a map and before the first one arrives, so
  // callers need a finiteness test rather than a comparison with -1.
  return map_ != nullptr ? map_->gestureHandlerView()->userBearing() : kma::kAngleInvalid;
}

void KVTMapView::setExternalMyLocationProvider(std::shared_ptr<KVTMyLocationProvider> provider) {
  if (provider == externalMyLocationProvider_) return;
  // The old provider is detached only if it still reports to this view. If it has since been given
  // to another delegate, clearing it would cut that one off.
  if (externalMyLocationProvider_ != nullptr &&
      externalMyLocationProvider_->delegate().get() ==
          static_cast<KVTMyLocationProviderDelegate*>(this)) {
    externalMyLocationProvider_->setDelegate(std::weak_ptr<KVTMyLocationProviderDelegate>());
  }
  if (provider != nullptr) {
    // Connected before the refresh below can enable the provider, so a fix delivered at once
    // already finds this view.
    provider->setDelegate(std::static_pointer_cast<KVTMyLocationProviderDelegate>(self()));
  }
  externalMyLocationProvider_ = std::move(provider);
  refreshMyLocationState();
}

// An external provider takes the place of the view's own. The result refers to the field itself,
// so a caller that must outlast the view or a change of provider should copy the pointer.
const std::shared_ptr<KVTMyLocationProvider>& KVTMapView::currentMyLocationProvider() const {
  return externalMyLocationProvider_ != nullptr ? externalMyLocationProvider_ : locationProvider_;
}

// Derives the dot and both providers from myLocationEnabled_, the companion and the external
// provider, so it has to run after a change to one of them. With my location enabled and a
// companion present, the dot is on but both providers are off; the companion alone also turns the
// dot on.
void KVTMapView::refreshMyLocationState() {
  const bool companion = internalNavSDKDelegate() != nullptr;
  const bool dot = myLocationEnabled_ || companion;
  if (map_ != nullptr) {
    if (!dot) {
      // Makes the next fix count as the first again, so the dot appears in place instead of
      // gliding from where it was before.
      map_->setMyLocationAvailable(false);
      myLocation_.reset();
      // The largest finite value reads as "no fix" to the camera layer; the dot must not glide
      // towards it.
      platform::quartzcore::Transaction::begin();
      platform::quartzcore::Transaction::setDisableActions(true);
      // Overwriting the coordinates also keeps the next report from being dropped: after switching
      // off and on at the same spot, locationProvider finds different stored values and shows the
      // dot again.
      map_->gestureHandlerView()->setUserLatitude(std::numeric_limits<double>::max());
      map_->gestureHandlerView()->setUserLongitude(std::numeric_limits<double>::max());
      platform::quartzcore::Transaction::commit();
    }
    map_->setMyLocationEnabled(dot);
  }
  const bool providersOn = myLocationEnabled_ && !companion;
  if (externalMyLocationProvider_ != nullptr) externalMyLocationProvider_->setEnabled(providersOn);
  if (locationProvider_ != nullptr) {
    // The view's own provider runs only when no external one is set, so at most one of the two is
    // enabled here.
    locationProvider_->setEnabled(providersOn && externalMyLocationProvider_ == nullptr);
  }
}

void KVTMapView::locationProvider(KVTMyLocationProvider& provider,
                                  const platform::corelocation::Location& location,
                                  double deviceHeading) {
  // A report can still arrive after its provider was switched off; it is dropped so that it cannot
  // bring back a dot that refreshMyLocationState has removed.
  if (!provider.isEnabled() || map_ == nullptr) return;
  platform::quartzcore::Layer& layer = *map_->gestureHandlerView()->layer();
  // The comparison uses what the host view's layer holds, so the reset to the largest finite value
  // counts as a change too.
  const double latitude = layer.valueForKey(kma::kUserLatitude).toNumber();
  const double longitude = layer.valueForKey(kma::kUserLongitude).toNumber();
  const double accuracy = layer.valueForKey(kma::kUserAccuracy).toNumber();
  const bool headingNone = deviceHeading == kma::kNoHeading;
  const double previousBearing = map_->gestureHandlerView()->userBearing();
  // Drops a report that would change nothing on screen. With position and accuracy unchanged and a
  // bearing of 90, a heading of 90 or -1 ends here, while 91 goes on. A first heading always goes
  // on, since it cannot equal the infinite bearing.
  if (location.coordinate.latitude == latitude && location.coordinate.longitude == longitude &&
      location.horizontalAccuracy == accuracy &&
      (headingNone || deviceHeading == previousBearing)) {
    return;
  }
  myLocation_ = location;
  // Read before the fix is marked available below, because both the choice of animation and that
  // marking depend on the state before this report.
  const bool hadFix = map_->isMyLocationAvailable();
  platform::quartzcore::Transaction::begin();
  // The first fix appears where it is; later ones glide from the last.
  if (!hadFix) platform::quartzcore::Transaction::setDisableActions(true);
  map_->gestureHandlerView()->setUserLatitude(location.coordinate.latitude);
  map_->gestureHandlerView()->setUserLongitude(location.coordinate.longitude);
  map_->gestureHandlerView()->setUserAccuracy(location.horizontalAccuracy);
  // Follows the coordinates within the same transaction, so the dot becomes available together
  // with its real position.
  if (!hadFix) map_->setMyLocationAvailable(true);
  platform::quartzcore::Transaction::commit();
  // A report without a heading leaves the last bearing as it was.
  if (headingNone) return;
  // The bearing gets a transaction of its own because its first value may arrive later than the
  // first fix: the position can then glide while the bearing appears at once.
  platform::quartzcore::Transaction::begin();
  // Turning from an infinite bearing has no meaningful path, so the first heading is set without
  // animation.
  if (!std::isfinite(previousBearing)) platform::quartzcore::Transaction::setDisableActions(true);
  map_->gestureHandlerView()->setUserBearing(deviceHeading);
  platform::quartzcore::Transaction::commit();
}

// ----- Accessibility

bool KVTMapView::accessibilityElementsHidden() const {
  // Answers from the map's setting, inverted; without a map the elements count as hidden.
  KVTRequireMainThread();
  return map_ == nullptr || !map_->areAccessibilityElementsEnabled();
}

void KVTMapView::setAccessibilityElementsHidden(bool hidden) {
  KVTRequireMainThread();
  // The label moves between this view and the host view with the elements.
  std::string label = accessibilityLabel();
  // The label was read above, while the old setting still decided where it lives. Once the setting
  // has changed, setAccessibilityLabel writes it to the new place: hiding moves it from the host
  // view to this view, showing moves it back.
  View::setAccessibilityElementsHidden(hidden);
  if (map_ != nullptr) map_->setAccessibilityElementsEnabled(!hidden);
  setAccessibilityLabel(std::move(label));
}

std::string KVTMapView::accessibilityLabel() const {
  KVTRequireMainThread();
  // This condition must match the one in setAccessibilityLabel, or a label would be written to one
  // view and read from the other.
  if (map_ != nullptr && map_->areAccessibilityElementsEnabled()) {
    return map_->gestureHandlerView()->accessibilityLabel();
  }
  return View::accessibilityLabel();
}

void KVTMapView::setAccessibilityLabel(std::string label) {
  KVTRequireMainThread();
  if (map_ != nullptr && map_->areAccessibilityElementsEnabled()) {
    map_->gestureHandlerView()->setAccessibilityLabel(std::move(label));
  } else {
    View::setAccessibilityLabel(std::move(label));
  }
}
