/*
 * Turns a server configuration for one map ID into styles that can be queried by SDK map variant,
 * and later applies new configurations to them in place. UsedStyleConfigs first picks the entries
 * that may be used; each then becomes or updates a KVTMapStyleParameters, whose update methods
 * report whether anything differed. Those answers are combined into the result of
 * updateMapIdConfig. Queries that name no variant go to the roadmap style, and the metadata
 * builder translates variants into the usage log's own numbering.
 */
#include "sdk/api/values/KVTMapIDParameters.h"

#include "Vector/base/kvt_color_conversions.h"
#include "platform/uikit/color.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/colors/KVTColorFunctions.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"

#include <algorithm>

using platform::foundation::MutexLock;

namespace kvt_map_id_parameters {
using MapIdConfig = KVTx_RNVCPMapsApiParameters_MapIdConfig;
using MapStyleConfig = KVTx_RNVCPMapsApiParameters_MapStyleConfig;

// Queries without a variant (feature types, datasets and the logging hint) are answered from this
// variant's style.
constexpr int32_t kVariantRoadmap = 1;

// A null array gives an empty set, and repeats collapse: 5, 2, 5 becomes {2, 5}.
template <typename T>
std::set<T> EnumSet(const KVTx_ZRCEnumArray* values) {
  std::set<T> set;
  for (uint64_t i = 0; values != nullptr && i < values->count(); ++i) {
    set.insert(values->rawValueAtIndex(i));
  }
  return set;
}

// The style configurations of `config` that a map ID may use, by variant; a later entry for a
// variant wins.
std::map<int32_t, const MapStyleConfig*> UsedStyleConfigs(const MapIdConfig* config) {
  // The pointers are borrowed from `config`, so the map must not outlive it. Both callers finish
  // with it before they return.
  std::map<int32_t, const MapStyleConfig*> used;
  const ZRCObjectArray* styles = config == nullptr ? nullptr : config->defaultMapStyleConfigArray();
  if (styles == nullptr || styles->count() == 0) return used;
  auto experiments = InjectKVTMapsApiExperimentParameters(KVTMapSessionIDMake());
  // Without the experiments no variant can be shown to be overwritable, so no style is used. For
  // updateMapIdConfig an empty result means that every stored style is removed.
  if (experiments == nullptr) return used;
  const std::vector<int32_t> overwritable = experiments->overwritableStyleURLTypes();
  for (uint64_t i = 0; i < styles->count(); ++i) {
    const auto* style = styles->objectAtIndexAs<MapStyleConfig>(i);
    if (style == nullptr) continue;
    const auto variant = static_cast<int32_t>(style->sdkMapVariant());
    // The overwritable list holds engine map styles, not SDK variants, so the variant is
    // translated before the lookup but stays the key of the result.
    const int32_t mapStyle = versatileMapStyleForSDKMapVariant(variant);
    if (std::find(overwritable.begin(), overwritable.end(), mapStyle) == overwritable.end()) {
      continue;
    }
    used[variant] = style;
  }
  return used;
}

// Keeps order and repeats, and does not apply the overwritable filter, so a variant can be listed
// here and still have no stored style.
std::vector<int32_t> ConfiguredVariants(const MapIdConfig* config) {
  std::vector<int32_t> variants;
  const KVTx_ZRCEnumArray* array =
      config == nullptr ? nullptr : config->configuredSdkMapVariantArray();
  for (uint64_t i = 0; array != nullptr && i < array->count(); ++i) {
    variants.push_back(array->rawValueAtIndex(i));
  }
  return variants;
}

std::optional<std::string> StyleURLOf(const MapStyleConfig& config) {
  // Keeps an absent URL apart from an empty one. hasCustomStyle treats both as no style, but
  // updateStyleURL counts going from one to the other as a change.
  if (!config.hasStyleTableURL()) return std::nullopt;
  return std::string(config.styleTableURL());
}

ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> LoggingHintOf(const MapStyleConfig& config) {
  if (!config.hasLoggingHint()) return nullptr;
  return ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint>::retain(config.loggingHint());
}

// The usage log's map variant of an engine map style.
int32_t LogVariantForMapStyle(int32_t mapStyle) {
  // The mapping is many to one: 12 and 44 both log as 5, and 29 and 45 both as 6. A style not
  // listed logs as 0.
  switch (mapStyle) {
  case 4:
    return 3;
  case 5:
    return 4;
  case 8:
    return 1;
  case 11:
    return 7;
  case 12:
  case 44:
    return 5;
  case 27:
    return 2;
  case 29:
  case 45:
    return 6;
  default:
    return 0;
  }
}

// The usage log's map variant of a configured SDK map variant: the log knows only the first
// seven, and the vector-client terrain variants as terrain.
int32_t LogVariantForSDKVariant(int32_t variant) {
  // So 4 stays 4, 10 becomes 5, and 8 falls through to 0.
  if (variant >= 1 && variant <= 7) return variant;
  if (variant == 10) return 5;
  if (variant == 11) return 6;
  return 0;
}

}  // namespace kvt_map_id_parameters

