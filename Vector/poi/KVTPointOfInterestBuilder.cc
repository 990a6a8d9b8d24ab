#include "Vector/poi/KVTPointOfInterestBuilder.h"

#include "Vector/poi/KVTInlineLabelStyles.h"
#include "model/geometry/zoom_range.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/label_group.h"
#include "platform/uikit/image.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"

#include <cmath>
#include <limits>

namespace kvt_poi_builder {

// Title position codes 0-3: the tie point of the label operation and the justification of the
// text beside the icon (the first attachment code of the position's alignment).
struct TitlePosition {
  int32_t tiePoint;
  int32_t justification;
};
constexpr TitlePosition kTitlePositions[] = {{9, 2}, {6, 3}, {2, 1}, {13, 1}};
constexpr int32_t kDefaultTiePoint = 9;

constexpr float kTitleOutlineWidth = 3.0f;
constexpr uint32_t kSubtitleColor = 0xff3d3834;
constexpr uint32_t kSubtitleOutlineColor = 0x7fffffff;

// Truncates towards zero; a value that is not a number gives 0, one out of range the bound.
int32_t TruncatedInt(double value) {
  if (!(value == value)) return 0;
  if (value >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

ZRCRef<KVTx_LQVCLabelRenderOp_LabelRepresentationZooms>
RepresentationZooms(int32_t tag, float minZoom, float maxZoom) {
  auto zooms = KVTx_LQVCLabelRenderOp_LabelRepresentationZooms::create();
  zooms->setRepresentationTag(tag);
  zooms->setMinZoomEighths(TruncatedInt(minZoom * 8.0));
  zooms->setMaxZoomEighths(TruncatedInt(maxZoom * 8.0));
  return zooms;
}

template <typename T>
void SetExtension(KVTx_LQVCLabelRenderOp& op, const KVTx_ZRCExtensionDescriptor* extension,
                  ZRCRef<T> value) {
  if (value != nullptr) op.setExtension(extension, ZRCExtensionValue::ofObject(std::move(value)));
}

}  // namespace kvt_poi_builder

using namespace kvt_poi_builder;

KVTPointOfInterestBuilder::KVTPointOfInterestBuilder(
    std::shared_ptr<const KVTStyleTableProtocol> styleTable)
    : style_table_(std::move(styleTable)) {}

KVTPointOfInterestBuilder::~KVTPointOfInterestBuilder() = default;

void KVTPointOfInterestBuilder::setIconMultiZoomStyle(std::shared_ptr<KVTMultiZoomStyle> style) {
  icon_style_ = std::move(style);
}

void KVTPointOfInterestBuilder::setIcon(std::shared_ptr<platform::uikit::Image> icon) {
  icon_ = std::move(icon);
}

void KVTPointOfInterestBuilder::setSecondaryLabelGroup(const kvtcore::model::LabelGroup& group) {
  secondary_group_ = std::make_unique<kvtcore::model::LabelGroup>(group);
}

void KVTPointOfInterestBuilder::enableAttribute(int32_t attribute) {
  if (attribute == kKVTPOIBuilderAttributeCollisionA ||
      attribute == kKVTPOIBuilderAttributeCollisionB) {
    attributes_ &= ~(kKVTPOIBuilderAttributeCollisionA | kKVTPOIBuilderAttributeCollisionB);
  }
  attributes_ |= attribute;
}

void KVTPointOfInterestBuilder::setPlaceholderSize(platform::coregraphics::Size size) {
  placeholder_size_ = size;
  has_placeholder_ = !(size == platform::coregraphics::Size{0, 0});
}

int32_t KVTPointOfInterestBuilder::validatedNamedStyle(int32_t style) const {
  if (style == 0) return 0;
  return KVTModelFeatureStyle::styleWithNamedStyle(style)->isValidWithStyleTable(style_table_.get())
             ? style
             : 0;
}

int32_t KVTPointOfInterestBuilder::labelRenderOpAttributesForPOIAttributes(int32_t attributes) {
  const auto bits = static_cast<uint32_t>(attributes);
  const uint32_t collision = (bits & kKVTPOIBuilderAttributeCollisionA) != 0   ? 1
                             : (bits & kKVTPOIBuilderAttributeCollisionB) != 0 ? 3
                                                                               : 0;
  return static_cast<int32_t>(((bits >> 9) & 0x10) | ((bits >> 15) & 0x4) | ((bits >> 25) & 0x8) |
                              collision);
}

int32_t KVTPointOfInterestBuilder::tiePointPositionForTitlePosition(int64_t position) {
  if (position < 0 || position > 3) return kDefaultTiePoint;
  return kTitlePositions[position].tiePoint;
}

ZRCRef<KVTx_LQVVisualElementMetadata> KVTPointOfInterestBuilder::visualElementMetadata() const {
  auto metadata = KVTx_LQVVisualElementMetadata::create();
  bool any = false;
  if (ved_) {
    metadata->setPrimaryLabelGroupVed(*ved_);
    any = true;
  }
  if (ei_) {
    metadata->setEi(*ei_);
    any = true;
  }
  if (ve_type_ != kKVTVeTypeNone) {
    metadata->setPrimaryLabelGroupVeType(ve_type_);
    any = true;
  }
  if (secondary_ve_type_ != kKVTVeTypeNone) {
    metadata->setSecondaryLabelGroupVeType(secondary_ve_type_);
    any = true;
  }
  return any ? metadata : nullptr;
}

ZRCRef<KVTx_LQVCInteractivityMetadata> KVTPointOfInterestBuilder::interactivityMetadata() const {
  auto metadata = KVTx_LQVCInteractivityMetadata::create();
  bool any = false;
  const auto flag = [&](int32_t bit, auto set) {
    if ((attributes_ & bit) == 0) return;
    ((*metadata).*set)(true);
    any = true;
  };
  flag(kKVTPOIBuilderAttributeSearchResult, &KVTx_LQVCInteractivityMetadata::setIsSearchResult);
  flag(kKVTPOIBuilderAttributeUnsearchable, &KVTx_LQVCInteractivityMetadata::setIsUnsearchable);
  flag(kKVTPOIBuilderAttributeDepartureBoard,
       &KVTx_LQVCInteractivityMetadata::setSuitableForDepartureBoard);
  const bool titled = title_ && !title_->empty();
  if (titled) metadata->setDisplayName(*title_);
  if (titled || any || (attributes_ & kKVTPOIBuilderAttributeInteractive) != 0) return metadata;
  return nullptr;
}

ZRCRef<KVTx_ZJRLLabelInteractivityMetadata>
KVTPointOfInterestBuilder::labelInteractivityMetadata() const {
  auto metadata = KVTx_ZJRLLabelInteractivityMetadata::create();
  bool any = false;
  if ((attributes_ & kKVTPOIBuilderAttributeLandmark) != 0) {
    metadata->setIsLandmark(true);
    any = true;
  }
  if ((attributes_ & kKVTPOIBuilderAttributeRouteFixture) != 0) {
    metadata->setIsRouteFixture(true);
    any = true;
  }
  if (has_placeholder_) {
    metadata->setIsPlaceholder(true);
    any = true;
  }
  if (placeholder_id_ != 0) {
    metadata->setPlaceholderId(placeholder_id_);
    any = true;
  }
  return any ? metadata : nullptr;
}

ZRCRef<KVTx_LQVCLabelRenderOp> KVTPointOfInterestBuilder::labelRenderOpWithInlineStyleTable(
    KVTx_LQVCMultiZoomStyleTable& table) const {
  ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
  op->setPointPosition(KVTCreateAbsoluteLabelPositionWithPoint2D(location_, rotation_));

  const float minExtra = KVTModelMinZoomExtra(tile_zoom_, min_zoom_);
  const float maxExtra = KVTModelMaxZoomExtra(tile_zoom_, max_zoom_);
  if (minExtra != 0) op->setMinAdditionalZoomEighths(TruncatedInt(minExtra * 8.0));
  if (maxExtra != 0) op->setMaxAdditionalZoomEighths(TruncatedInt(maxExtra * 8.0));

  const bool tiny = hasLegendNamedTinyStyle();
  ZRCObjectArray* instructions = op->representationPlacementInstructionArray();
  if (tiny) {
    auto zooms = RepresentationZooms(tiny_representation_tag_, min_zoom_, max_zoom_);
    zooms->setRepresentationPreferenceValue(0);
    instructions->addObject(std::move(zooms));
  }
  auto zooms = RepresentationZooms(0, min_zoom_, max_zoom_);
  if (tiny) zooms->setRepresentationPreferenceValue(1);
  instructions->addObject(std::move(zooms));

  if (!title_positions_.empty()) {
    op->setSecondaryRelativePosition(static_cast<LQVCLabelRenderOp_TiePointPosition>(
        tiePointPositionForTitlePosition(title_positions_.front())));
  }
  op->setRank(labeling_rank_);
  op->setZGrade(static_cast<int32_t>(z_grade_));
  op->setZWithinGrade(static_cast<int32_t>(z_within_grade_));

  using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
  SetExtension(*op, Tile::interactivityMetadataForLabel(), interactivityMetadata());
  SetExtension(*op, Tile::visualElementMetadata(), visualElementMetadata());
  SetExtension(*op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata(),
               labelInteractivityMetadata());

  op->setAttributes(labelRenderOpAttributesForPOIAttributes(attributes_));

  KVTInlineStylePtr iconStyle = KVTModelFeatureStyle::invalidStyle();
  if (has_placeholder_) {
    iconStyle = KVTAddStyleForPlaceholderIconIfNeeded(table, placeholder_size_, projection_,
                                                      anchor_offset_x_, anchor_offset_y_);
  } else if (hasLegendNamedIconStyle()) {
    iconStyle = KVTModelFeatureStyle::styleWithNamedStyle(named_icon_);
  } else if (icon_style_ != nullptr) {
    iconStyle = KVTAddStyleForIconMultiZoomStyleIfNeeded(table, *icon_style_);
  } else if (icon_url_) {
    iconStyle = KVTAddStyleForIconURLIfNeeded(table, *icon_url_, projection_, anchor_offset_x_,
                                              anchor_offset_y_, icon_scale_down_factor_);
  } else if (icon_ != nullptr) {
    iconStyle = KVTAddStyleForIconIfNeeded(table, icon_.get(), projection_, anchor_offset_x_,
                                           anchor_offset_y_, icon_scale_down_factor_);
  }

  const auto textStyle = [&](uint32_t color, uint32_t outline, uint8_t size, int32_t attributes) {
    return KVTInlineTextStyle{
        kvtcore::model::TextStyle(color, outline, kTitleOutlineWidth, size, 1.0f, 0.0f, attributes),
        1, anchor_offset_x_, anchor_offset_y_};
  };
  const KVTInlineStylePtr titleStyle =
      hasLegendNamedTitleStyle()
          ? KVTModelFeatureStyle::styleWithNamedStyle(named_title_)
          : KVTAddStyleForFontIfNeeded(table, textStyle(title_color_, title_outline_color_,
                                                        title_size_, title_attributes_));
  const KVTInlineStylePtr subtitleStyle =
      hasLegendNamedSubtitleStyle()
          ? KVTModelFeatureStyle::styleWithNamedStyle(named_subtitle_)
          : KVTAddStyleForFontIfNeeded(table, textStyle(kSubtitleColor, kSubtitleOutlineColor,
                                                        subtitle_size_, subtitle_attributes_));
  KVTInlineStylePtr layoutStyle = iconStyle->isValid() ? iconStyle : titleStyle;
  if (hasLegendNamedLayoutStyle()) {
    layoutStyle = KVTModelFeatureStyle::styleWithNamedStyle(named_layout_);
  }

  const std::string_view iconText =
      hasLegendNamedIconStyle() && icon_text_ ? std::string_view(*icon_text_) : std::string_view();
  KVTAddPrimaryAndSecondaryGroupsToLabelRenderOp(
      *op, style_table_.get(), iconText, title_.value_or(""), subtitle_.value_or(""), *iconStyle,
      *titleStyle, *subtitleStyle, *layoutStyle,
      static_cast<uint32_t>(title_size_) | static_cast<uint32_t>(subtitle_size_) << 8,
      max_text_label_lines_);

  if (secondary_group_ != nullptr && !secondary_group_->empty()) {
    KVTAddSecondaryLabelGroupToLabelRenderOp(*op, style_table_.get(), table, *secondary_group_);
  }

  if (!title_positions_.empty() && op->hasSecondary()) {
    const int64_t position = title_positions_.front();
    const int32_t justification =
        position >= 0 && position <= 3 ? kTitlePositions[position].justification : 1;
    op->secondary()->setJustification(static_cast<LQVCLabelGroup_Justification>(justification));
  }
  return op;
}
