#pragma once

// KVTAlternateLabelRepresentation: another way the labeler may show a point of interest (a
// smaller or larger label, another icon): its label groups, style, rank, zoom range,
// preference among the point's representations, attributes and visual-element types.
//
// Immutable apart from its name, which the point-of-interest builder sets once every
// representation of the point is known; read from any thread after that.

#include "model/tile/label_group.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <string>

class KVTModelFeatureStyle;
class ZRCObjectArray;

class KVTAlternateLabelRepresentation {
  struct Private {};

 public:
  using LabelGroup = kvtcore::model::LabelGroup;

  // A maximum tile zoom of -1 means no maximum and is kept as 30. The annotation attributes
  // are copied.
  static std::shared_ptr<KVTAlternateLabelRepresentation> initWithRepresentationTag(
      int32_t representationTag, LabelGroup primaryLabelGroup, LabelGroup secondaryLabelGroup,
      std::shared_ptr<KVTModelFeatureStyle> style, int16_t rank, std::string name,
      int32_t preferenceValue, float minTileZoom, float maxTileZoom,
      const ZRCObjectArray* annotationAttributes, bool isPinnable, int32_t attributes,
      int32_t veType, int32_t secondaryVeType);

  KVTAlternateLabelRepresentation(Private, int32_t representationTag, LabelGroup primaryLabelGroup,
                                  LabelGroup secondaryLabelGroup,
                                  std::shared_ptr<KVTModelFeatureStyle> style, int16_t rank,
                                  std::string name, int32_t preferenceValue, float minTileZoom,
                                  float maxTileZoom, ZRCRef<ZRCObjectArray> annotationAttributes,
                                  bool isPinnable, int32_t attributes, int32_t veType,
                                  int32_t secondaryVeType);
  ~KVTAlternateLabelRepresentation();

  bool isPinnable() const { return isPinnable_; }
  int16_t rank() const { return rank_; }
  int32_t representationTag() const { return representationTag_; }
  int32_t preferenceValue() const { return preferenceValue_; }
  float minZoomLevel() const { return minZoomLevel_; }
  float maxZoomLevel() const { return maxZoomLevel_; }
  int32_t attributes() const { return attributes_; }
  int32_t veType() const { return veType_; }
  int32_t secondaryVeType() const { return secondaryVeType_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::shared_ptr<KVTModelFeatureStyle>& style() const { return style_; }
  // Null when there are none.
  ZRCObjectArray* annotationAttributes() const { return annotationAttributes_.get(); }
  const LabelGroup& primaryLabelGroup() const { return primaryLabelGroup_; }
  const LabelGroup& secondaryLabelGroup() const { return secondaryLabelGroup_; }

 private:
  const bool isPinnable_;
  const int16_t rank_;
  const int32_t representationTag_;
  const int32_t preferenceValue_;
  const float minZoomLevel_;
  const float maxZoomLevel_;
  const int32_t attributes_;
  const int32_t veType_;
  const int32_t secondaryVeType_;
  std::string name_;
  const std::shared_ptr<KVTModelFeatureStyle> style_;
  const ZRCRef<ZRCObjectArray> annotationAttributes_;
  const LabelGroup primaryLabelGroup_;
  const LabelGroup secondaryLabelGroup_;
};
