#pragma once

// The line features of a vector tile: KVTLine (a styled set of polylines of one line
// operation), KVTMarkupLine (one client polyline with the distances, clipping, texture and
// breadcrumb settings of a client overlay) and KVTLineLabel (a label laid along a polyline).
// Stroke groups draw lines; the labeler places line labels.
//
// Bad input: operations come from the map-data service. An operation without vertex data, or
// whose vertices do not decode, gives no line; missing extensions leave their fields null and
// their attribute bits clear; a line label is always made, its fields possibly empty. Nothing
// is reported.
//
// Threads: made on the tile-building queue; see KVTModelFeature.h for `style`. The markup
// settings are written by the overlay that made the line before it is shared.

#include "Vector/tiles/KVTModelFeature.h"
#include "model/tile/label_group.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class KVTPolyline2D;
class KVTWireContext;
class KVTx_LQVAccessibilityMetadata;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCLineRenderOp;
class ZIDImageryCoverageMetadata;

// Line attribute bit: the line carries imagery coverage metadata (clickable by data).
inline constexpr int32_t kKVTLineAttributeImageryCoverage = 1 << 30;
// Line-label attribute bits.
inline constexpr int32_t kKVTLineLabelAttributeHideWhenTilted = 1 << 3;
inline constexpr int32_t kKVTLineLabelAttributeDoNotFlip = 1 << 28;

using KVTPolylines = std::vector<std::shared_ptr<KVTPolyline2D>>;

class KVTLine : public platform::foundation::Object,
                public KVTModelFeatureWithServerID,
                public KVTModelFeatureBase {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Both styles take `style`. The tilewright identifier is accepted and not kept.
  static std::shared_ptr<KVTLine>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTPolylines lines,
                       uint32_t startCap, uint32_t endCap, int32_t jointShape,
                       KVTModelFeatureStylePtr style, int16_t rank, float shift,
                       const void* tilewrightID, int32_t attributes,
                       ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata,
                       ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction);
  // Caps and joint 0, no metadata, no instruction.
  static std::shared_ptr<KVTLine>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTPolylines lines,
                       KVTModelFeatureStylePtr style, int16_t rank, float shift,
                       int32_t attributes);

  // The line of a tile's line operation; null without vertex data.
  static std::shared_ptr<KVTLine> unpackedLineWithProto(const KVTx_LQVCLineRenderOp& op,
                                                        const KVTWireContext& context);
  static std::shared_ptr<const KVTRenderOpInfo>
  unpackedRenderOpInfoWithProto(const KVTx_LQVCLineRenderOp& op, const KVTWireContext& context);
  static KVTModelFeatureStylePtr unpackedStyleWithProto(const KVTx_LQVCLineRenderOp& op,
                                                        const KVTWireContext& context);
  // Null when the operation has no vertex data. Tile-relative vertices for a tile context,
  // latitude/longitude ones without tile coordinates.
  static std::unique_ptr<KVTPolylines> unpackedPolylinesWithProto(const KVTx_LQVCLineRenderOp& op,
                                                                  const KVTWireContext& context);
  // The operation's imagery coverage metadata; sets the imagery bit of `*outAttributes` when
  // there is one, else leaves it 0.
  static ZRCRef<ZIDImageryCoverageMetadata> unpackImageryMetadata(const KVTx_LQVCLineRenderOp& op,
                                                                  int32_t* outAttributes);

  struct Fields {
    std::shared_ptr<const KVTRenderOpInfo> renderOpInfo;
    KVTPolylines lines;
    uint32_t startCap = 0;
    uint32_t endCap = 0;
    int32_t jointShape = 0;
    KVTModelFeatureStylePtr style;
    int16_t rank = 0;
    float shift = 0;
    int32_t attributes = 0;
    ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata;
    ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction;
  };
  KVTLine(Private, Fields fields);
  ~KVTLine() override;

  // KVTModelFeature
  uint32_t type() const override { return KVTFeatureTypeLine; }
  int16_t rank() const override { return rank_; }
  // The imagery bit as 1, plus 2 when a restyle made the line clickable.
  uint64_t clickability() const override;
  bool implements(KVTModelFeatureMethod) const override { return true; }
  void setOverriddenStyleIsClickable(bool clickable) override {
    overriddenStyleIsClickable_ = clickable;
  }
  bool overriddenStyleIsClickable() const { return overriddenStyleIsClickable_; }
  // Always the invalid identifier.
  KVTFeatureID serverID() const override { return kKVTFeatureIDInvalid; }
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const override;

  float shift() const { return shift_; }
  int32_t attributes() const { return attributes_; }
  uint32_t startCap() const { return startCap_; }
  uint32_t endCap() const { return endCap_; }
  int32_t jointShape() const { return jointShape_; }
  const KVTPolylines& lines() const { return lines_; }
  ZIDImageryCoverageMetadata* imageryCoverageMetadata() const {
    return imageryCoverageMetadata_.get();
  }

  // "<KVTLine[0x...]>".
  std::string description() const override;

 private:
  bool overriddenStyleIsClickable_ = false;
  const int16_t rank_;
  const float shift_;
  const int32_t attributes_;
  const uint32_t startCap_;
  const uint32_t endCap_;
  const int32_t jointShape_;
  const ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction_;
  const KVTPolylines lines_;
  const ZRCRef<ZIDImageryCoverageMetadata> imageryCoverageMetadata_;
};

