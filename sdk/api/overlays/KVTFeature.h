#pragma once

// The map features a host restyles or taps through data-driven styling: a place feature
// (administrative areas, countries, localities, postal codes, school districts: a feature type
// and a place ID) or a dataset feature (a feature of a dataset the host uploaded: its dataset ID
// and attributes). Features come from the API metadata the map style attaches to tile features;
// the host may also make place features of its own.
//
// The feature types, the short type codes the metadata carries and the map-facts numbers the
// map-ID configuration enables them by are three names of one thing; the functions here convert
// between them.
//
// Threads: features are immutable and may be read on any thread (a style block receives them
// on the thread that styles tiles); reading a place ID reports a usage event through the map on
// the main thread.

#include "platform/foundation/object.h"
#include "tiles/KVTRenderOpInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class KVTMapIDParameters;
class KVTMapInstanceEventLogger;

// Each feature type's value is its own name.
inline constexpr std::string_view KVTFeatureTypeAdministrativeAreaLevel1 =
    "KVTFeatureTypeAdministrativeAreaLevel1";
inline constexpr std::string_view KVTFeatureTypeAdministrativeAreaLevel2 =
    "KVTFeatureTypeAdministrativeAreaLevel2";
inline constexpr std::string_view KVTFeatureTypeCountry = "KVTFeatureTypeCountry";
inline constexpr std::string_view KVTFeatureTypeLocality = "KVTFeatureTypeLocality";
inline constexpr std::string_view KVTFeatureTypePostalCode = "KVTFeatureTypePostalCode";
inline constexpr std::string_view KVTFeatureTypeSchoolDistrict = "KVTFeatureTypeSchoolDistrict";
inline constexpr std::string_view KVTFeatureTypeDataset = "KVTFeatureTypeDataset";

// The type for a metadata type code ("a1", "c", ...); none for an unknown code.
std::optional<std::string> KVTFeatureTypeFromAPIMetadataTypeParam(std::string_view code);
// The metadata type code of a feature type; none for the dataset type and unknown types.
std::optional<std::string> KVTAPIMetadataTypeParamFromFeatureType(std::string_view featureType);
// The map-facts number of a feature type; 0 for an unknown type.
int32_t KVTMapFactsTypeFromFeatureType(std::string_view featureType);
// True when the map ID's configuration enables any feature type (dataset included) for
// styling; false for null parameters.
bool KVTMapIDParametersHasAnyEnabledForDataDrivenStylingLayers(
    const KVTMapIDParameters* parameters);

class KVTFeature {
 public:
  virtual ~KVTFeature() = default;
  virtual std::string featureType() const = 0;
};

class KVTPlaceFeature final : public platform::foundation::Object, public KVTFeature {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A feature the host made: user-created, no logger.
  static std::shared_ptr<KVTPlaceFeature> initWithFeatureType(std::string featureType,
                                                              std::string placeID);
  static std::shared_ptr<KVTPlaceFeature>
  initWithFeatureType(std::string featureType, std::string placeID,
                      std::weak_ptr<KVTMapInstanceEventLogger> logger, bool userCreated);
  // A feature of the map: null when the metadata has no place ID.
  static std::shared_ptr<KVTPlaceFeature>
  placeFeatureWithAPIMetadata(const KVTMapsAPIMetadata& metadata, std::string featureType,
                              std::weak_ptr<KVTMapInstanceEventLogger> logger);

  KVTPlaceFeature(Private, std::string featureType, std::string placeID,
                  std::weak_ptr<KVTMapInstanceEventLogger> logger, bool userCreated);

  std::string featureType() const override { return featureType_; }
  // Each read reports usage event 3702 through the logger, when there is one.
  std::string placeID() const;
  // The place ID without reporting a read.
  const std::string& placeIDInternal() const { return placeIDInternal_; }
  std::shared_ptr<KVTMapInstanceEventLogger> logger() const { return logger_.lock(); }
  bool userCreated() const { return userCreated_; }

  // Equal place ID and equal feature type.
  bool isEqual(const platform::foundation::Object* other) const override;
  // The place ID's hash.
  size_t hash() const override;

 private:
  const bool userCreated_;
  const std::string featureType_;
  const std::weak_ptr<KVTMapInstanceEventLogger> logger_;
  const std::string placeIDInternal_;
};

class KVTDatasetFeature final : public platform::foundation::Object, public KVTFeature {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTDatasetFeature> initWithDatasetID(std::string datasetID,
                                                              KVTMapsAPIMetadata attributes);
  // Null without the dataset ID key; the attributes are the other keys.
  static std::shared_ptr<KVTDatasetFeature>
  datasetFeatureWithAPIMetadata(const KVTMapsAPIMetadata& metadata);

  KVTDatasetFeature(Private, std::string datasetID, KVTMapsAPIMetadata attributes)
      : datasetID_(std::move(datasetID)), datasetAttributes_(std::move(attributes)) {}

  std::string featureType() const override { return std::string(KVTFeatureTypeDataset); }
  const std::string& datasetID() const { return datasetID_; }
  const KVTMapsAPIMetadata& datasetAttributes() const { return datasetAttributes_; }

 private:
  const std::string datasetID_;
  const KVTMapsAPIMetadata datasetAttributes_;
};

// The feature a tapped map feature's metadata describes: a dataset feature when it names a
// dataset, else a place feature (not user-created) when it has a known type code and a place
// ID, else null.
std::shared_ptr<KVTFeature>
KVTFeatureWithAPIMetadata(const KVTMapsAPIMetadata& metadata,
                          std::weak_ptr<KVTMapInstanceEventLogger> logger);

// Why a feature layer styles nothing, told to the developer.
void KVTLogDDSErrorMessageMetalRendererInactive();
void KVTLogDDSErrorMessageNoFeatureLayers();
void KVTLogDDSErrorMessageFeatureLayerNotConfigured(std::string_view featureType);
void KVTLogDDSErrorMessageDatasetNotConfigured(std::string_view datasetID);
