#pragma once

// The parameters a map-ID registry (KVTMapIDRegistryImpl.h) keeps per map ID, made from the
// server's map-ID configurations in the client parameters:
// - KVTMapStyleParameters: one configured map variant's cloud style (style URL, background
//   colour, data-driven styling feature types and datasets, enabled feature options, logging
//   hint), with update operations that say whether a new configuration changed it;
// - KVTMapIDParametersImpl: the styles of one map ID by SDK map variant;
// - KVTDefaultMapIDParameters: what a map without a known map ID gets.
//
// Only styles of variants whose engine map style the maps-API experiments let a map ID restyle
// (their overwritable style types) are kept; the others are ignored as if absent.
//
// Threads: any; each object guards its own state (lock order: map-ID parameters, then style
// parameters).

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/zrc_object.h"
#include "sdk/interfaces/mapview.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTx_LQVFeatureOptions;
class KVTx_RNVCPMapParamSet_BackgroundHint;
class KVTx_RNVCPMapsApiParameters_MapStyleConfig;
class ZRCObjectArray;

class KVTMapStyleParameters {
 public:
  // Feature options are read only for the roadmap variant (1), the one whose options count.
  static std::shared_ptr<KVTMapStyleParameters>
  initWithMapStyleConfig(const KVTx_RNVCPMapsApiParameters_MapStyleConfig& config);
  KVTMapStyleParameters();
  ~KVTMapStyleParameters();

  bool hasMapFactsType(int32_t mapFactsType) const;
  bool hasDatasetID(const std::string& datasetID) const;
  // A non-empty style URL or a background colour.
  bool hasCustomStyle() const;
  std::shared_ptr<platform::uikit::Color> backgroundColor() const;
  std::set<int32_t> mapFactsTypes() const;
  std::set<std::string> datasetIDs() const;
  std::optional<std::string> styleURL() const;
  std::set<int32_t> enabledFeatures() const;
  ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint() const;
  void setLoggingHint(ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> hint);
  // Replaces the hint; a new hint is never a change of style.
  void updateLoggingHint(ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> hint);

  // Each takes the new value and answers whether it differed.
  // The hints' map-facts types, "unknown" (0) left out.
  bool updateMapFactsTypes(const ZRCObjectArray* canopyHints);
  bool updateDatasetIDs(const ZRCObjectArray* datasetHints);
  // No URL and no URL are equal.
  bool updateStyleURL(std::optional<std::string> styleURL);
  // A hint without a colour compares as transparent black (ARGB 0) with a stored colour and
  // then clears it; neither having a colour is no change.
  bool updateBackgroundHint(const KVTx_RNVCPMapParamSet_BackgroundHint* hint);
  bool updateFeatureOptions(const KVTx_LQVFeatureOptions* options);

 private:
  mutable platform::foundation::Mutex mutex_;
  std::set<int32_t> mapFactsTypes_ GUARDED_BY(mutex_);
  std::set<std::string> datasetIDs_ GUARDED_BY(mutex_);
  std::optional<std::string> styleURL_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint_ GUARDED_BY(mutex_);
  std::shared_ptr<platform::uikit::Color> backgroundColor_ GUARDED_BY(mutex_);
  std::set<int32_t> enabledFeatures_ GUARDED_BY(mutex_);
};

class KVTMapIDParametersImpl final : public KVTMapIDParameters {
 public:
  static std::shared_ptr<KVTMapIDParametersImpl>
  initWithMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config);
  // True when a used style changed, a style was added or a variant's style went away.
  bool updateMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config);

  // The configured variants, as the configuration listed them.
  std::vector<int32_t> configuredSdkMapVariants() const;
  // Null for a variant without a kept style.
  std::shared_ptr<KVTMapStyleParameters> styleParametersForMapVariant(int32_t variant) const;

  std::shared_ptr<platform::uikit::Color>
  backgroundColorForMapVariant(int32_t variant) const override;
  bool includesMapVariant(int32_t variant) const override;
  bool hasMapFactsType(int32_t mapFactsType) const override;
  bool hasDatasetID(const std::string& datasetID) const override;
  ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint() const override;
  ZRCRef<WZRPCloudStylingMetadata>
  cloudStylingMetadataForActiveVersatileMapStyle(int32_t mapStyle) const override;

 private:
  mutable platform::foundation::Mutex mutex_;
  // By SDK map variant.
  std::map<int32_t, std::shared_ptr<KVTMapStyleParameters>>
      mapStyleParameterDictionary_ GUARDED_BY(mutex_);
  std::vector<int32_t> configuredSdkMapVariants_ GUARDED_BY(mutex_);
};

class KVTDefaultMapIDParameters final : public KVTMapIDParameters {
 public:
  // `hasMapID`: the map has a map ID the registry does not know yet.
  explicit KVTDefaultMapIDParameters(bool hasMapID) : hasMapID_(hasMapID) {}

  bool hasMapID() const { return hasMapID_; }

  std::shared_ptr<platform::uikit::Color> backgroundColorForMapVariant(int32_t) const override {
    return nullptr;
  }
  bool includesMapVariant(int32_t) const override { return false; }
  // Until the server describes the map ID, it may use every feature type and dataset.
  bool hasMapFactsType(int32_t) const override { return hasMapID_; }
  bool hasDatasetID(const std::string&) const override { return hasMapID_; }
  ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint() const override;
  ZRCRef<WZRPCloudStylingMetadata>
  cloudStylingMetadataForActiveVersatileMapStyle(int32_t mapStyle) const override;

 private:
  const bool hasMapID_;
};