namespace mip = kvt_map_id_parameters;

// ----- KVTMapStyleParameters

KVTMapStyleParameters::KVTMapStyleParameters() = default;
KVTMapStyleParameters::~KVTMapStyleParameters() = default;

std::shared_ptr<KVTMapStyleParameters> KVTMapStyleParameters::initWithMapStyleConfig(
    const KVTx_RNVCPMapsApiParameters_MapStyleConfig& config) {
  // The new object is filled through the same update methods that later configurations use, so
  // both read the hints alike. Their answers are ignored, since there is no earlier state to
  // compare with.
  auto parameters = std::make_shared<KVTMapStyleParameters>();
  parameters->updateMapFactsTypes(config.canopyHintArray());
  parameters->updateDatasetIDs(config.datasetHintArray());
  parameters->updateStyleURL(mip::StyleURLOf(config));
  if (config.hasBackgroundHint() && config.backgroundHint()->hasBackgroundColorArgb()) {
    // The lock covers just this block, because the update methods and setLoggingHint take the same
    // mutex themselves.
    MutexLock lock(parameters->mutex_);
    parameters->backgroundColor_ = KVTColorWithARGB(config.backgroundHint()->backgroundColorArgb());
  }
  if (static_cast<int32_t>(config.sdkMapVariant()) == mip::kVariantRoadmap) {
    parameters->updateFeatureOptions(config.paintingHint()->featureOptions());
  }
  parameters->setLoggingHint(mip::LoggingHintOf(config));
  return parameters;
}

bool KVTMapStyleParameters::hasMapFactsType(int32_t mapFactsType) const {
  MutexLock lock(mutex_);
  return mapFactsTypes_.contains(mapFactsType);
}

bool KVTMapStyleParameters::hasDatasetID(const std::string& datasetID) const {
  MutexLock lock(mutex_);
  return datasetIDs_.contains(datasetID);
}

bool KVTMapStyleParameters::hasCustomStyle() const {
  MutexLock lock(mutex_);
  // Feature types, datasets and enabled features do not count here: a style that has only those is
  // not custom.
  return (styleURL_.has_value() && !styleURL_->empty()) || backgroundColor_ != nullptr;
}

std::shared_ptr<platform::uikit::Color> KVTMapStyleParameters::backgroundColor() const {
  MutexLock lock(mutex_);
  return backgroundColor_;
}

std::set<int32_t> KVTMapStyleParameters::mapFactsTypes() const {
  MutexLock lock(mutex_);
  // Returns a copy, so the caller can go through it without the lock while an update replaces the
  // set.
  return mapFactsTypes_;
}

std::set<std::string> KVTMapStyleParameters::datasetIDs() const {
  MutexLock lock(mutex_);
  return datasetIDs_;
}

std::optional<std::string> KVTMapStyleParameters::styleURL() const {
  MutexLock lock(mutex_);
  return styleURL_;
}

std::set<int32_t> KVTMapStyleParameters::enabledFeatures() const {
  MutexLock lock(mutex_);
  return enabledFeatures_;
}

ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> KVTMapStyleParameters::loggingHint() const {
  MutexLock lock(mutex_);
  return loggingHint_;
}

void KVTMapStyleParameters::updateLoggingHint(ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> hint) {
  setLoggingHint(std::move(hint));
}

void KVTMapStyleParameters::setLoggingHint(ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> hint) {
  MutexLock lock(mutex_);
  loggingHint_ = std::move(hint);
}

bool KVTMapStyleParameters::updateMapFactsTypes(const ZRCObjectArray* canopyHints) {
  // The new set is built before the lock is taken, so the mutex is held just for the comparison
  // and the swap.
  std::set<int32_t> types;
  for (uint64_t i = 0; canopyHints != nullptr && i < canopyHints->count(); ++i) {
    const auto* hint = canopyHints->objectAtIndexAs<KVTx_RNVCPMapParamSet_CanopyHint>(i);
    const int32_t type = hint == nullptr ? 0 : static_cast<int32_t>(hint->mapFactsType());
    if (type != 0) types.insert(type);
  }
  MutexLock lock(mutex_);
  // Sets are compared, so order and repeats in the hints don't matter: hints with types 3, 0 and 3
  // against a stored {3} are no change.
  if (types == mapFactsTypes_) return false;
  mapFactsTypes_ = std::move(types);
  return true;
}

