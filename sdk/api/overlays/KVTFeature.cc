/*
 * Turns API metadata into place or dataset features and converts between feature type names,
 * metadata codes and map facts numbers through one constant table. KVTFeatureWithAPIMetadata is
 * the entry point for metadata: it looks for a dataset ID first, and otherwise translates the type
 * code and builds a place feature. Missing or unknown values give null instead of a partly filled
 * feature. Place features hold their event logger weakly, so they don't keep it alive, and reading
 * a place ID reports an event through it.
 */
#include "sdk/api/overlays/KVTFeature.h"

#include "Vector/styling/KVTMapClientStyler.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/map_instance_event_logger.h"
#include "sdk/utils/kvtutils.h"

#include <array>
#include <utility>

namespace kvtutils = kvtcore::utils::kvtutils;

namespace kvt_feature {

// A place ID read by the host.
constexpr int32_t kPlaceIDReadEvent = 3702;

// No row may use 0 as its mapFactsType, because KVTMapFactsTypeFromFeatureType returns 0 for an
// unknown type. Codes must stay distinct, as the first matching row wins.
struct FeatureTypeRow {
  std::string_view featureType;
  std::string_view metadataCode;  // empty: features of this type carry no type code
  int32_t mapFactsType;
};

// One table serves the three conversions; it is constant, so "built once" costs nothing.
constexpr std::array<FeatureTypeRow, 7> kFeatureTypes = {{
    {KVTFeatureTypeAdministrativeAreaLevel1, "a1", 2},
    {KVTFeatureTypeAdministrativeAreaLevel2, "a2", 3},
    {KVTFeatureTypeCountry, "c", 4},
    {KVTFeatureTypeLocality, "l", 5},
    {KVTFeatureTypePostalCode, "p", 1},
    {KVTFeatureTypeSchoolDistrict, "sd", 17},
    {KVTFeatureTypeDataset, "", 19},
}};

// Matches the whole name exactly. The pointer refers to the constant table, so it stays valid and
// must not be freed; null means an unknown type.
const FeatureTypeRow* RowForFeatureType(std::string_view featureType) {
  for (const FeatureTypeRow& row : kFeatureTypes) {
    if (row.featureType == featureType) return &row;
  }
  return nullptr;
}

}  // namespace kvt_feature

std::optional<std::string> KVTFeatureTypeFromAPIMetadataTypeParam(std::string_view code) {
  // Without this test an empty code would match the dataset row, whose code is empty, and come
  // back as the dataset type.
  if (code.empty()) return std::nullopt;
  for (const auto& row : kvt_feature::kFeatureTypes) {
    if (row.metadataCode == code) return std::string(row.featureType);
  }
  return std::nullopt;
}

std::optional<std::string> KVTAPIMetadataTypeParamFromFeatureType(std::string_view featureType) {
  const auto* row = kvt_feature::RowForFeatureType(featureType);
  // A dataset is a known type without a code, so it gives nullopt just as an unknown name does.
  if (row == nullptr || row->metadataCode.empty()) return std::nullopt;
  return std::string(row->metadataCode);
}

int32_t KVTMapFactsTypeFromFeatureType(std::string_view featureType) {
  const auto* row = kvt_feature::RowForFeatureType(featureType);
  return row == nullptr ? 0 : row->mapFactsType;
}

// Stops at the first table type that the parameters have. The dataset row counts too, so a map
// with type 19 alone gives true; null parameters give false.
bool KVTMapIDParametersHasAnyEnabledForDataDrivenStylingLayers(
    const KVTMapIDParameters* parameters) {
  if (parameters == nullptr) return false;
  for (const auto& row : kvt_feature::kFeatureTypes) {
    if (parameters->hasMapFactsType(row.mapFactsType)) return true;
  }
  return false;
}

// --- KVTPlaceFeature ---

constexpr std::string_view kKVTFeatureProtocols[] = {"KVTFeature"};
constinit const platform::foundation::ObjectClass KVTPlaceFeature::kClass{
    "KVTPlaceFeature", &platform::foundation::Object::kClass, kKVTFeatureProtocols};

KVTPlaceFeature::KVTPlaceFeature(Private, std::string featureType, std::string placeID,
                                 std::weak_ptr<KVTMapInstanceEventLogger> logger, bool userCreated)
    : userCreated_(userCreated), featureType_(std::move(featureType)), logger_(std::move(logger)),
      placeIDInternal_(std::move(placeID)) {}

std::shared_ptr<KVTPlaceFeature> KVTPlaceFeature::initWithFeatureType(std::string featureType,
                                                                      std::string placeID) {
  // The empty logger marks a feature made by the host: its weak pointer counts as expired, so
  // reading the place ID reports nothing.
  return initWithFeatureType(std::move(featureType), std::move(placeID), {}, true);
}

std::shared_ptr<KVTPlaceFeature>
KVTPlaceFeature::initWithFeatureType(std::string featureType, std::string placeID,
                                     std::weak_ptr<KVTMapInstanceEventLogger> logger,
                                     bool userCreated) {
  return std::make_shared<KVTPlaceFeature>(Private{}, std::move(featureType), std::move(placeID),
                                           std::move(logger), userCreated);
}

std::shared_ptr<KVTPlaceFeature>
KVTPlaceFeature::placeFeatureWithAPIMetadata(const KVTMapsAPIMetadata& metadata,
                                             std::string featureType,
                                             std::weak_ptr<KVTMapInstanceEventLogger> logger) {
  const auto placeID = metadata.find(KVTMapsAPIMetadataKeyForPlaceID);
  // Only a missing key is refused; a place ID that is present but empty still makes a feature.
  if (placeID == metadata.end()) return nullptr;
  return initWithFeatureType(std::move(featureType), placeID->second, std::move(logger), false);
}

