#pragma once

// KVTPointOfInterestBuilder: collects what describes one label the kit makes itself (location,
// icon, title and subtitle, their styles, ranks, zoom range, attributes) and writes it as a label
// render operation whose styles go into an inline style table the caller shares between labels.
// Points and advanced markers' placeholder labels are made this way, and the labeler places them
// like the map's own labels.
//
// The operation reads the properties afresh on every call, so one builder can make several.
// Legend-named styles are kept only when the global style table knows them (else 0, none).
//
// Threads: main thread (the owner's); not guarded.

#include "model/geometry/kvt_point2d.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTIndoorLevelReference;
class KVTLAdMetadata;
class KVTLLoggingMetadata;
class KVTModelFeatureStyle;
class KVTModelStyle;
class KVTModelStyleBuilder;
class KVTMultiZoomStyle;
class KVTStyleTableProtocol;
class KVTx_LQVCBatchLoggingInstruction;
class KVTx_LQVCInteractivityMetadata;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCMultiZoomStyleTable;
class KVTx_LQVVisualElementMetadata;
class KVTx_ZJRLLabelInteractivityMetadata;
class KVTx_ZJRLPlacemarkMetadata;
class KVTx_ZRCMessage;
class ZJINDIndoorRelationProto;
class ZJRLTranslationAnimation;
class ZJRTCIncidentMetadata;
class ZRCObjectArray;
namespace kvtcore::model {
class LabelGroup;
class TextStyle;
}  // namespace kvtcore::model
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// Point-of-interest attribute bits (`attributes`, `tinyAttributes`).
inline constexpr int32_t kKVTPOIBuilderAttributeInteractive = 0x10;
inline constexpr int32_t kKVTPOIBuilderAttributeSearchResult = 0x400;
inline constexpr int32_t kKVTPOIBuilderAttributeCollisionA = 0x800;
inline constexpr int32_t kKVTPOIBuilderAttributeCollisionB = 0x1000;
inline constexpr int32_t kKVTPOIBuilderAttributeDepartureBoard = 0x40000;
inline constexpr int32_t kKVTPOIBuilderAttributeLandmark = 0x80000;
inline constexpr int32_t kKVTPOIBuilderAttributeRouteFixture = 0x200000;
inline constexpr int32_t kKVTPOIBuilderAttributeUnsearchable = 0x20000000;

class KVTPointOfInterestBuilder {
 public:
  // Makes the model object from its properties: how a caller has `pointOfInterest` give its own
  // subclass of KVTPointOfInterest.
  using PointOfInterestClass =
      std::function<std::shared_ptr<KVTPointOfInterest>(KVTPointOfInterest::Properties)>;

  // Model objects are made by `pointOfInterestClass`; null makes plain KVTPointOfInterest. The
  // global style table resolves legend-named styles and the fonts of titles; null: none.
  static std::shared_ptr<KVTPointOfInterestBuilder>
  initWithPointOfInterestClass(PointOfInterestClass pointOfInterestClass,
                               std::shared_ptr<const KVTStyleTableProtocol> styleTable);

 private:
  struct Private {
    explicit Private() = default;
  };

 public:
  KVTPointOfInterestBuilder(Private, PointOfInterestClass pointOfInterestClass,
                            std::shared_ptr<const KVTStyleTableProtocol> styleTable);
  ~KVTPointOfInterestBuilder();

  KVTPoint2D location() const { return location_; }
  void setLocation(KVTPoint2D location) { location_ = location; }
  // The map-data feature the label stands for; invalid: none.
  KVTFeatureID serverID() const { return server_id_; }
  void setServerID(KVTFeatureID id) { server_id_ = id; }

