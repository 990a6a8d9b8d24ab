/*
 * Turns one set of label settings into a point of interest that carries the label twice: as model
 * label groups with feature styles, and as a render operation message with its own inline style
 * table. pointOfInterest drives the work: it builds the merged style table, picks a style for each
 * part, wraps the text, assembles the groups and then has the render operation made from the same
 * fields. The style table and its slots are made once, on first need, so settings that affect
 * styles have to be in place before the first call that asks for the table, wrapped text or the
 * point.
 */
#include "Vector/poi/KVTPointOfInterestBuilder.h"

#include "Vector/poi/KVTInlineLabelStyles.h"
#include "Vector/tiles_provider/KVTIndoorLevelReference.h"
#include "model/geometry/zoom_range.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "model/tile/label_group.h"
#include "platform/uikit/image.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile_extensions.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <cmath>
#include <limits>

namespace kvt_poi_builder {

// Title position codes 0-3: the tie point of the label operation and the justification of the
// text beside the icon (the first attachment code of the position's alignment).
struct TitlePosition {
  int32_t tiePoint;
  int32_t justification;
};
// Indexed by position code, so the order must match kTitleAlignments, whose first column repeats
// these justifications (2, 3, 1, 1). Code 1, for example, gives tie point 6, justification 3 and
// the alignment (3, 2, 1).
constexpr TitlePosition kTitlePositions[] = {{9, 2}, {6, 3}, {2, 1}, {13, 1}};
// Equal to the tie point of code 0, so an unknown code is tied like code 0, though its
// justification falls back to 1 instead of 2.
constexpr int32_t kDefaultTiePoint = 9;
// The relative position of each title position code, as (justification, horizontal, vertical)
// attachment codes.
constexpr int32_t kTitleAlignments[][3] = {{2, 3, 1}, {3, 2, 1}, {1, 1, 2}, {1, 1, 3}};

// Component flags of the inline model styles.
constexpr uint8_t kComponentText = 4;
// The flags are separate bits; inlineModelStyle is given one of them per style here, since each
// inline style draws one kind of component.
constexpr uint8_t kComponentPlaceholder = 16;
constexpr uint8_t kComponentIcon = 32;
// Sizes handed to the wrapping of the model's text, for a style the merged table cannot resolve.
// The render operation packs title_size_ and subtitle_size_ instead.
constexpr float kDefaultTitleSize = 14;
constexpr float kDefaultSubtitleSize = 11;

// Used for the subtitle's outline as well as the title's.
constexpr float kTitleOutlineWidth = 3.0f;
constexpr uint32_t kSubtitleColor = 0xff3d3834;
constexpr uint32_t kSubtitleOutlineColor = 0x7fffffff;

// Truncates towards zero; a value that is not a number gives 0, one out of range the bound.
int32_t TruncatedInt(double value) {
  // Must come first: a NaN compares false with both bounds below and would reach the cast, whose
  // result is then undefined.
  if (!(value == value)) return 0;
  // The bounds are checked before the cast because converting an out-of-range double to int32_t is
  // undefined. Both bounds are exact as doubles, so no value slips between check and cast.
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

// A null value leaves the extension unset, which lets the metadata functions answer null for
// "nothing to say" and be passed in directly.
template <typename T>
void SetExtension(KVTx_LQVCLabelRenderOp& op, const KVTx_ZRCExtensionDescriptor* extension,
                  ZRCRef<T> value) {
  if (value != nullptr) op.setExtension(extension, ZRCExtensionValue::ofObject(std::move(value)));
}

}  // namespace kvt_poi_builder

using namespace kvt_poi_builder;

std::shared_ptr<KVTPointOfInterestBuilder> KVTPointOfInterestBuilder::initWithPointOfInterestClass(
    PointOfInterestClass pointOfInterestClass,
    std::shared_ptr<const KVTStyleTableProtocol> styleTable) {
  return std::make_shared<KVTPointOfInterestBuilder>(Private{}, std::move(pointOfInterestClass),
                                                     std::move(styleTable));
}

// An empty class function is replaced by the plain KVTPointOfInterest factory, so pointOfInterest
// can call point_of_interest_class_ without a check.
KVTPointOfInterestBuilder::KVTPointOfInterestBuilder(
    Private, PointOfInterestClass pointOfInterestClass,
    std::shared_ptr<const KVTStyleTableProtocol> styleTable)
    : point_of_interest_class_(pointOfInterestClass != nullptr
                                   ? std::move(pointOfInterestClass)
                                   : PointOfInterestClass(&KVTPointOfInterest::initWithProperties)),
      style_table_(std::move(styleTable)) {}

KVTPointOfInterestBuilder::~KVTPointOfInterestBuilder() = default;

void KVTPointOfInterestBuilder::setIconMultiZoomStyle(std::shared_ptr<KVTMultiZoomStyle> style) {
  icon_style_ = std::move(style);
}

// The last choice among the icon sources: a named icon style, a multi-zoom icon style or an icon
// URL each takes its place.
void KVTPointOfInterestBuilder::setIcon(std::shared_ptr<platform::uikit::Image> icon) {
  icon_ = std::move(icon);
}

// Keeps a copy of the group. An empty group is stored too, but both output paths treat it as if
// none had been set. A group with content replaces the wrapped title and subtitle in the model's
// text.
void KVTPointOfInterestBuilder::setSecondaryLabelGroup(const kvtcore::model::LabelGroup& group) {
  secondary_group_ = std::make_unique<kvtcore::model::LabelGroup>(group);
}

void KVTPointOfInterestBuilder::setAdMetadata(ZRCRef<KVTLAdMetadata> metadata) {
  ad_metadata_ = std::move(metadata);
}

void KVTPointOfInterestBuilder::setIncidentMetadata(ZRCRef<ZJRTCIncidentMetadata> metadata) {
  incident_metadata_ = std::move(metadata);
}

void KVTPointOfInterestBuilder::setLoggingMetadata(ZRCRef<KVTLLoggingMetadata> metadata) {
  logging_metadata_ = std::move(metadata);
}

void KVTPointOfInterestBuilder::setBatchLoggingInstruction(
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> instruction) {
  batch_logging_instruction_ = std::move(instruction);
}

void KVTPointOfInterestBuilder::setPromotedPin(ZRCRef<KVTx_ZRCMessage> pin) {
  promoted_pin_ = std::move(pin);
}

void KVTPointOfInterestBuilder::setFriendLabelMetadata(ZRCRef<KVTx_ZRCMessage> metadata) {
  friend_label_metadata_ = std::move(metadata);
}

void KVTPointOfInterestBuilder::setPlacemarkMetadata(ZRCRef<KVTx_ZJRLPlacemarkMetadata> metadata) {
  placemark_metadata_ = std::move(metadata);
}

void KVTPointOfInterestBuilder::setTranslationAnimation(
    ZRCRef<ZJRLTranslationAnimation> animation) {
  translation_animation_ = std::move(animation);
}

void KVTPointOfInterestBuilder::setIndoorLevelRefs(
    std::vector<std::shared_ptr<KVTIndoorLevelReference>> refs) {
  indoor_level_refs_ = std::move(refs);
}

void KVTPointOfInterestBuilder::setDataBoundValues(const ZRCRef<ZRCObjectArray>& values) {
  // A copy: the caller may go on changing its array.
  data_bound_values_ = values != nullptr ? values->copy() : nullptr;
}

// Getter and setter both check for testing, so outside tests the override reads as null and the
// title's named or inline style is used.
std::shared_ptr<KVTModelFeatureStyle> KVTPointOfInterestBuilder::titleStyleOverride() const {
  return KVTx_ZJCSIsTesting() ? title_style_override_ : nullptr;
}

void KVTPointOfInterestBuilder::setTitleStyleOverride(std::shared_ptr<KVTModelFeatureStyle> style) {
  if (KVTx_ZJCSIsTesting()) title_style_override_ = std::move(style);
}

// The two collision flags exclude each other: enabling one clears both first, so the last one
// enabled wins. The test is for equality with a single flag; a mask that combines one with other
// bits is just added.
void KVTPointOfInterestBuilder::enableAttribute(int32_t attribute) {
  if (attribute == kKVTPOIBuilderAttributeCollisionA ||
      attribute == kKVTPOIBuilderAttributeCollisionB) {
    attributes_ &= ~(kKVTPOIBuilderAttributeCollisionA | kKVTPOIBuilderAttributeCollisionB);
  }
  attributes_ |= attribute;
}

// Exactly zero by zero switches the placeholder off. A size with one zero side, such as 40 by 0,
// still counts as a placeholder.
void KVTPointOfInterestBuilder::setPlaceholderSize(platform::coregraphics::Size size) {
  placeholder_size_ = size;
  has_placeholder_ = !(size == platform::coregraphics::Size{0, 0});
}

// Answers 0, which stands for "no named style" throughout the builder, when the caller's table
// does not hold the style. Nonzero results therefore name a style that table can resolve.
int32_t KVTPointOfInterestBuilder::validatedNamedStyle(int32_t style) const {
  if (style == 0) return 0;
  return KVTModelFeatureStyle::styleWithNamedStyle(style)->isValidWithStyleTable(style_table_.get())
             ? style
             : 0;
}

// Moves single attribute bits to their places in the render operation: bit 13 to bit 4, bit 17 to
// bit 2 and bit 28 to bit 3. An input of 0x2000, for example, gives 0x10. The low two bits hold
// the collision value, where flag A (1) wins over flag B (3) if both are set.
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

// Unlike the tie point, an unknown code has no fallback here; the empty result lets
// pointOfInterest drop it from the list of positions.
std::optional<kvtcore::model::Alignment>
KVTPointOfInterestBuilder::relativePositionForTitlePosition(int64_t position) {
  if (position < 0 || position > 3) return std::nullopt;
  const int32_t* codes = kTitleAlignments[position];
  return kvtcore::model::Alignment(codes[0], codes[1], codes[2]);
}

// Answers null when nothing was set, so that neither the feature metadata nor the render operation
// carries an empty message. Each call makes a new object, and the two outputs therefore do not
// share one.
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
  if (ve_type_ != KVTx_kZJCSTypeForLoggingNone) {
    metadata->setPrimaryLabelGroupVeType(ve_type_);
    any = true;
  }
  if (secondary_ve_type_ != KVTx_kZJCSTypeForLoggingNone) {
    metadata->setSecondaryLabelGroupVeType(secondary_ve_type_);
    any = true;
  }
  return any ? metadata : nullptr;
}

