#pragma once

// Small functions the point-of-interest model is built with: the visual-element types of a
// label, enumeration arrays, the zoom range and preference of a label representation, and the
// attributes of an alternate representation. The indoor identifiers' functions live with the
// feature identifiers (sdk/features/feature_id.h).
//
// Pure functions on values and messages from the map-data service; safe on any thread. Missing
// messages (null) and missing fields leave the outputs as the caller set them or take the
// documented defaults.

#include "sdk/features/feature_id.h"

#include <cstdint>

class KVTLEntityMetadata;
class KVTLLoggingMetadata;
class KVTx_LQVVisualElementMetadata;
class ZRCObjectArray;
template <typename T>
class ZRCScalarArray;
struct ZRCEnumArrayElement;

// No preference among representations.
inline constexpr int32_t kKVTNoRepresentationPreference = INT32_MIN;
// A representation first shown at its tile's own zoom shows one level earlier, so that it does
// not pop in exactly where the tile does.
inline constexpr float kAdditionalZoomOutBeforeHidingRenderOps = 1;

// For tile labels only: a generic interactive feature gives 5210 and 6558, an area entity
// 9853 as the primary type. For every label, the visual-element metadata's own types, when
// present, replace the result. Outputs not assigned keep the caller's values.
void KVTDetermineVeTypesForLabel(const KVTx_LQVVisualElementMetadata* visual_element_metadata,
                                 const KVTLLoggingMetadata* logging_metadata,
                                 const KVTLEntityMetadata* entity_metadata, bool client_injected,
                                 int32_t* primary, int32_t* secondary);

// Whether some element of the array (null: none) equals the value.
bool KVTZRCEnumArrayContains(const ZRCScalarArray<ZRCEnumArrayElement>* array, int32_t value);

// The zoom range and preference of representation `tag` from the operation's placement
// instructions (an array of label representation zooms; null: none). Without a matching
// instruction with a minimum zoom, the minimum stays -1 (the representation is not placed).
// Nothing happens unless all three outputs are given.
void KVTModelPlacementInstructionsForRepresentation(int32_t tag, const ZRCObjectArray* instructions,
                                                    int32_t tile_zoom, float* min_zoom,
                                                    float* max_zoom, int32_t* preference,
                                                    float min_zoom_extra, float max_zoom_extra);

// The point's attributes with the bits that come from the operation's attributes replaced by
// the representation's.
int32_t KVTModelOverrideDefaultRepresentationPOIAttributes(int32_t poi_attributes,
                                                           int32_t render_op_attributes);