bool KVTMapStyleParameters::updateDatasetIDs(const ZRCObjectArray* datasetHints) {
  std::set<std::string> ids;
  for (uint64_t i = 0; datasetHints != nullptr && i < datasetHints->count(); ++i) {
    // Null entries are skipped. A null array leaves the set empty, which clears the stored IDs and
    // is a change if there were some.
    if (const auto* hint = datasetHints->objectAtIndexAs<KVTx_RNVCPMapParamSet_DatasetHint>(i)) {
      ids.emplace(hint->datasetId());
    }
  }
  MutexLock lock(mutex_);
  if (ids == datasetIDs_) return false;
  datasetIDs_ = std::move(ids);
  return true;
}

bool KVTMapStyleParameters::updateStyleURL(std::optional<std::string> styleURL) {
  MutexLock lock(mutex_);
  if (styleURL == styleURL_) return false;
  styleURL_ = std::move(styleURL);
  return true;
}

bool KVTMapStyleParameters::updateBackgroundHint(const KVTx_RNVCPMapParamSet_BackgroundHint* hint) {
  const bool hintHasColor = hint != nullptr && hint->hasBackgroundColorArgb();
  MutexLock lock(mutex_);
  // Example: with opaque red stored, a hint without a colour passes this check, differs from ARGB
  // 0, clears the colour and returns true. The same hint again stops here and returns false.
  if (!hintHasColor && backgroundColor_ == nullptr) return false;
  const auto hintColor = KVTColorWithARGB(hintHasColor ? hint->backgroundColorArgb() : 0);
  if (KVTAreColorsEqual(backgroundColor_, hintColor)) return false;
  backgroundColor_ = hintHasColor ? hintColor : nullptr;
  return true;
}

bool KVTMapStyleParameters::updateFeatureOptions(const KVTx_LQVFeatureOptions* options) {
  // Null options mean no enabled features, so they clear the stored set instead of leaving it as
  // it was.
  std::set<int32_t> features =
      mip::EnumSet<int32_t>(options == nullptr ? nullptr : options->enabledFeaturesArray());
  MutexLock lock(mutex_);
  if (features == enabledFeatures_) return false;
  enabledFeatures_ = std::move(features);
  return true;
}

// ----- KVTMapIDParametersImpl

std::shared_ptr<KVTMapIDParametersImpl>
KVTMapIDParametersImpl::initWithMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config) {
  // A null configuration still yields an object, one with no variants and no styles, so its
  // yes-or-no queries all answer false.
  auto parameters = std::make_shared<KVTMapIDParametersImpl>();
  MutexLock lock(parameters->mutex_);
  parameters->configuredSdkMapVariants_ = mip::ConfiguredVariants(config);
  for (const auto& [variant, style] : mip::UsedStyleConfigs(config)) {
    parameters->mapStyleParameterDictionary_[variant] =
        KVTMapStyleParameters::initWithMapStyleConfig(*style);
  }
  return parameters;
}

bool KVTMapIDParametersImpl::updateMapIdConfig(
    const KVTx_RNVCPMapsApiParameters_MapIdConfig* config) {
  // Worked out before locking, since it reads only the configuration and the experiments, not this
  // object's state.
  const auto used = mip::UsedStyleConfigs(config);
  MutexLock lock(mutex_);
  // Replaced without touching `changed`: a configuration that differs only in its list of variants
  // returns false.
  configuredSdkMapVariants_ = mip::ConfiguredVariants(config);
  bool changed = false;
  for (const auto& [variant, style] : used) {
    auto it = mapStyleParameterDictionary_.find(variant);
    if (it == mapStyleParameterDictionary_.end()) {
      mapStyleParameterDictionary_[variant] = KVTMapStyleParameters::initWithMapStyleConfig(*style);
      changed = true;
      continue;
    }
    // The style object is updated in place, so anyone who got it from styleParametersForMapVariant
    // sees the new values. Its own mutex is taken inside this object's, which is the order to
    // keep.
    KVTMapStyleParameters& parameters = *it->second;
    // Every update runs: each takes its new value even when an earlier one already changed.
    changed |= parameters.updateMapFactsTypes(style->canopyHintArray());
    changed |= parameters.updateDatasetIDs(style->datasetHintArray());
    changed |= parameters.updateStyleURL(mip::StyleURLOf(*style));
    changed |= parameters.updateBackgroundHint(style->hasBackgroundHint() ? style->backgroundHint()
                                                                          : nullptr);
    if (variant == mip::kVariantRoadmap) {
      changed |= parameters.updateFeatureOptions(style->paintingHint()->featureOptions());
    }
    // Left out of `changed`, so a new logging hint alone does not report the map ID as changed.
    parameters.updateLoggingHint(mip::LoggingHintOf(*style));
  }
  // Removes styles that the new configuration no longer uses. With variants 1 and 2 stored and 1
  // and 3 used, 1 is updated, 3 was added above and 2 is erased here. erase returns the next
  // iterator, so the loop advances only when it keeps an entry.
  for (auto it = mapStyleParameterDictionary_.begin(); it != mapStyleParameterDictionary_.end();) {
    if (used.contains(it->first)) {
      ++it;
    } else {
      it = mapStyleParameterDictionary_.erase(it);
      changed = true;
    }
  }
  return changed;
}

