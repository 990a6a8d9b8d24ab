/*
 * Turns label messages from a tile into model values. MakeLabelGroupWithLabelGroup drives the work
 * for a row: it unpacks the group's style once, passes it to AppendLabelElementsWithLabelElement
 * for each element message, then adds the alignment. Style references for groups, elements and
 * drawn operations all follow one template, which yields a reference and does not look anything up
 * in the style table. The remaining functions are independent conversions for names, ranks,
 * feature identifiers and attribute bits. No state is kept between calls.
 */
#include "model/tile/label_unpacking.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "tiles/KVTWireContext.h"

#include <algorithm>
#include <utility>

namespace kvtcore::model {
namespace label_unpacking_internal {

// The three label messages name their styles with fields of the same names.
template <typename Message>
FeatureStylePtr UnpackStyle(const Message& message,
                            const KVTx_ZRCExtensionDescriptor* named_style_extension) {
  // The descriptor is tested first, so a null one skips straight to the message's own style
  // fields.
  if (named_style_extension != nullptr && message.hasExtension(named_style_extension)) {
    const auto* named = message.getExtension(named_style_extension)
                            .template objectAs<KVTx_LQVCLegendNamedStyleClientExtension>();
    // A named id of 0 counts as unset and falls through. For example, named id 0 with multi-zoom
    // id 7 gives the style for id 7, while named id 5 would hide the 7.
    if (named != nullptr && named->hasNamedStyleId() && named->namedStyleId() != 0) {
      return KVTModelFeatureStyle::styleWithNamedStyle(named->namedStyleId());
    }
  }
  // The id is tried before the index: a message with id 7 and index 3 gives the style for id 7,
  // and the index is ignored.
  if (message.hasMultiZoomStyleId()) {
    const StyleID id{message.multiZoomStyleId()};
    return KVTModelFeatureStyle::styleWithStyleID(&id);
  }
  if (message.hasMultiZoomStyleIndex()) {
    const StyleIndex index{message.multiZoomStyleIndex()};
    return KVTModelFeatureStyle::styleWithStyleIndex(&index);
  }
  // Callers get a style object that reports itself invalid rather than a null pointer; the element
  // code below uses that to decide whether there is an icon to draw.
  return KVTModelFeatureStyle::invalidStyle();
}

}  // namespace label_unpacking_internal

// The table parameter is unnamed in this and the following overloads because it is never read, so
// the result is the same whichever table is passed.
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLabelRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(op, named_style_extension);
}

FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLabelGroup& group,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(group, named_style_extension);
}

FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLabelElement& element,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(element, named_style_extension);
}

// The shared template needs the message type to offer the extension accessors and both multi-zoom
// style fields under the same names; an overload for a type without them will not compile.
FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCLineRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(op, named_style_extension);
}

FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCAreaRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(op, named_style_extension);
}

FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCVolumeRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(op, named_style_extension);
}

FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCPointRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(op, named_style_extension);
}

FeatureStylePtr
UnpackStyleWithProtoRenderOp(const KVTx_LQVCRasterRenderOp& op,
                             const KVTx_ZRCExtensionDescriptor* named_style_extension,
                             const KVTStyleTableInternals*) {
  return label_unpacking_internal::UnpackStyle(op, named_style_extension);
}

LabelGroup MakeLabelGroupWithLabelGroup(const KVTx_LQVCLabelGroup& group,
                                        const KVTWireContext& context,
                                        const FeatureStylePtr& owner_style,
                                        const FeatureStylePtr& first_element_style,
                                        const FeatureStylePtr& other_element_style,
                                        Alignment::FullAlignment full_alignment) {
  const KVTStyleTableInternals* table = context.styleTable().get();
  // Unpacked once, before the loop, so that all elements of the row share one group style object.
  // Elements compare styles by identity, so unpacking it per element could make like elements
  // unequal.
  const FeatureStylePtr group_style = UnpackStyleWithProtoRenderOp(
      group, KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabelGroup(), table);
  std::vector<LabelElement> elements;
  const uint64_t count = group.elementArray_Count();
  if (count > 0) {
    const ZRCObjectArray* array = group.elementArray();
    // This is a lower bound: an element that asks for a line break adds two entries, so three
    // messages can give up to six elements.
    elements.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      AppendLabelElementsWithLabelElement(*array->objectAtIndexAs<KVTx_LQVCLabelElement>(i), table,
                                          owner_style, group_style, first_element_style,
                                          other_element_style, elements);
    }
  }
  // For client-injected labels the justification in the message is ignored.
  const int32_t justification =
      context.clientInjected() ? 1
                               : GetJustificationForLabelGroupJustification(group.justification());
  return LabelGroup(std::move(elements),
                    MakeAlignmentWithFullAlignment(justification, full_alignment));
}

