/*
 * Holds a fixed set of references to metadata messages and answers membership questions about the
 * logged feature in one of them. The factory moves each reference through the constructor into a
 * const field. The appearance queries deal with a missing message or feature themselves and leave
 * the array search to KVTZRCEnumArrayContains.
 */
#include "model/tile/KVTPointOfInterestExtensions.h"

#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "schemas/photo_places/omni_maps_data.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"

#include <utility>

std::shared_ptr<const KVTPointOfInterestExtensions>
KVTPointOfInterestExtensions::initWithLoggingMetadata(
    ZRCRef<KVTLLoggingMetadata> loggingMetadata,
    ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata,
    ZRCRef<GSPOMOmniMapsData> omniMapsData, ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemarkMetadata,
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
    ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata,
    ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata) {
  // make_shared needs a public constructor, so the Private argument does the restricting: outside
  // code cannot name that type.
  return std::make_shared<const KVTPointOfInterestExtensions>(
      Private(), std::move(loggingMetadata), std::move(imageryCoverageMetadata),
      std::move(omniMapsData), std::move(placemarkMetadata), std::move(batchLoggingInstruction),
      std::move(accessibilityMetadata), std::move(categoricalSearchMetadata));
}

// The initialisers follow the order of the field declarations, not that of the parameters. Each
// field reads its own parameter alone, so no move empties a reference that a later field needs.
KVTPointOfInterestExtensions::KVTPointOfInterestExtensions(
    Private, ZRCRef<KVTLLoggingMetadata> loggingMetadata,
    ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata,
    ZRCRef<GSPOMOmniMapsData> omniMapsData, ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemarkMetadata,
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction,
    ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata,
    ZRCRef<KVTx_LQVCategoricalSearchMetadata> categoricalSearchMetadata)
    : loggingMetadata_(std::move(loggingMetadata)),
      categoricalSearchMetadata_(std::move(categoricalSearchMetadata)),
      imageryCoverageMetadata_(std::move(imageryCoverageMetadata)),
      batchLoggingInstruction_(std::move(batchLoggingInstruction)),
      placemarkMetadata_(std::move(placemarkMetadata)), omniMapsData_(std::move(omniMapsData)),
      accessibilityMetadata_(std::move(accessibilityMetadata)) {}

// Defined after the schema headers, because the class header only forward-declares the message
// types.
KVTPointOfInterestExtensions::~KVTPointOfInterestExtensions() = default;

bool KVTPointOfInterestExtensions::hasLoggedFeatureAppearance(int32_t appearance) const {
  // The null test guards the call to hasFeature, and a message without a feature gives false
  // before any array is searched.
  return loggingMetadata_ != nullptr && loggingMetadata_->hasFeature() &&
         KVTZRCEnumArrayContains(loggingMetadata_->feature()->appearanceArray(), appearance);
}

bool KVTPointOfInterestExtensions::hasLoggedFeaturePersonalAppearance(int32_t appearance) const {
  // Searches a separate array, so a value listed only as a personal appearance is not found by
  // hasLoggedFeatureAppearance.
  return loggingMetadata_ != nullptr && loggingMetadata_->hasFeature() &&
         KVTZRCEnumArrayContains(loggingMetadata_->feature()->personalAppearanceArray(),
                                 appearance);
}

bool KVTPointOfInterestExtensions::hasSearchLocationAppearance() const {
  // Personal appearances do not count here.
  return hasLoggedFeatureAppearance(ZJTTLoggedFeature_Appearance_SearchLocation);
}