// Each call reports one read while the logger is alive, so code in this class that merely compares
// or hashes uses placeIDInternal_ directly.
std::string KVTPlaceFeature::placeID() const {
  // Style blocks read place IDs on the thread that styles tiles; the map logs on the main one.
  if (platform::foundation::Thread::isMainThread()) {
    if (auto logger = logger_.lock())
      logger->reportMapInstanceEvent(kvt_feature::kPlaceIDReadEvent);
  } else if (!logger_.expired()) {
    // The block captures the weak pointer and not the feature, so either may go away before it
    // runs. Locking inside the block settles whether there is still a logger; the expired test
    // above just saves queueing a useless block.
    platform::dispatch::Queue::main()->async([logger = logger_] {
      if (auto map = logger.lock()) map->reportMapInstanceEvent(kvt_feature::kPlaceIDReadEvent);
    });
  }
  return placeIDInternal_;
}

// Place ID and feature type decide equality; the logger and the userCreated flag don't count, so a
// host's feature can equal one built from metadata. The class check must come before the cast, and
// it also turns away dataset features.
bool KVTPlaceFeature::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  if (other == nullptr || !other->isKindOfClass(kClass)) return false;
  const auto& feature = static_cast<const KVTPlaceFeature&>(*other);
  return feature.placeIDInternal_ == placeIDInternal_ && feature.featureType_ == featureType_;
}

// Equal features have equal place IDs and so equal hashes. Features that share a place ID but
// differ in type collide here and are told apart by isEqual.
size_t KVTPlaceFeature::hash() const {
  return std::hash<std::string>()(placeIDInternal_);
}

// --- KVTDatasetFeature ---

constinit const platform::foundation::ObjectClass KVTDatasetFeature::kClass{
    "KVTDatasetFeature", &platform::foundation::Object::kClass, kKVTFeatureProtocols};

std::shared_ptr<KVTDatasetFeature>
KVTDatasetFeature::initWithDatasetID(std::string datasetID, KVTMapsAPIMetadata attributes) {
  return std::make_shared<KVTDatasetFeature>(Private{}, std::move(datasetID),
                                             std::move(attributes));
}

// The dataset ID becomes a field of its own and is taken out of the attributes; all other entries
// are kept as they are.
std::shared_ptr<KVTDatasetFeature>
KVTDatasetFeature::datasetFeatureWithAPIMetadata(const KVTMapsAPIMetadata& metadata) {
  const auto datasetID = metadata.find(KVTMapsAPIMetadataKeyForDatasetID);
  if (datasetID == metadata.end()) return nullptr;
  // Erasing from a copy leaves the caller's metadata unchanged and keeps the datasetID iterator,
  // which points into the original, valid for the return below.
  KVTMapsAPIMetadata attributes = metadata;
  attributes.erase(std::string(KVTMapsAPIMetadataKeyForDatasetID));
  return initWithDatasetID(datasetID->second, std::move(attributes));
}

std::shared_ptr<KVTFeature>
KVTFeatureWithAPIMetadata(const KVTMapsAPIMetadata& metadata,
                          std::weak_ptr<KVTMapInstanceEventLogger> logger) {
  // A dataset ID takes precedence even if a type code is present as well. The logger is not passed
  // on, so dataset features report no reads.
  if (metadata.contains(KVTMapsAPIMetadataKeyForDatasetID)) {
    return KVTDatasetFeature::datasetFeatureWithAPIMetadata(metadata);
  }
  const auto code = metadata.find(KVTMapsAPIMetadataKeyForFeatureType);
  if (code == metadata.end()) return nullptr;
  // Code "c" gives the country type, for example. As the dataset row can't be reached by a code,
  // this path doesn't produce a place feature of the dataset type.
  auto featureType = KVTFeatureTypeFromAPIMetadataTypeParam(code->second);
  if (!featureType) return nullptr;
  return KVTPlaceFeature::placeFeatureWithAPIMetadata(metadata, std::move(*featureType),
                                                      std::move(logger));
}

// --- Developer messages ---

void KVTLogDDSErrorMessageMetalRendererInactive() {
  KVTLogDeveloperMessageImpl(
      "Metal rendering framework is not enabled for this application, which will prevent use of "
      "data-driven styling.");
}

void KVTLogDDSErrorMessageNoFeatureLayers() {
  KVTLogDeveloperMessageImpl(
      "The Map Style does not have any FeatureLayers configured for data-driven styling.");
}

// A string_view need not end in a null character, so its length is passed as the precision of
// %.*s, which takes an int. The dataset message below prints its ID the same way.
void KVTLogDDSErrorMessageFeatureLayerNotConfigured(std::string_view featureType) {
  KVTLogDeveloperMessageImpl(kvtutils::StringPrintf(
      "The Map Style does not have the following FeatureLayer configured for data-driven "
      "styling: %.*s",
      static_cast<int>(featureType.size()), featureType.data()));
}

void KVTLogDDSErrorMessageDatasetNotConfigured(std::string_view datasetID) {
  KVTLogDeveloperMessageImpl(kvtutils::StringPrintf(
      "The Map Style does not have the following Dataset ID associated with it: %.*s",
      static_cast<int>(datasetID.size()), datasetID.data()));
}