// One client polyline: rank 1, shift 0, no metadata, and a render-op info with its z grade and
// z within grade the given z-within-instance (shared by the client lines of that order).
class KVTMarkupLine final : public KVTLine {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  struct Settings {
    KVTModelFeatureStylePtr consumedStyle;
    uint32_t startCap = 0;
    uint32_t endCap = 0;
    int32_t jointShape = 0;
    uint32_t zWithinInstance = 0;
    float startingDistance = 0;
    float clipOffset = 0;
    float unclippedTotalDistance = 0;
    std::string consumedTextureKey;
    bool tintTextureWithColor = false;
    bool connectToPrevious = false;
    bool loopIfStartAndEndMatch = false;
    bool breadcrumb = false;
    // The z grade of the client line a piece was cut from, so that the piece draws in its order.
    int32_t zGrade = 0;
  };

  // Null for a null polyline.
  static std::shared_ptr<KVTMarkupLine> initWithPolyline(std::shared_ptr<KVTPolyline2D> polyline,
                                                         KVTModelFeatureStylePtr style,
                                                         Settings settings);
  // Not a breadcrumb.
  static std::shared_ptr<KVTMarkupLine> strokeMarkupLineWithPolyline(
      std::shared_ptr<KVTPolyline2D> polyline, KVTModelFeatureStylePtr style,
      KVTModelFeatureStylePtr consumedStyle, uint32_t startCap, uint32_t endCap, int32_t jointShape,
      uint32_t zWithinInstance, float startingDistance, float clipOffset,
      float unclippedTotalDistance, std::string consumedTextureKey, bool tintTextureWithColor,
      bool connectToPrevious, bool loopIfStartAndEndMatch, int32_t zGrade = 0);
  // A breadcrumb: no consumed style, caps and joint 0, no tint, connection or loop.
  static std::shared_ptr<KVTMarkupLine> breadcrumbMarkupLineWithPolyline(
      std::shared_ptr<KVTPolyline2D> polyline, KVTModelFeatureStylePtr style,
      uint32_t zWithinInstance, float startingDistance, float clipOffset,
      float unclippedTotalDistance, std::string consumedTextureKey, int32_t zGrade = 0);

  KVTMarkupLine(Private, Fields fields, Settings settings);