ZRCRef<KVTx_LQVCInteractivityMetadata> KVTPointOfInterestBuilder::interactivityMetadata() const {
  auto metadata = KVTx_LQVCInteractivityMetadata::create();
  bool any = false;
  // Takes the setter as a pointer to member, so that testing the bit, writing the field and noting
  // that the message has content stay together.
  const auto flag = [&](int32_t bit, auto set) {
    if ((attributes_ & bit) == 0) return;
    ((*metadata).*set)(true);
    any = true;
  };
  flag(kKVTPOIBuilderAttributeSearchResult, &KVTx_LQVCInteractivityMetadata::setIsSearchResult);
  flag(kKVTPOIBuilderAttributeUnsearchable, &KVTx_LQVCInteractivityMetadata::setIsUnsearchable);
  flag(kKVTPOIBuilderAttributeDepartureBoard,
       &KVTx_LQVCInteractivityMetadata::setSuitableForDepartureBoard);
  if (KVTFeatureIDIsValid(server_id_)) {
    metadata->setFprint(server_id_.fprint);
    metadata->setCellId(server_id_.cellID);
    any = true;
  }
  const bool titled = title_ && !title_->empty();
  if (titled) metadata->setDisplayName(*title_);
  // The interactive attribute alone is enough to send the message, even with no field set: its
  // presence then carries the information. Without that attribute, a title, a flag or a valid
  // feature id is needed.
  if (titled || any || (attributes_ & kKVTPOIBuilderAttributeInteractive) != 0) return metadata;
  return nullptr;
}