  // Legend-named styles (0 none); a style the global table does not know is stored as 0.
  int32_t legendNamedTitleStyle() const { return named_title_; }
  void setLegendNamedTitleStyle(int32_t style) { named_title_ = validatedNamedStyle(style); }
  int32_t legendNamedSubtitleStyle() const { return named_subtitle_; }
  void setLegendNamedSubtitleStyle(int32_t style) { named_subtitle_ = validatedNamedStyle(style); }
  int32_t legendNamedPinnedTitleStyle() const { return named_pinned_title_; }
  void setLegendNamedPinnedTitleStyle(int32_t style) {
    named_pinned_title_ = validatedNamedStyle(style);
  }
  int32_t legendNamedPinnedSubtitleStyle() const { return named_pinned_subtitle_; }
  void setLegendNamedPinnedSubtitleStyle(int32_t style) {
    named_pinned_subtitle_ = validatedNamedStyle(style);
  }
  int32_t legendNamedLayoutStyle() const { return named_layout_; }
  void setLegendNamedLayoutStyle(int32_t style) { named_layout_ = validatedNamedStyle(style); }
  int32_t legendNamedIconStyle() const { return named_icon_; }
  void setLegendNamedIconStyle(int32_t style) { named_icon_ = validatedNamedStyle(style); }
  int32_t legendNamedTinyStyle() const { return named_tiny_; }
  void setLegendNamedTinyStyle(int32_t style) { named_tiny_ = validatedNamedStyle(style); }
  int32_t legendNamedTinyLayoutStyle() const { return named_tiny_layout_; }
  void setLegendNamedTinyLayoutStyle(int32_t style) {
    named_tiny_layout_ = validatedNamedStyle(style);
  }
  bool hasLegendNamedTitleStyle() const { return named_title_ != 0; }
  bool hasLegendNamedSubtitleStyle() const { return named_subtitle_ != 0; }
  bool hasLegendNamedPinnedTitleStyle() const { return named_pinned_title_ != 0; }
  bool hasLegendNamedPinnedSubtitleStyle() const { return named_pinned_subtitle_ != 0; }
  bool hasLegendNamedLayoutStyle() const { return named_layout_ != 0; }
  bool hasLegendNamedIconStyle() const { return named_icon_ != 0; }
  bool hasLegendNamedTinyStyle() const { return named_tiny_ != 0; }
  bool hasLegendNamedTinyLayoutStyle() const { return named_tiny_layout_ != 0; }

  // Icons, the first set of: placeholder, legend-named icon style, multi-zoom style, URL, image.
  const std::optional<std::string>& iconText() const { return icon_text_; }
  void setIconText(std::optional<std::string> text) { icon_text_ = std::move(text); }
  const std::shared_ptr<KVTMultiZoomStyle>& iconMultiZoomStyle() const { return icon_style_; }
  void setIconMultiZoomStyle(std::shared_ptr<KVTMultiZoomStyle> style);
  const std::optional<std::string>& iconURL() const { return icon_url_; }
  void setIconURL(std::optional<std::string> url) { icon_url_ = std::move(url); }
  const std::shared_ptr<platform::uikit::Image>& icon() const { return icon_; }
  void setIcon(std::shared_ptr<platform::uikit::Image> icon);
  uint8_t iconScaleDownFactor() const { return icon_scale_down_factor_; }
  void setIconScaleDownFactor(uint8_t factor) { icon_scale_down_factor_ = factor; }

  int32_t tinyAttributes() const { return tiny_attributes_; }
  void setTinyAttributes(int32_t attributes) { tiny_attributes_ = attributes; }
  int32_t tinyRepresentationTag() const { return tiny_representation_tag_; }
  void setTinyRepresentationTag(int32_t tag) { tiny_representation_tag_ = tag; }

  float minZoom() const { return min_zoom_; }
  void setMinZoom(float zoom) { min_zoom_ = zoom; }
  float maxZoom() const { return max_zoom_; }
  void setMaxZoom(float zoom) { max_zoom_ = zoom; }
  // -1: none.
  int32_t tileZoom() const { return tile_zoom_; }
  void setTileZoom(int32_t zoom) { tile_zoom_ = zoom; }

  int32_t attributes() const { return attributes_; }
  void setAttributes(int32_t attributes) { attributes_ = attributes; }
  // The two collision modes exclude each other: enabling one clears the other.
  void enableAttribute(int32_t attribute);
  void disableAttribute(int32_t attribute) { attributes_ &= ~attribute; }

  uint32_t zGrade() const { return z_grade_; }
  void setZGrade(uint32_t grade) { z_grade_ = grade; }
  uint32_t zWithinGrade() const { return z_within_grade_; }
  void setZWithinGrade(uint32_t z) { z_within_grade_ = z; }

  // A placeholder reserves room for what the host draws itself; a non-zero size makes one.
  bool hasPlaceholder() const { return has_placeholder_; }
  uint64_t placeholderId() const { return placeholder_id_; }
  void setPlaceholderId(uint64_t id) { placeholder_id_ = id; }
  platform::coregraphics::Size placeholderSize() const { return placeholder_size_; }
  void setPlaceholderSize(platform::coregraphics::Size size);

