/*
 * Turns label messages into plain values: visual-element types, a zoom range with a preference,
 * and combined attribute bits. The functions keep no state; they return their result or write it
 * through the caller's pointers. KVTDetermineVeTypesForLabel uses KVTZRCEnumArrayContains for its
 * appearance test, and the others stand alone.
 */
#include "model/tile/KVTPointOfInterestFunctions.h"

#include "model/tile/label_unpacking.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/tactile_directions/entity_details_common.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"

#include <algorithm>

// Later assignments win, so the order of the blocks is the precedence: generic interactive, then
// area, then the metadata's own types. Either output may be null, and each is tested on its own.
void KVTDetermineVeTypesForLabel(const KVTx_LQVVisualElementMetadata* visual_element_metadata,
                                 const KVTLLoggingMetadata* logging_metadata,
                                 const KVTLEntityMetadata* entity_metadata, bool client_injected,
                                 int32_t* primary, int32_t* secondary) {
  if (!client_injected) {
    if (logging_metadata != nullptr && logging_metadata->hasFeature() &&
        KVTZRCEnumArrayContains(logging_metadata->feature()->appearanceArray(),
                                ZJTTLoggedFeature_Appearance_GenericInteractive)) {
      if (primary != nullptr) *primary = 5210;
      if (secondary != nullptr) *secondary = 6558;
    }
    // Replaces the primary type alone, so an interactive area ends with 9853 and 6558.
    if (entity_metadata != nullptr && entity_metadata->hasEntity() &&
        entity_metadata->entity()->entityClass() == ZJTTEntity_EntityClass_Area) {
      if (primary != nullptr) *primary = 9853;
    }
  }
  if (visual_element_metadata != nullptr) {
    // Each type is replaced only when its own field is present; metadata with just a secondary
    // type keeps the primary found above.
    if (primary != nullptr && visual_element_metadata->hasPrimaryLabelGroupVeType()) {
      *primary = visual_element_metadata->primaryLabelGroupVeType();
    }
    if (secondary != nullptr && visual_element_metadata->hasSecondaryLabelGroupVeType()) {
      *secondary = visual_element_metadata->secondaryLabelGroupVeType();
    }
  }
}

bool KVTZRCEnumArrayContains(const ZRCScalarArray<ZRCEnumArrayElement>* array, int32_t value) {
  if (array == nullptr) return false;
  const uint64_t count = array->count();
  for (uint64_t i = 0; i < count; ++i) {
    // Comparing raw values also finds numbers that the enumeration does not define.
    if (array->rawValueAtIndex(i) == value) return true;
  }
  return false;
}

void KVTModelPlacementInstructionsForRepresentation(int32_t tag, const ZRCObjectArray* instructions,
                                                    int32_t tile_zoom, float* min_zoom,
                                                    float* max_zoom, int32_t* preference,
                                                    float min_zoom_extra, float max_zoom_extra) {
  if (min_zoom == nullptr || max_zoom == nullptr || preference == nullptr) return;
  // A negative tile zoom counts as 0. The defaults are written before the search, so a null or
  // unmatched array still leaves a complete result. A maximum extra of 0 means no limit, hence 30.
  const float z = static_cast<float>(std::max(tile_zoom, 0));
  *min_zoom = -1;
  *max_zoom = max_zoom_extra == 0 ? 30 : z + max_zoom_extra;
  *preference = kKVTNoRepresentationPreference;
  if (instructions == nullptr) return;
  for (uint64_t i = 0; i < instructions->count(); ++i) {
    const auto* instruction =
        instructions->objectAtIndexAs<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms>(i);
    // An instruction without a tag is skipped, not read as tag 0.
    if (!instruction->hasRepresentationTag() || instruction->representationTag() != tag) continue;
    // Zooms are stored in eighths of a level, so 130 is 16.25. At tile zoom 14 an extra of 3 gives
    // 17, which then wins.
    if (instruction->hasMinZoomEighths()) {
      *min_zoom =
          std::max(static_cast<float>(instruction->minZoomEighths()) / 8, z + min_zoom_extra);
      // At tile zoom 14, 112 eighths gives 14 and backs off to 13. At zoom 0 the clamp holds the
      // result at 0; otherwise it would become -1, the value for not placed.
      if (*min_zoom == z) {
        *min_zoom = std::max(*min_zoom - kAdditionalZoomOutBeforeHidingRenderOps, 0.0f);
      }
    }
    const float max_of_instruction = instruction->hasMaxZoomEighths()
                                         ? static_cast<float>(instruction->maxZoomEighths()) / 8
                                         : 30;
    *max_zoom = std::min(*max_zoom, max_of_instruction);
    *preference = instruction->hasRepresentationPreferenceValue()
                      ? instruction->representationPreferenceValue()
                      : kKVTNoRepresentationPreference;
    return;
  }
}

int32_t KVTModelOverrideDefaultRepresentationPOIAttributes(int32_t poi_attributes,
                                                           int32_t render_op_attributes) {
  // The set bits of the mask are the ones kept from the point. The other five must be cleared
  // first because OR can only set bits: a flag of the point would otherwise survive a
  // representation that lacks it.
  constexpr uint32_t kFromRenderOp = 0xEFFDC7FF;  // bits 11, 12, 13, 17 and 28 cleared
  return static_cast<int32_t>(static_cast<uint32_t>(poi_attributes) & kFromRenderOp) |
         kvtcore::model::ConvertProtoAttributesToPOIAttributes(render_op_attributes);
}
