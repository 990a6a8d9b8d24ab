/*
 * Builds the record of one alternate way to label a point. The factory copies the caller's
 * attribute array and hands everything to the constructor, which replaces an open maximum zoom;
 * the name can be set afterwards.
 */
#include "model/tile/KVTAlternateLabelRepresentation.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "platform_messages/object_array.h"

#include <utility>

std::shared_ptr<KVTAlternateLabelRepresentation>
KVTAlternateLabelRepresentation::initWithRepresentationTag(
    int32_t representationTag, LabelGroup primaryLabelGroup, LabelGroup secondaryLabelGroup,
    std::shared_ptr<KVTModelFeatureStyle> style, int16_t rank, std::string name,
    int32_t preferenceValue, float minTileZoom, float maxTileZoom,
    const ZRCObjectArray* annotationAttributes, bool isPinnable, int32_t attributes, int32_t veType,
    int32_t secondaryVeType) {
  // The copy keeps later changes to the caller's array out of this object; a null array stays
  // null.
  ZRCRef<ZRCObjectArray> copied =
      annotationAttributes != nullptr ? annotationAttributes->copy() : nullptr;
  // make_shared needs a public constructor, and the Private argument keeps outside code from
  // calling it directly.
  return std::make_shared<KVTAlternateLabelRepresentation>(
      Private(), representationTag, std::move(primaryLabelGroup), std::move(secondaryLabelGroup),
      std::move(style), rank, std::move(name), preferenceValue, minTileZoom, maxTileZoom,
      std::move(copied), isPinnable, attributes, veType, secondaryVeType);
}

// Only the maximum zoom is adjusted: -1 becomes 30, while a minimum of -1 is stored as given.
KVTAlternateLabelRepresentation::KVTAlternateLabelRepresentation(
    Private, int32_t representationTag, LabelGroup primaryLabelGroup,
    LabelGroup secondaryLabelGroup, std::shared_ptr<KVTModelFeatureStyle> style, int16_t rank,
    std::string name, int32_t preferenceValue, float minTileZoom, float maxTileZoom,
    ZRCRef<ZRCObjectArray> annotationAttributes, bool isPinnable, int32_t attributes,
    int32_t veType, int32_t secondaryVeType)
    : isPinnable_(isPinnable), rank_(rank), representationTag_(representationTag),
      preferenceValue_(preferenceValue), minZoomLevel_(minTileZoom),
      // -1 is how callers say "no maximum"; the labeler reads no maximum as zoom 30.
      maxZoomLevel_(maxTileZoom == -1 ? 30 : maxTileZoom), attributes_(attributes), veType_(veType),
      secondaryVeType_(secondaryVeType), name_(std::move(name)), style_(std::move(style)),
      annotationAttributes_(std::move(annotationAttributes)),
      primaryLabelGroup_(std::move(primaryLabelGroup)),
      secondaryLabelGroup_(std::move(secondaryLabelGroup)) {}

// Defined here, where the headers for the style and the array are included; the class's own header
// merely forward-declares both.
KVTAlternateLabelRepresentation::~KVTAlternateLabelRepresentation() = default;