std::vector<int32_t> KVTMapIDParametersImpl::configuredSdkMapVariants() const {
  MutexLock lock(mutex_);
  return configuredSdkMapVariants_;
}

std::shared_ptr<KVTMapStyleParameters>
KVTMapIDParametersImpl::styleParametersForMapVariant(int32_t variant) const {
  MutexLock lock(mutex_);
  auto it = mapStyleParameterDictionary_.find(variant);
  // The caller shares ownership, so the style stays valid even if an update erases it from the
  // dictionary after the lock is released.
  return it == mapStyleParameterDictionary_.end() ? nullptr : it->second;
}

std::shared_ptr<platform::uikit::Color>
KVTMapIDParametersImpl::backgroundColorForMapVariant(int32_t variant) const {
  // The lookup releases this object's mutex before the style locks its own, so the two are not
  // held together here.
  auto style = styleParametersForMapVariant(variant);
  return style == nullptr ? nullptr : style->backgroundColor();
}

bool KVTMapIDParametersImpl::includesMapVariant(int32_t variant) const {
  auto style = styleParametersForMapVariant(variant);
  return style != nullptr && style->hasCustomStyle();
}

bool KVTMapIDParametersImpl::hasMapFactsType(int32_t mapFactsType) const {
  auto style = styleParametersForMapVariant(mip::kVariantRoadmap);
  return style != nullptr && style->hasMapFactsType(mapFactsType);
}

bool KVTMapIDParametersImpl::hasDatasetID(const std::string& datasetID) const {
  auto style = styleParametersForMapVariant(mip::kVariantRoadmap);
  return style != nullptr && style->hasDatasetID(datasetID);
}

ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> KVTMapIDParametersImpl::loggingHint() const {
  auto style = styleParametersForMapVariant(mip::kVariantRoadmap);
  return style == nullptr ? nullptr : style->loggingHint();
}

ZRCRef<WZRPCloudStylingMetadata>
KVTMapIDParametersImpl::cloudStylingMetadataForActiveVersatileMapStyle(int32_t mapStyle) const {
  auto metadata = WZRPCloudStylingMetadata::create();
  const auto hint = loggingHint();
  // A missing hint, whether there is no roadmap style or the style has none, is logged as no
  // custom tiles.
  metadata->setHasCustomTiles(hint != nullptr && hint->usesCustomTiles());
  // The active style arrives as an engine map style, while the configured list holds SDK variants,
  // so each needs its own translation.
  metadata->setSdkMapVariant(
      static_cast<WZRPCloudStylingMetadata_SdkMapVariant>(mip::LogVariantForMapStyle(mapStyle)));
  // The order and number of entries are kept, and a variant without a log value is written as 0,
  // not dropped: 1, 10, 8 becomes 1, 5, 0.
  for (int32_t variant : configuredSdkMapVariants()) {
    metadata->configuredSdkMapVariantsArray()->addRawValue(mip::LogVariantForSDKVariant(variant));
  }
  return metadata;
}

// ----- KVTDefaultMapIDParameters

ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> KVTDefaultMapIDParameters::loggingHint() const {
  return nullptr;
}

ZRCRef<WZRPCloudStylingMetadata>
KVTDefaultMapIDParameters::cloudStylingMetadataForActiveVersatileMapStyle(int32_t) const {
  // Without a known configuration there is nothing to log, so callers must accept null.
  return nullptr;
}