  bool connectToPrevious() const { return settings_.connectToPrevious; }
  void setConnectToPrevious(bool value) { settings_.connectToPrevious = value; }
  bool loopIfStartAndEndMatch() const { return settings_.loopIfStartAndEndMatch; }
  void setLoopIfStartAndEndMatch(bool value) { settings_.loopIfStartAndEndMatch = value; }
  bool tintTextureWithColor() const { return settings_.tintTextureWithColor; }
  void setTintTextureWithColor(bool value) { settings_.tintTextureWithColor = value; }
  bool isBreadcrumb() const { return settings_.breadcrumb; }
  void setBreadcrumb(bool value) { settings_.breadcrumb = value; }
  float startingDistance() const { return settings_.startingDistance; }
  void setStartingDistance(float value) { settings_.startingDistance = value; }
  float clipOffset() const { return settings_.clipOffset; }
  void setClipOffset(float value) { settings_.clipOffset = value; }
  float unclippedTotalDistance() const { return settings_.unclippedTotalDistance; }
  void setUnclippedTotalDistance(float value) { settings_.unclippedTotalDistance = value; }
  const KVTModelFeatureStylePtr& consumedStyle() const { return settings_.consumedStyle; }
  void setConsumedStyle(KVTModelFeatureStylePtr value) {
    settings_.consumedStyle = std::move(value);
  }
  // Copies both ways: the line never shares its key with a caller.
  std::string consumedTextureKey() const { return settings_.consumedTextureKey; }
  void setConsumedTextureKey(std::string_view value) { settings_.consumedTextureKey = value; }

 private:
  Settings settings_;
};

// Where along its fitted line a line label's text sits.
using KVTLineLabelAnchor = int64_t;

class KVTLineLabel final : public KVTLine {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Takes over the label groups (the caller's vector is left empty). A maximum tile zoom of
  // -1 (none) is kept as 30.
  static std::shared_ptr<KVTLineLabel>
  initWithRenderOpInfo(std::shared_ptr<const KVTRenderOpInfo> renderOpInfo, KVTPolylines lines,
                       std::vector<kvtcore::model::LabelGroup>& labelGroups,
                       KVTModelFeatureStylePtr style, int16_t rank, float shift,
                       KVTLineLabelAnchor anchor, float minTileZoom, float maxTileZoom,
                       int32_t attributes, ZRCRef<KVTx_LQVCLabelRenderOp> renderOpProto,
                       ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata);
  // The label of a label operation with a polyline position.
  static std::shared_ptr<KVTLineLabel> unpackedLabelWithProto(const KVTx_LQVCLabelRenderOp& op,
                                                              const KVTWireContext& context);

  KVTLineLabel(Private, Fields fields, std::vector<kvtcore::model::LabelGroup> labelGroups,
               KVTLineLabelAnchor anchor, float minZoomLevel, float maxZoomLevel,
               ZRCRef<KVTx_LQVCLabelRenderOp> renderOpProto,
               ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata);
  ~KVTLineLabel() override;

  uint32_t type() const override { return KVTFeatureTypeLineLabel; }
  // The operation's own instruction extension, or null.
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const override;

  std::span<const kvtcore::model::LabelGroup> labelGroups() const { return labelGroups_; }
  float minZoomLevel() const { return minZoomLevel_; }
  void setMinZoomLevel(float zoom) { minZoomLevel_ = zoom; }
  float maxZoomLevel() const { return maxZoomLevel_; }
  void setMaxZoomLevel(float zoom) { maxZoomLevel_ = zoom; }
  // 1 middle, 2 beginning, 3 end.
  KVTLineLabelAnchor anchor() const { return anchor_; }
  KVTx_LQVCLabelRenderOp* renderOpProto() const { return renderOpProto_.get(); }
  KVTx_LQVAccessibilityMetadata* accessibilityMetadata() const {
    return accessibilityMetadata_.get();
  }
  bool hidesLabelWhenTilted() const {
    return (attributes() & kKVTLineLabelAttributeHideWhenTilted) != 0;
  }
  bool canFlip() const { return (attributes() & kKVTLineLabelAttributeDoNotFlip) == 0; }

 private:
  const std::vector<kvtcore::model::LabelGroup> labelGroups_;
  float minZoomLevel_;
  float maxZoomLevel_;
  const KVTLineLabelAnchor anchor_;
  const ZRCRef<KVTx_LQVCLabelRenderOp> renderOpProto_;
  const ZRCRef<KVTx_LQVAccessibilityMetadata> accessibilityMetadata_;
};