  // 0 default, 1 facing the viewer, 2 flat on the map.
  int64_t projection() const { return projection_; }
  void setProjection(int64_t projection) { projection_ = projection; }
  int32_t anchorOffsetX() const { return anchor_offset_x_; }
  void setAnchorOffsetX(int32_t offset) { anchor_offset_x_ = offset; }
  int32_t anchorOffsetY() const { return anchor_offset_y_; }
  void setAnchorOffsetY(int32_t offset) { anchor_offset_y_ = offset; }
  // Degrees; exactly 1 means no rotation.
  float rotation() const { return rotation_; }
  void setRotation(float rotation) { rotation_ = rotation; }

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& subtitle() const { return subtitle_; }
  void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }
  // Codes 0-3 (table in the .cc); the first one decides the operation's tie point.
  const std::vector<int64_t>& titlePositions() const { return title_positions_; }
  void setTitlePositions(std::vector<int64_t> positions) {
    title_positions_ = std::move(positions);
  }
  uint32_t titleColor() const { return title_color_; }
  void setTitleColor(uint32_t color) { title_color_ = color; }
  uint32_t titleOutlineColor() const { return title_outline_color_; }
  void setTitleOutlineColor(uint32_t color) { title_outline_color_ = color; }
  uint8_t titleSize() const { return title_size_; }
  void setTitleSize(uint8_t size) { title_size_ = size; }
  uint8_t subtitleSize() const { return subtitle_size_; }
  void setSubtitleSize(uint8_t size) { subtitle_size_ = size; }
  int32_t titleAttributes() const { return title_attributes_; }
  void setTitleAttributes(int32_t attributes) { title_attributes_ = attributes; }
  int32_t subtitleAttributes() const { return subtitle_attributes_; }
  void setSubtitleAttributes(int32_t attributes) { subtitle_attributes_ = attributes; }
  int64_t maxTextLabelLines() const { return max_text_label_lines_; }
  void setMaxTextLabelLines(int64_t lines) { max_text_label_lines_ = lines; }

  const std::optional<std::string>& ei() const { return ei_; }
  void setEi(std::optional<std::string> ei) { ei_ = std::move(ei); }
  const std::optional<std::string>& ved() const { return ved_; }
  void setVed(std::optional<std::string> ved) { ved_ = std::move(ved); }
  int32_t veType() const { return ve_type_; }
  void setVeType(int32_t type) { ve_type_ = type; }
  int32_t secondaryVeType() const { return secondary_ve_type_; }
  void setSecondaryVeType(int32_t type) { secondary_ve_type_ = type; }

  // Whether a pinned label drops its icon.
  bool hideIconWhenPinned() const { return hide_icon_when_pinned_; }
  void setHideIconWhenPinned(bool hide) { hide_icon_when_pinned_ = hide; }

  int16_t labelingRank() const { return labeling_rank_; }
  void setLabelingRank(int16_t rank) { labeling_rank_ = rank; }

  // Metadata the operation carries as extensions when set.
  const ZRCRef<KVTLAdMetadata>& adMetadata() const { return ad_metadata_; }
  void setAdMetadata(ZRCRef<KVTLAdMetadata> metadata);
  const ZRCRef<ZJRTCIncidentMetadata>& incidentMetadata() const { return incident_metadata_; }
  void setIncidentMetadata(ZRCRef<ZJRTCIncidentMetadata> metadata);
  const ZRCRef<KVTLLoggingMetadata>& loggingMetadata() const { return logging_metadata_; }
  void setLoggingMetadata(ZRCRef<KVTLLoggingMetadata> metadata);
  const ZRCRef<KVTx_LQVCBatchLoggingInstruction>& batchLoggingInstruction() const {
    return batch_logging_instruction_;
  }
  void setBatchLoggingInstruction(ZRCRef<KVTx_LQVCBatchLoggingInstruction> instruction);
  // How the placed label moves to a new position; the labeler reads it with the label.
  const ZRCRef<ZJRLTranslationAnimation>& translationAnimation() const {
    return translation_animation_;
  }
  void setTranslationAnimation(ZRCRef<ZJRLTranslationAnimation> animation);
  // The indoor levels the label stands on, in order; empty: none.
  const std::vector<std::shared_ptr<KVTIndoorLevelReference>>& indoorLevelRefs() const {
    return indoor_level_refs_;
  }
  void setIndoorLevelRefs(std::vector<std::shared_ptr<KVTIndoorLevelReference>> refs);
  // Values the label's styles bind to, copied into the operation; null or empty: none.
  const ZRCRef<ZRCObjectArray>& dataBoundValues() const { return data_bound_values_; }
  void setDataBoundValues(const ZRCRef<ZRCObjectArray>& values);

  // Kept for the caller and read back only; the builder's label and model object do not use
  // them. Promoted pins and friend labels have no platform message class of their own here, so
  // they are held as any message.
  const ZRCRef<KVTx_ZRCMessage>& promotedPin() const { return promoted_pin_; }
  void setPromotedPin(ZRCRef<KVTx_ZRCMessage> pin);
  const ZRCRef<KVTx_ZRCMessage>& friendLabelMetadata() const { return friend_label_metadata_; }
  void setFriendLabelMetadata(ZRCRef<KVTx_ZRCMessage> metadata);
  const ZRCRef<KVTx_ZJRLPlacemarkMetadata>& placemarkMetadata() const {
    return placemark_metadata_;
  }
  void setPlacemarkMetadata(ZRCRef<KVTx_ZJRLPlacemarkMetadata> metadata);
  const std::optional<std::string>& vehicleToken() const { return vehicle_token_; }
  void setVehicleToken(std::optional<std::string> token) { vehicle_token_ = std::move(token); }
  const std::optional<uint64_t>& polylineTraversalSpriteID() const { return sprite_id_; }
  void setPolylineTraversalSpriteID(std::optional<uint64_t> id) { sprite_id_ = id; }
  bool isPavoraPointOfView() const { return pavora_point_of_view_; }
  void setIsPavoraPointOfView(bool pointOfView) { pavora_point_of_view_ = pointOfView; }
  bool isPoliticalArea() const { return political_area_; }
  void setPoliticalArea(bool politicalArea) { political_area_ = politicalArea; }
  bool validateStyles() const { return validate_styles_; }
  void setValidateStyles(bool validate) { validate_styles_ = validate; }

  // Tests only: a title style that takes the place of every other. Outside a test run it is
  // neither kept nor returned.
  std::shared_ptr<KVTModelFeatureStyle> titleStyleOverride() const;
  void setTitleStyleOverride(std::shared_ptr<KVTModelFeatureStyle> style);

  // A group of the caller's own written as the operation's secondary group, in place of the
  // wrapped title and subtitle (copied in; an empty group sets none).
  void setSecondaryLabelGroup(const kvtcore::model::LabelGroup& group);

  // The operation; new styles are appended to `inlineStyleTable` and named by index into it.
  ZRCRef<KVTx_LQVCLabelRenderOp>
  labelRenderOpWithInlineStyleTable(KVTx_LQVCMultiZoomStyleTable& inlineStyleTable) const;

  // The model object of the label: its groups, styles (resolved against the merged style
  // table), ranks, zooms, metadata, the label operation and the tiny representation. Null for a
  // point with no icon, placeholder or title. The first call builds the merged table for good:
  // later property changes do not reach it.
  std::shared_ptr<KVTPointOfInterest> pointOfInterest();
  // The global table merged with the builder's own inline styles (icon, placeholder, title,
  // subtitle); the global table itself when the builder adds none.
  std::shared_ptr<const KVTStyleTableProtocol> styleTableForPointOfInterest();
  // The inline model styles of the title and subtitle settings.
  std::shared_ptr<KVTModelStyle> titleStyle() const;
  std::shared_ptr<KVTModelStyle> subtitleStyle() const;
  // The text in at most three lines of 120 points, in the font the merged table gives `style`
  // (`defaultTextSize` without one).
  std::vector<std::string>
  wrappedComponentsOfText(std::string_view text, const std::shared_ptr<KVTModelFeatureStyle>& style,
                          float defaultTextSize);

  // Metadata the operation carries; null when there is nothing to say.
  ZRCRef<KVTx_LQVVisualElementMetadata> visualElementMetadata() const;
  ZRCRef<KVTx_LQVCInteractivityMetadata> interactivityMetadata() const;
  ZRCRef<KVTx_ZJRLLabelInteractivityMetadata> labelInteractivityMetadata() const;
  ZRCRef<ZJINDIndoorRelationProto> indoorMetadata() const;

  // The label operation's attribute word for point-of-interest attributes: three copied bits and
  // the collision code (1 for mode A, else 3 for mode B, else 0).
  static int32_t labelRenderOpAttributesForPOIAttributes(int32_t attributes);
  // The tie point of a title position code; 9 for codes past 3.
  static int32_t tiePointPositionForTitlePosition(int64_t position);
  // Where the title sits beside the icon for a title position code; none for codes past 3.
  static std::optional<kvtcore::model::Alignment>
  relativePositionForTitlePosition(int64_t position);

 private:
  int32_t validatedNamedStyle(int32_t style) const;
  void buildStyleTable();
  kvtcore::model::TextStyle titleTextStyle() const;
  kvtcore::model::TextStyle subtitleTextStyle() const;
  // A builder of an inline model style with the fields every style of this builder shares.
  std::shared_ptr<KVTModelStyleBuilder> inlineModelStyle(uint8_t componentFlags) const;

  PointOfInterestClass point_of_interest_class_;
  std::shared_ptr<const KVTStyleTableProtocol> style_table_;
  KVTPoint2D location_ = {0, 0};
  KVTFeatureID server_id_ = kKVTFeatureIDInvalid;
  int32_t named_title_ = 0;
  int32_t named_subtitle_ = 0;
  int32_t named_pinned_title_ = 0;
  int32_t named_pinned_subtitle_ = 0;
  int32_t named_layout_ = 0;
  int32_t named_icon_ = 0;
  int32_t named_tiny_ = 0;
  int32_t named_tiny_layout_ = 0;
  std::optional<std::string> icon_text_;
  std::shared_ptr<KVTMultiZoomStyle> icon_style_;
  std::optional<std::string> icon_url_;
  std::shared_ptr<platform::uikit::Image> icon_;
  int32_t tiny_attributes_ = 0x800;
  int32_t tiny_representation_tag_ = 3;
  uint8_t icon_scale_down_factor_ = 1;
  float min_zoom_ = 0;
  float max_zoom_ = 30;
  int32_t tile_zoom_ = -1;
  int32_t attributes_ = 0x3010;
  uint32_t z_grade_ = 0x7fffffff;
  uint32_t z_within_grade_ = 0;
  bool has_placeholder_ = false;
  uint64_t placeholder_id_ = 0;
  platform::coregraphics::Size placeholder_size_ = {0, 0};
  int64_t projection_ = 0;
  int32_t anchor_offset_x_ = 0;
  int32_t anchor_offset_y_ = 0;
  float rotation_ = 1.0f;
  std::optional<std::string> title_;
  std::vector<int64_t> title_positions_ = {0};
  uint32_t title_color_ = 0xff3d3834;
  uint32_t title_outline_color_ = 0x7fffffff;
  uint8_t title_size_ = 14;
  uint8_t subtitle_size_ = 11;
  int32_t title_attributes_ = 0;
  int32_t subtitle_attributes_ = 0;
  std::optional<std::string> subtitle_;
  int64_t max_text_label_lines_ = 3;
  std::optional<std::string> ei_;
  std::optional<std::string> ved_;
  int32_t ve_type_ = KVTx_kZJCSTypeForLoggingNone;
  int32_t secondary_ve_type_ = 6558;
  bool hide_icon_when_pinned_ = true;
  int16_t labeling_rank_ = 0x7fff;
  std::unique_ptr<kvtcore::model::LabelGroup> secondary_group_;
  ZRCRef<KVTLAdMetadata> ad_metadata_;
  ZRCRef<ZJRTCIncidentMetadata> incident_metadata_;
  ZRCRef<KVTLLoggingMetadata> logging_metadata_;
  ZRCRef<KVTx_LQVCBatchLoggingInstruction> batch_logging_instruction_;
  ZRCRef<ZJRLTranslationAnimation> translation_animation_;
  std::vector<std::shared_ptr<KVTIndoorLevelReference>> indoor_level_refs_;
  ZRCRef<ZRCObjectArray> data_bound_values_;
  std::shared_ptr<KVTModelFeatureStyle> title_style_override_;
  ZRCRef<KVTx_ZRCMessage> promoted_pin_;
  ZRCRef<KVTx_ZRCMessage> friend_label_metadata_;
  ZRCRef<KVTx_ZJRLPlacemarkMetadata> placemark_metadata_;
  std::optional<std::string> vehicle_token_;
  std::optional<uint64_t> sprite_id_;
  bool pavora_point_of_view_ = false;
  bool political_area_ = false;
  bool validate_styles_ = true;
  // Built once by buildStyleTable, with the inline slots it fills.
  std::shared_ptr<const KVTStyleTableProtocol> merged_style_table_;
  std::shared_ptr<KVTModelFeatureStyle> icon_slot_;
  std::shared_ptr<KVTModelFeatureStyle> placeholder_slot_;
  std::shared_ptr<KVTModelFeatureStyle> title_slot_;
  std::shared_ptr<KVTModelFeatureStyle> subtitle_slot_;
};
