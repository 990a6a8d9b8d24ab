/*
 * Turns the metadata of one snapshot label into a point of interest with the same shape as one
 * from a tile. The factory pulls each kind of metadata out of the container as an optional
 * reference, derives the feature identifier, clickability, name and types from what is present,
 * and fills the rest with fixed defaults. The finished properties then move into the constructor,
 * which also copies the snapshot information and forms the deduping key. An absent piece of
 * metadata leaves its property at a default rather than stopping the build.
 */
#include "Vector/tiles_provider/KVTLabelSnapshotPOI.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "model/tile/label_unpacking.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "schemas/photo_places/omni_maps_data.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <cstdio>
#include <utility>

constinit const platform::foundation::ObjectClass KVTLabelSnapshotPOI::kClass{
    "KVTLabelSnapshotPOI", &KVTPointOfInterest::kClass};

namespace kvt_label_snapshot_poi_internal {

using Extensions = KVTx_LQVCMetadataExtensions;
// The label interactivity's feature case that carries placemark metadata.
constexpr uint32_t kFeatureCasePlacemarkMetadata = 2;
constexpr int32_t kKVTPOIAttributeUnsearchable = 0x20000000;

// Gives null both for a null message and for one without the extension, so callers pass the
// container on unchecked and test just the result. The returned reference holds its own retain on
// the extension object.
template <typename T>
ZRCRef<T> ExtensionOf(const KVTx_ZRCMessage* message,
                      const KVTx_ZRCExtensionDescriptor* extension) {
  if (message == nullptr || !message->hasExtension(extension)) return nullptr;
  return ZRCRef<T>::retain(message->getExtension(extension).objectAs<T>());
}

std::string DecimalText(uint64_t value) {
  // The largest 64-bit value has 20 digits, so with the terminating zero 21 of the 24 bytes are
  // used and nothing is cut off.
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace kvt_label_snapshot_poi_internal

KVTFeatureID KVTFeatureIdFromMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* metadata) {
  using namespace kvt_label_snapshot_poi_internal;
  const auto interactivity =
      ExtensionOf<KVTx_LQVCInteractivityMetadata>(metadata, Extensions::interactivityMetadata());
  return kvtcore::model::MakeFeatureIDFromInteractivityMetadata(interactivity.get());
}

std::shared_ptr<KVTLabelSnapshotPOI>
KVTLabelSnapshotPOI::initWithLabelSnapshotInfo(const LabelSnapshotInfo& info) {
  using namespace kvt_label_snapshot_poi_internal;
  const KVTx_LQVCMapsMetadataContainer* container = info.metadata.get();
  const auto interactivity =
      ExtensionOf<KVTx_LQVCInteractivityMetadata>(container, Extensions::interactivityMetadata());
  const auto labeler = ExtensionOf<KVTx_ZJRLLabelInteractivityMetadata>(
      container, Extensions::labelInteractivityMetadata());
  ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemark;
  // The one-of case is checked before the placemark is read, so a labeler message carrying another
  // case leaves the placemark null and does not count towards clickability below.
  if (labeler != nullptr && labeler->featureOneOfCase() == kFeatureCasePlacemarkMetadata) {
    placemark = ZRCRef<KVTx_ZJRLPlacemarkMetadata>::retain(labeler->placemarkMetadata());
  }
  auto logging = ExtensionOf<KVTLLoggingMetadata>(container, Extensions::loggingMetadata());
  auto entity = ExtensionOf<KVTLEntityMetadata>(container, Extensions::entityMetadata());
  auto categorical = ExtensionOf<KVTx_LQVCategoricalSearchMetadata>(
      container, Extensions::categoricalSearchMetadata());
  auto imagery = ExtensionOf<ZIDImageryCoverageMetadata>(container, Extensions::imageryMetadata());
  const KVTFeatureID featureID = KVTFeatureIdFromMapsMetadataContainer(container);

  // Only the entity metadata carries over; without it the feature metadata would be empty.
  ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata;
  if (entity != nullptr) {
    featureMetadata = LQVRoutevoFeatureMetadata::create();
    featureMetadata->setEntityMetadata(entity);
  }

  Properties p;
  // The categorical metadata is passed here without a move because the extensions further down
  // still need it. The feature metadata is null when the label has no entity metadata.
  p.renderOpInfo = KVTRenderOpInfo::initWithFeatureMetadata(featureMetadata, categorical,
                                                            std::nullopt, 0, 0, 0, 0, nullptr);
  ZRCRef<GSPOMOmniMapsData> omni;
  if (interactivity != nullptr && interactivity->hasOmnimapsData()) {
    omni = ZRCRef<GSPOMOmniMapsData>::retain(interactivity->omnimapsData());
  }
  // One of the four is enough: a label without a valid feature identifier can still be tapped if
  // it has imagery, a placemark or omnimaps data. This must run before the extensions are built,
  // since that step moves the imagery and omnimaps references away.
  if (KVTFeatureIDIsValid(featureID) || imagery != nullptr || placemark != nullptr ||
      omni != nullptr) {
    p.attributes |= kKVTPOIAttributeClickable;
  }
  if (interactivity != nullptr) {
    if (interactivity->isSearchResult()) p.attributes |= kKVTPOIAttributeSearchResult;
    if (interactivity->isUnsearchable()) p.attributes |= kKVTPOIAttributeUnsearchable;
    if (interactivity->suitableForDepartureBoard()) {
      p.attributes |= kKVTPOIAttributeSuitableForDepartureBoard;
    }
    p.name = std::string(interactivity->displayName());
  }
  // The types start as "none" (the properties' default) and only metadata may set them.
  const auto noVisualElements = KVTx_LQVVisualElementMetadata::create();
  // Reads the logging metadata through a raw pointer, so it has to come before the move of that
  // reference into the extensions.
  KVTDetermineVeTypesForLabel(noVisualElements.get(), logging.get(), entity.get(), false, &p.veType,
                              &p.secondaryVeType);
  p.extensions = KVTPointOfInterestExtensions::initWithLoggingMetadata(
      std::move(logging), std::move(imagery), std::move(omni), placemark, nullptr, nullptr,
      std::move(categorical));
  // A tag of -1 stands for none, whether the labeler metadata is missing or just its tag field is
  // unset.
  p.representationTag =
      labeler != nullptr && labeler->hasRepresentationTag() ? labeler->representationTag() : -1;
  if (labeler != nullptr) {
    p.isPlaceholder = labeler->isPlaceholder();
    p.placeholderId = labeler->placeholderId();
  }
  p.clientInjected = false;
  p.sourceTileZoom = 0;
  p.location = info.position.point();
  p.serverID = featureID;
  p.style = KVTModelFeatureStyle::defaultStyle();
  p.layoutStyle = KVTModelFeatureStyle::defaultStyle();
  // The label's real rank is not lost: it stays in the snapshot information, from which
  // KVTModelFeatureEntityUIItem::initWithSnapshot takes it for tap ordering.
  p.rank = 0;
  p.minZoomLevel = 1.0f;
  p.maxZoomLevel = 22.0f;
  p.hideIconWhenPinned = false;
  p.primaryRelativePosition = kvtcore::model::Alignment(1, 1, 1);
  p.preferenceValue = kKVTNoRepresentationPreference;
  p.isPinnable = true;
  return std::make_shared<KVTLabelSnapshotPOI>(Private(), std::move(p), info);
}

// The information is copied, so the object does not depend on the lifetime of the caller's
// snapshot. Label identifier 42 gives the key "42".
KVTLabelSnapshotPOI::KVTLabelSnapshotPOI(Private, Properties properties,
                                         const LabelSnapshotInfo& info)
    : KVTPointOfInterest(Private(), std::move(properties)), info_(info),
      dedupingKey_(kvt_label_snapshot_poi_internal::DecimalText(info.label_id)) {}