// Answers null when no field applies. A placeholder id of 0 means none and is not written.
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
  if (translation_animation_ != nullptr) {
    metadata->setTranslationAnimation(translation_animation_);
    any = true;
  }
  if (placeholder_id_ != 0) {
    metadata->setPlaceholderId(placeholder_id_);
    any = true;
  }
  return any ? metadata : nullptr;
}

// The shared base of the inline model styles; the caller adds the text style or icon that fits the
// flag and then calls style(). Tile zoom 1 and the anchor offsets are the same values the render
// operation's text styles are given, so the two should be changed together.
std::shared_ptr<KVTModelStyleBuilder>
KVTPointOfInterestBuilder::inlineModelStyle(uint8_t componentFlags) const {
  auto style = KVTModelStyleBuilder::init();
  style->setComponentFlags(componentFlags);
  style->setZPlane(0x7fffffff);
  style->setTileZoom(1);
  style->setProjection(projection_);
  style->setPrimaryGroupAnchorAlignment(kvtcore::model::Alignment(1, 1, 1));
  style->setAnchorOffsetX(anchor_offset_x_);
  style->setAnchorOffsetY(anchor_offset_y_);
  style->setInterGroupPadding(0);
  style->setMaxAnnotationCount(1);
  style->setLightColor(0xffffffff);
  style->setLightAmbient(0);
  style->setLightDiffuseFactor(0);
  return style;
}

// The values are matched to TextStyle's members by position, so reordering those members would
// silently shift them. The model's title style and the render operation's inline title style both
// come from here, which keeps them alike.
kvtcore::model::TextStyle KVTPointOfInterestBuilder::titleTextStyle() const {
  return {title_color_, title_outline_color_, kTitleOutlineWidth, title_size_, 1.0f,
          0.0f,         title_attributes_};
}