void AppendLabelElementsWithLabelElement(const KVTx_LQVCLabelElement& element,
                                         const KVTStyleTableInternals* style_table,
                                         const FeatureStylePtr& owner_style,
                                         const FeatureStylePtr& group_style,
                                         const FeatureStylePtr& first_element_style,
                                         const FeatureStylePtr& other_element_style,
                                         std::vector<LabelElement>& elements) {
  const bool has_sub_style = element.hasMultiZoomSubStyleTag();
  // A sub-style tag selects within the owner's style, so any style the element message names
  // itself is not read in that case.
  FeatureStylePtr style =
      has_sub_style
          ? owner_style
          : UnpackStyleWithProtoRenderOp(
                element,
                KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabelElement(),
                style_table);
  // Text takes precedence over an icon. With neither text nor a valid style the type stays 0: the
  // element is still appended, but it answers false to every kind test.
  uint8_t type = 0;
  if (element.hasText()) {
    type = kLabelElementTypeText;
  } else if (style != nullptr && style->isValid()) {
    // Drawn with the icon of the style it resolves to.
    type = kLabelElementTypeIcon;
  }
  // The break goes in ahead of the element it belongs to, so "Main" followed by "St" with a line
  // break gives the text "Main\nSt".
  if (element.lineBreak()) elements.push_back(LabelElement::MakeLineBreakElement());
  // This compares style objects, not ids. Elements with a sub-style tag all hold the owner's
  // object, so if the row starts with a tagged element, later tagged ones also take the
  // first-element style. Two elements that were unpacked separately from one id may hold different
  // objects and then count as different styles.
  const bool first = elements.empty() || style == elements.front().featureStyle();
  const int64_t sub_style_tag =
      has_sub_style ? element.multiZoomSubStyleTag() : kLabelElementNoSubStyleTag;
  // The style is moved away here, so the comparison above has to come first. The null icon means
  // that an icon element draws the icon of its resolved style.
  elements.emplace_back(type, std::string(element.text()), std::move(style), group_style,
                        first ? first_element_style : other_element_style, sub_style_tag, nullptr,
                        LabelElement::Size{});
}

std::string GenerateNameFromLabelGroups(const LabelGroup& primary, const LabelGroup& secondary) {
  std::string name = primary.text();
  // The separator needs both texts: "Main" and "St" give "Main\nSt", while an empty primary with
  // "St" gives just "St", without a leading line feed.
  if (!primary.text().empty() && !secondary.text().empty()) name += '\n';
  name += secondary.text();
  return name;
}

int ValidatedModelRank(int rank, const KVTWireContext&) {
  // For example, -5 becomes 0, 40000 becomes 32767 and 120 is unchanged.
  return std::clamp(rank, 0, kMaxModelRank);
}

KVTFeatureID
MakeFeatureIDFromInteractivityMetadata(const KVTx_LQVCInteractivityMetadata* metadata) {
  // Both halves are required; metadata with only a cell id or only a fingerprint gives the invalid
  // identifier rather than a partial one.
  if (metadata == nullptr || !metadata->hasCellId() || !metadata->hasFprint()) {
    return kKVTFeatureIDInvalid;
  }
  return KVTFeatureIDMake(metadata->cellId(), metadata->fprint());
}

// The two sets of flags use different bit positions, so each flag is translated on its own and
// unknown input bits are dropped. For example, 5 (required, hide when tilted) gives 0x800 |
// 0x20000 = 0x20800.
int ConvertProtoAttributesToPOIAttributes(int render_op_attributes) {
  // The operation's flags (see the label render operation's attribute enumeration).
  constexpr int kIsRequired = 1;
  constexpr int kAllowOverlap = 2;
  constexpr int kHideWhenTilted = 4;
  constexpr int kDoNotFlip = 8;
  constexpr int kSecondaryDisplayOptional = 16;
  int out = 0;
  // Overlap matters only for required labels: 1 gives 0x800, 3 gives 0x1000, and 2 alone gives 0.
  // At most one of the two required bits is ever set.
  if (render_op_attributes & kIsRequired) {
    out |= (render_op_attributes & kAllowOverlap) ? kPOIAttributeRequiredWithoutClobbering
                                                  : kPOIAttributeRequiredWithClobbering;
  }
  if (render_op_attributes & kHideWhenTilted) out |= kPOIAttributeHideWhenTilted;
  if (render_op_attributes & kSecondaryDisplayOptional) out |= kPOIAttributeSecondaryLabelOptional;
  if (render_op_attributes & kDoNotFlip) out |= kPOIAttributeDoNotFlip;
  return out;
}

}  // namespace kvtcore::model
