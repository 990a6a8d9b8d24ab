#pragma once

// The label parts of a tile's label render operations as model values: label groups and their
// elements, the style reference of an operation, group or element, the display name of two
// groups, the clamped rank, the server feature identifier and the point-of-interest attribute
// bits. Called by the point-of-interest builder and the line-label and point-feature unpacking
// on the thread that unpacks the tile.
//
// Everything here reads messages from the map-data service and never fails: missing parts give
// the invalid style, the invalid feature identifier, the default alignment or nothing; values
// outside an enumeration take the row for any other value. Nothing is logged.

#include "model/style/alignment.h"
#include "model/tile/label_group.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTModelFeatureStyle;
class KVTStyleTableInternals;
class KVTWireContext;
class KVTx_LQVCInteractivityMetadata;
class KVTx_LQVCLabelElement;
class KVTx_LQVCLabelGroup;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCAreaRenderOp;
class KVTx_LQVCLineRenderOp;
class KVTx_LQVCPointRenderOp;
class KVTx_LQVCRasterRenderOp;
class KVTx_LQVCVolumeRenderOp;
class KVTx_ZRCExtensionDescriptor;

namespace kvtcore::model {

using FeatureStylePtr = std::shared_ptr<KVTModelFeatureStyle>;

// Point-of-interest attribute bits that come from the operation's attributes.
inline constexpr int32_t kPOIAttributeRequiredWithClobbering = 0x800;
inline constexpr int32_t kPOIAttributeRequiredWithoutClobbering = 0x1000;
inline constexpr int32_t kPOIAttributeSecondaryLabelOptional = 0x2000;
inline constexpr int32_t kPOIAttributeHideWhenTilted = 0x20000;
inline constexpr int32_t kPOIAttributeDoNotFlip = 0x10000000;

// Ranks the labeler accepts.
inline constexpr int32_t kMaxModelRank = 32767;

// The group's style (its legend named style for groups, else its own id or index), its elements
// with the owner's and the two element styles, justified at the centre for client-injected
// labels (else as the group says), attached by `full_alignment` (0: no attachment).
LabelGroup MakeLabelGroupWithLabelGroup(const KVTx_LQVCLabelGroup& group,
                                        const KVTWireContext& context,
                                        const FeatureStylePtr& owner_style,
                                        const FeatureStylePtr& first_element_style,
                                        const FeatureStylePtr& other_element_style,
                                        Alignment::FullAlignment full_alignment);

// Appends the element (after a line break element when it asks for one). An element with a
// sub-style tag is styled with the owner's style. Its alternate style is the first-element
// style while `elements` is empty or when it shares the first element's style object, else
// the other-element style.
void AppendLabelElementsWithLabelElement(const KVTx_LQVCLabelElement& element,
                                         const KVTStyleTableInternals* style_table,
                                         const FeatureStylePtr& owner_style,
                                         const FeatureStylePtr& group_style,
                                         const FeatureStylePtr& first_element_style,
                                         const FeatureStylePtr& other_element_style,
                                         std::vector<LabelElement>& elements);

// The first of: the named style of the message's `named_style_extension` when set and non-zero,
// the multi-zoom style id, the multi-zoom style index; else the invalid style. The extension
// may be null. The style table plays no part (references resolve later, per zoom).
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLabelRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLabelGroup& group,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLabelElement& element,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);

// The same rule for the drawn operations of a tile.
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLineRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCAreaRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCVolumeRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCPointRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCRasterRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals* style_table);

// The primary text, a line feed when both texts are non-empty, the secondary text.
std::string GenerateNameFromLabelGroups(const LabelGroup& primary, const LabelGroup& secondary);

// The rank clamped to [0, kMaxModelRank]; the context plays no part.
int ValidatedModelRank(int rank, const KVTWireContext& context);

// KVTFeatureIDMake(cellId, fprint) when the metadata has both; else the invalid identifier
// (also for null metadata).
KVTFeatureID MakeFeatureIDFromInteractivityMetadata(const KVTx_LQVCInteractivityMetadata* metadata);

// The point-of-interest bits of the operation's attribute flags: required becomes "required
// without clobbering" when overlap is allowed and "required with clobbering" when it is not;
// hide when tilted, secondary optional and do not flip carry over; the rest give nothing.
int ConvertProtoAttributesToPOIAttributes(int render_op_attributes);

}  // namespace kvtcore::model