// The subtitle's colours are fixed, while its size and attributes are settings of the builder.
kvtcore::model::TextStyle KVTPointOfInterestBuilder::subtitleTextStyle() const {
  return {kSubtitleColor, kSubtitleOutlineColor, kTitleOutlineWidth, subtitle_size_, 1.0f,
          0.0f,           subtitle_attributes_};
}

std::shared_ptr<KVTModelStyle> KVTPointOfInterestBuilder::titleStyle() const {
  auto style = inlineModelStyle(kComponentText);
  style->setTextStyle(titleTextStyle());
  return style->style();
}

std::shared_ptr<KVTModelStyle> KVTPointOfInterestBuilder::subtitleStyle() const {
  auto style = inlineModelStyle(kComponentText);
  style->setTextStyle(subtitleTextStyle());
  return style->style();
}

// Makes the inline styles this label needs, keeps a reference to each in its slot, and merges them
// with the caller's table when a named style must be resolved there too.
void KVTPointOfInterestBuilder::buildStyleTable() {
  // Once a table exists, this is a no-op and the slots stay as they are. Later setter calls still
  // reach the render operation, which reads the fields directly, but not the slots.
  if (merged_style_table_ != nullptr) return;
  // A named style lives in the caller's table, so using one of these names means that table has to
  // be part of the result.
  bool needsGlobal = hasLegendNamedIconStyle() || hasLegendNamedTinyStyle() ||
                     hasLegendNamedPinnedTitleStyle() || hasLegendNamedPinnedSubtitleStyle();
  std::shared_ptr<KVTModelStyleIcon> icon;
  if (!hasLegendNamedIconStyle()) {
    // A URL wins over an image when both are set. A named icon style makes both unnecessary, so no
    // icon is built for it.
    if (icon_url_) {
      icon = KVTModelStyleIcon::initWithURLString(*icon_url_, icon_scale_down_factor_);
    } else if (icon_ != nullptr) {
      icon = KVTModelStyleIcon::initWithImage(icon_, icon_scale_down_factor_);
    }
  }
  auto inlineStyles = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  bool added = false;
  // Notes that something was added, which decides below whether a table of our own is needed at
  // all. The answer is the reference the slot keeps.
  const auto add = [&](std::shared_ptr<KVTMultiZoomStyle> style) {
    added = true;
    return inlineStyles->addInlineStyle(std::move(style));
  };
  const auto one = [](std::shared_ptr<KVTModelStyle> style) {
    return KVTMultiZoomStyle::initWithStyles({std::move(style)});
  };
  // A multi-zoom style from the caller goes in unchanged, without the builder's projection and
  // anchor offsets; those apply to the single style made around a URL or image.
  if (icon_style_ != nullptr) {
    icon_slot_ = add(icon_style_);
  } else if (icon != nullptr) {
    auto style = inlineModelStyle(kComponentIcon);
    style->setIcon(std::move(icon));
    icon_slot_ = add(one(style->style()));
  }
  if (has_placeholder_) {
    placeholder_slot_ = add(one(inlineModelStyle(kComponentPlaceholder)->style()));
  }
  // A named or overriding title style refers to a style made elsewhere, so it gets no slot. A
  // title that is set but empty still gets one here, as the test is for presence.
  if (hasLegendNamedTitleStyle() || titleStyleOverride() != nullptr) {
    needsGlobal = true;
  } else if (title_) {
    title_slot_ = add(one(titleStyle()));
  }
  if (hasLegendNamedSubtitleStyle()) {
    needsGlobal = true;
  } else if (subtitle_) {
    subtitle_slot_ = add(one(subtitleStyle()));
  }
  // With no inline style there is nothing to merge, and the caller's table is shared as it is,
  // which may be null.
  if (!added) {
    merged_style_table_ = style_table_;
    return;
  }
  std::shared_ptr<KVTStyleTable> local = inlineStyles->styleTable();
  // Only a table of the kit's own kind can be merged; another is left out.
  auto global = std::dynamic_pointer_cast<KVTStyleTableInternals>(
      std::const_pointer_cast<KVTStyleTableProtocol>(style_table_));
  // A local table alone will do when no name was used. It also stands alone when the caller's
  // table is null or of another kind, since the cast gives null for both.
  if (needsGlobal && global != nullptr) {
    merged_style_table_ = KVTStyleTable::styleTableFromStyleTable(local, global);
  } else {
    merged_style_table_ = std::move(local);
  }
}

std::shared_ptr<const KVTStyleTableProtocol>
KVTPointOfInterestBuilder::styleTableForPointOfInterest() {
  buildStyleTable();
  return merged_style_table_;
}

// Wraps against the merged table, so the table is built first if needed and inline styles can be
// found in it. A null style becomes the invalid style because the helper takes a reference.
std::vector<std::string> KVTPointOfInterestBuilder::wrappedComponentsOfText(
    std::string_view text, const std::shared_ptr<KVTModelFeatureStyle>& style,
    float defaultTextSize) {
  buildStyleTable();
  const auto& used = style != nullptr ? style : KVTModelFeatureStyle::invalidStyle();
  return KVTWrappedComponentsOfText(text, *used, merged_style_table_.get(), defaultTextSize);
}

// Answers null unless there is a placeholder, an icon or a non-empty title; a subtitle or
// secondary label group alone does not make a point of interest.
std::shared_ptr<KVTPointOfInterest> KVTPointOfInterestBuilder::pointOfInterest() {
  using kvtcore::model::Alignment;
  using kvtcore::model::LabelElement;
  using kvtcore::model::LabelGroup;
  using StylePtr = std::shared_ptr<KVTModelFeatureStyle>;
  // Has to come before the slots are read: they are filled in here.
  buildStyleTable();

  const StylePtr& invalid = KVTModelFeatureStyle::invalidStyle();
  // Style number 0 means no name was set, and the fallback is used.
  const auto named = [](int32_t style, const StylePtr& otherwise) {
    return style != 0 ? KVTModelFeatureStyle::styleWithNamedStyle(style) : otherwise;
  };
  const auto valid = [](const StylePtr& style) { return style != nullptr && style->isValid(); };
  const auto slot = [&](const StylePtr& style) { return style != nullptr ? style : invalid; };
  const StylePtr iconStyle = icon_slot_ != nullptr ? icon_slot_ : named(named_icon_, invalid);
  // The title's style is the first of test override, named style and inline slot; with none of
  // these it is the invalid style, never a null pointer.
  StylePtr title = titleStyleOverride();
  if (title == nullptr) title = named(named_title_, slot(title_slot_));
  const StylePtr subtitle = named(named_subtitle_, slot(subtitle_slot_));
  const StylePtr pinnedTitle = named(named_pinned_title_, invalid);
  const StylePtr pinnedSubtitle = named(named_pinned_subtitle_, invalid);
  const StylePtr placeholder = slot(placeholder_slot_);
  const bool anyIcon =
      icon_ != nullptr || icon_url_ || icon_style_ != nullptr || hasLegendNamedIconStyle();
  // The layout follows the part that leads the label: with no named layout, a placeholder comes
  // before an icon, and an icon before the title.
  const StylePtr layout = named(named_layout_, has_placeholder_ ? placeholder
                                               : anyIcon        ? iconStyle
                                                                : title);

  // The text group: the title's lines, then the subtitle's, a line break before each but the
  // first.
  const bool titled = title_ && !title_->empty();
  LabelGroup text;
  // The caller's group replaces title and subtitle as a whole; their lines are not wrapped in that
  // case.
  if (secondary_group_ != nullptr && !secondary_group_->empty()) {
    text = *secondary_group_;
  } else if (titled) {
    std::vector<LabelElement> elements;
    const auto addLines = [&](const std::vector<std::string>& lines, const StylePtr& style,
                              const StylePtr& pinned) {
      for (const std::string& line : lines) {
        // Tests the collected elements and not the position within `lines`, so the subtitle's
        // first line also gets a break. Two title lines and one subtitle line give five elements:
        // line, break, line, break, line.
        if (!elements.empty()) elements.push_back(LabelElement::MakeLineBreakElement());
        elements.push_back(LabelElement::MakeTextElement(std::string(line), style, pinned));
      }
    };
    addLines(wrappedComponentsOfText(*title_, title, kDefaultTitleSize), title, pinnedTitle);
    if (subtitle_ && !subtitle_->empty()) {
      addLines(wrappedComponentsOfText(*subtitle_, subtitle, kDefaultSubtitleSize), subtitle,
               pinnedSubtitle);
    }
    text = LabelGroup(std::move(elements), Alignment(1, 1, 1));
  }

  LabelGroup primary;
  LabelGroup secondary;
  StylePtr style;
  // `text` is moved from in whichever branch runs, so it must not be read after this. A
  // placeholder keeps its own style even with a named layout, which then shows only in
  // layoutStyle.
  if (has_placeholder_) {
    primary = LabelGroup(LabelElement::MakePlaceholderElementForStyle(
        {placeholder_size_.width, placeholder_size_.height}, placeholder));
    secondary = std::move(text);
    style = placeholder;
  } else if (anyIcon) {
    primary = LabelGroup(LabelElement::MakeIconElementForStyle(iconStyle));
    secondary = std::move(text);
    style = valid(layout) ? layout : iconStyle;
  } else if (titled) {
    primary = std::move(text);
    style = valid(layout) ? layout : title;
  } else {
    return nullptr;
  }

  std::vector<Alignment> relativePositions;
  // Unknown codes are skipped, so this list can be shorter than title_positions_, and its first
  // entry need not belong to the first code.
  for (const int64_t code : title_positions_) {
    if (auto position = relativePositionForTitlePosition(code))
      relativePositions.push_back(*position);
  }

  // The same metadata is written again as extensions of the render operation, so a new kind has to
  // be added in both places.
  ZRCRef<LQVRoutevoFeatureMetadata> featureMetadata = LQVRoutevoFeatureMetadata::create();
  if (auto visual = visualElementMetadata()) featureMetadata->setVisualElementMetadata(visual);
  if (ad_metadata_ != nullptr) featureMetadata->setAdMetadata(ad_metadata_);
  if (incident_metadata_ != nullptr) featureMetadata->setIncidentMetadata(incident_metadata_);
  if (auto indoor = indoorMetadata()) featureMetadata->setIndoorRelationMetadata(indoor);

  KVTPointOfInterest::Properties p;
  p.renderOpInfo = KVTRenderOpInfo::initWithFeatureMetadata(
      std::move(featureMetadata), nullptr, std::nullopt, static_cast<int32_t>(z_grade_),
      z_within_grade_, KVTModelMinZoomExtra(tile_zoom_, min_zoom_),
      KVTModelMaxZoomExtra(tile_zoom_, max_zoom_), nullptr);
  // The table must exist before the operation is made, because the operation's inline styles are
  // indexes into it. The two have to travel together; the merged style table is a separate one
  // with its own references.
  p.inlineStyleTable = KVTx_LQVCMultiZoomStyleTable::create();
  p.renderOp = labelRenderOpWithInlineStyleTable(*p.inlineStyleTable);
  // The batch logging instruction travels inside these extensions, so it takes effect only
  // together with logging metadata.
  if (logging_metadata_ != nullptr) {
    p.extensions = KVTPointOfInterestExtensions::initWithLoggingMetadata(
        logging_metadata_, nullptr, nullptr, nullptr, batch_logging_instruction_, nullptr, nullptr);
  }
  p.sourceTileZoom = tile_zoom_;
  p.location = location_;
  p.serverID = server_id_;
  kvtcore::model::AbsolutePosition position;
  position.position = location_;
  position.rotation = rotation_;
  p.absolutePositions.push_back(position);
  p.primaryLabelGroup = std::move(primary);
  p.secondaryLabelGroup = std::move(secondary);
  p.relativePositions = std::move(relativePositions);
  p.style = std::move(style);
  p.layoutStyle = layout;
  p.rank = labeling_rank_;
  p.minZoomLevel = min_zoom_;
  p.maxZoomLevel = max_zoom_;
  p.attributes = attributes_;
  // A missing title and an empty one both give an empty name.
  p.name = title_.value_or("");
  p.veType = ve_type_;
  p.secondaryVeType = secondary_ve_type_;
  p.hideIconWhenPinned = hide_icon_when_pinned_;
  p.primaryRelativePosition = Alignment(1, 1, 1);
  p.isPlaceholder = has_placeholder_;
  p.placeholderId = placeholder_id_;
  if (hasLegendNamedTinyStyle()) {
    const StylePtr tiny = named(named_tiny_, invalid);
    // The alternate has the tiny icon as its primary group and no text, and shares the full
    // label's layout, rank and zoom range.
    p.alternateRepresentations.push_back(KVTAlternateLabelRepresentation::initWithRepresentationTag(
        tiny_representation_tag_, LabelGroup(LabelElement::MakeIconElementForStyle(tiny)),
        LabelGroup({}, Alignment(1, 1, 1)), layout, labeling_rank_, "", 0, min_zoom_, max_zoom_,
        nullptr, true, tiny_attributes_, ve_type_, secondary_ve_type_));
    // Tag 0 and preference 1 are what the render operation writes for the full label beside a tiny
    // one; the two must agree for the representations to be matched up.
    p.representationTag = 0;
    p.preferenceValue = 1;
  } else {
    p.representationTag = -1;
    p.preferenceValue = INT32_MIN;
  }
  p.isPinnable = true;
  p.dataBoundValues = data_bound_values_;
  // Callable without a check, as the constructor replaces an empty function with the default
  // factory.
  return point_of_interest_class_(std::move(p));
}

// Null references, and those that give no message, are skipped. No references at all gives null,
// but a list in which every entry is skipped still gives a relation, with no levels in it.
ZRCRef<ZJINDIndoorRelationProto> KVTPointOfInterestBuilder::indoorMetadata() const {
  if (indoor_level_refs_.empty()) return nullptr;
  auto relation = ZJINDIndoorRelationProto::create();
  for (const auto& ref : indoor_level_refs_) {
    if (ref == nullptr) continue;
    if (auto level = ref->toIndoorLevelReferenceProto()) {
      relation->onLevelArray()->addObject(std::move(level));
    }
  }
  return relation;
}

// Makes the message form of the label from the builder's fields, not from the slots, and appends
// the inline styles it needs to `table`. The order matters towards the end: the groups are written
// first, then possibly replaced, then justified.
ZRCRef<KVTx_LQVCLabelRenderOp> KVTPointOfInterestBuilder::labelRenderOpWithInlineStyleTable(
    KVTx_LQVCMultiZoomStyleTable& table) const {
  ZRCRef<KVTx_LQVCLabelRenderOp> op = KVTx_LQVCLabelRenderOp::create();
  op->setPointPosition(KVTCreateAbsoluteLabelPositionWithPoint2D(location_, rotation_));

  const float minExtra = KVTModelMinZoomExtra(tile_zoom_, min_zoom_);
  const float maxExtra = KVTModelMaxZoomExtra(tile_zoom_, max_zoom_);
  // A zero extra is left unset. Others are written in eighths of a zoom, so 0.5 becomes 4.
  if (minExtra != 0) op->setMinAdditionalZoomEighths(TruncatedInt(minExtra * 8.0));
  if (maxExtra != 0) op->setMaxAdditionalZoomEighths(TruncatedInt(maxExtra * 8.0));

  const bool tiny = hasLegendNamedTinyStyle();
  ZRCObjectArray* instructions = op->representationPlacementInstructionArray();
  // With a tiny representation, its instruction goes in first with preference 0, followed by the
  // full label with tag 0 and preference 1. Without one, the full label stands alone and needs no
  // preference.
  if (tiny) {
    auto zooms = RepresentationZooms(tiny_representation_tag_, min_zoom_, max_zoom_);
    zooms->setRepresentationPreferenceValue(0);
    instructions->addObject(std::move(zooms));
  }
  auto zooms = RepresentationZooms(0, min_zoom_, max_zoom_);
  if (tiny) zooms->setRepresentationPreferenceValue(1);
  instructions->addObject(std::move(zooms));

  // The operation has room for one position, so the first code decides; the model's list keeps
  // every known code.
  if (!title_positions_.empty()) {
    op->setSecondaryRelativePosition(static_cast<LQVCLabelRenderOp_TiePointPosition>(
        tiePointPositionForTitlePosition(title_positions_.front())));
  }
  op->setRank(labeling_rank_);
  op->setZGrade(static_cast<int32_t>(z_grade_));
  op->setZWithinGrade(static_cast<int32_t>(z_within_grade_));

  using Tile = KVTx_LQVCClientVectorTileExtensionsRoot;
  SetExtension(*op, Tile::adMetadata(), ad_metadata_);
  SetExtension(*op, Tile::incidentMetadata(), incident_metadata_);
  SetExtension(*op, Tile::interactivityMetadataForLabel(), interactivityMetadata());
  SetExtension(*op, Tile::loggingMetadataForLabel(), logging_metadata_);
  SetExtension(*op, Tile::visualElementMetadata(), visualElementMetadata());
  SetExtension(*op, Tile::indoorRelationLabelMetadata(), indoorMetadata());
  SetExtension(*op, ZJRLClientVectorOpsMetadataRoot::interactivityMetadata(),
               labelInteractivityMetadata());

  op->setAttributes(labelRenderOpAttributesForPOIAttributes(attributes_));

  // The first source that applies wins, so at most one icon style is added to the table. If none
  // applies the style stays invalid, and the title can then become the primary group.
  KVTInlineStylePtr iconStyle = KVTModelFeatureStyle::invalidStyle();
  if (has_placeholder_) {
    iconStyle = KVTAddStyleForPlaceholderIconIfNeeded(table, placeholder_size_, projection_,
                                                      anchor_offset_x_, anchor_offset_y_);
  } else if (hasLegendNamedIconStyle()) {
    // A style used by name is resolved elsewhere, so nothing is written into the inline table for
    // it.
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

  // Tile zoom and anchor offsets are part of what an inline text style is matched by, so labels
  // with different offsets do not share one.
  const auto textStyle = [&](const kvtcore::model::TextStyle& text) {
    return KVTInlineTextStyle{text, 1, anchor_offset_x_, anchor_offset_y_};
  };
  KVTInlineStylePtr titleStyle = titleStyleOverride();
  if (titleStyle == nullptr) {
    titleStyle = hasLegendNamedTitleStyle()
                     ? KVTModelFeatureStyle::styleWithNamedStyle(named_title_)
                     : KVTAddStyleForFontIfNeeded(table, textStyle(titleTextStyle()));
  }
  const KVTInlineStylePtr subtitleStyle =
      hasLegendNamedSubtitleStyle()
          ? KVTModelFeatureStyle::styleWithNamedStyle(named_subtitle_)
          : KVTAddStyleForFontIfNeeded(table, textStyle(subtitleTextStyle()));
  // Stands in when no layout is named: the icon's style if one could be made, else the title's.
  KVTInlineStylePtr layoutStyle = iconStyle->isValid() ? iconStyle : titleStyle;
  if (hasLegendNamedLayoutStyle()) {
    layoutStyle = KVTModelFeatureStyle::styleWithNamedStyle(named_layout_);
  }

  // Icon text is passed on only with a named icon style; beside an icon from a URL, an image or a
  // multi-zoom style it is ignored.
  const std::string_view iconText =
      hasLegendNamedIconStyle() && icon_text_ ? std::string_view(*icon_text_) : std::string_view();
  // Sizes 14 and 11 pack to 14 + 11 * 256 = 2830. Fractions are cut off, and each size must lie
  // within 0 to 255, as a title size of 256 would spill into the subtitle's bits. The temporary
  // strings from value_or live until the call ends, so the views on them must not be kept.
  KVTAddPrimaryAndSecondaryGroupsToLabelRenderOp(
      *op, style_table_.get(), iconText, title_.value_or(""), subtitle_.value_or(""), *iconStyle,
      *titleStyle, *subtitleStyle, *layoutStyle,
      static_cast<uint32_t>(title_size_) | static_cast<uint32_t>(subtitle_size_) << 8,
      max_text_label_lines_);

  // The tiny representation the labeler may show in place of the full label.
  if (tiny && hasLegendNamedTinyLayoutStyle()) {
    // Needs both tiny names: one styles the icon element, the other the layout.
    auto representation = KVTx_LQVCLabelRenderOp_LabelRepresentation::create();
    representation->setAttributes(labelRenderOpAttributesForPOIAttributes(tiny_attributes_));
    representation->setRank(labeling_rank_);
    representation->setRepresentationTag(tiny_representation_tag_);
    // SetFeatureStyleOnLabelRenderOp writes to an operation, so the layout style is put on an
    // otherwise empty one that the representation carries.
    auto holder = KVTx_LQVCLabelRenderOp::create();
    SetFeatureStyleOnLabelRenderOp(*holder,
                                   *KVTModelFeatureStyle::styleWithNamedStyle(named_tiny_layout_));
    representation->setExtensionsHolder(std::move(holder));
    auto primary = KVTx_LQVCLabelGroup::create();
    // Empty text gives an element with a style and no text, which is what an icon needs.
    primary->elementArray()->addObject(
        CreateLabelElement({}, *KVTModelFeatureStyle::styleWithNamedStyle(named_tiny_), false));
    representation->setPrimary(std::move(primary));
    op->alternateRepresentationArray()->addObject(std::move(representation));
  }

  // Must follow the call that writes title and subtitle: the caller's group takes over the
  // secondary group set there. If it yields no element, the earlier group stays.
  if (secondary_group_ != nullptr && !secondary_group_->empty()) {
    KVTAddSecondaryLabelGroupToLabelRenderOp(*op, style_table_.get(), table, *secondary_group_);
  }

  // Comes after both steps that can create a secondary group, so it applies to whichever one ended
  // up there. An unknown code gives justification 1.
  if (!title_positions_.empty() && op->hasSecondary()) {
    const int64_t position = title_positions_.front();
    const int32_t justification =
        position >= 0 && position <= 3 ? kTitlePositions[position].justification : 1;
    op->secondary()->setJustification(static_cast<LQVCLabelGroup_Justification>(justification));
  }
  // The operation gets a copy of its own, so changing its array does not affect the builder's.
  if (data_bound_values_ != nullptr && data_bound_values_->count() != 0) {
    op->setDataBoundValueArray(data_bound_values_->copy());
  }
  return op;
}
