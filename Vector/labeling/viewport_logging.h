#pragma once

// Viewport logging of labels: what a settled map showed, one record per placed label, with the
// label's feature identity and visual-element types taken from its maps metadata. Records are
// built on the main thread and immutable after.
//
// Visual-element types, later rules winning: a logged feature that appears as a promoted pin
// (appearance 21) logs 5210 with secondary 6558; an entity of class 1 logs 9853; explicit
// label-group types in the visual-element metadata override both. -1 stands for none.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <string>

class KVTx_LQVCMapsMetadataContainer;
class KVTx_ZRCMessage;
namespace vuvizar::labeler {
class PlacedLabel;
}  // namespace vuvizar::labeler

// No visual-element type.
inline constexpr int32_t kKVTViewportLoggingTypeNone = -1;

// The logged visibility of an engine label visibility: 2, 3 and 4 log as 1, 2 and 3; any other
// value logs as 0.
int32_t KVTViewportLoggingVisibility(int32_t labelVisibility);

// The first complete identifier (cell and fingerprint) among the interactivity metadata, the
// mobile-maps API feature id and the entity's feature id; else the first with a fingerprint
// only; else the invalid identifier.
KVTFeatureID
KVTCompleteFeatureIdFromMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* container);

class KVTViewportLoggingPlacedLabel {
 public:
  // With a box in snapshot points, which the reader scales.
  static std::shared_ptr<KVTViewportLoggingPlacedLabel>
  initWithCppPlacedLabel(const vuvizar::labeler::PlacedLabel& label,
                         ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
                         const kvtcore::model::Rectangle2f& boundingBox);
  // With the label's own screen bounds (the invalid rectangle without them).
  static std::shared_ptr<KVTViewportLoggingPlacedLabel>
  initWithCppPlacedLabel(const vuvizar::labeler::PlacedLabel& label,
                         ZRCRef<KVTx_LQVCMapsMetadataContainer> container);

  const std::string& identifier() const { return identifier_; }
  KVTFeatureID featureID() const { return featureID_; }
  bool isCounterfactual() const { return isCounterfactual_; }
  int32_t veType() const { return veType_; }
  int32_t secondaryVeType() const { return secondaryVeType_; }
  const kvtcore::model::Point2D& location() const { return location_; }
  const kvtcore::model::Rectangle2f& boundingBox() const { return boundingBox_; }
  bool boundingBoxNeedsScaling() const { return boundingBoxNeedsScaling_; }
  int32_t visibility() const { return visibility_; }
  bool hasSecondaryGroup() const { return hasSecondaryGroup_; }
  const ZRCRef<KVTx_ZRCMessage>& poiLoggingInstruction() const { return poiLoggingInstruction_; }
  const ZRCRef<KVTx_LQVCMapsMetadataContainer>& mapsMetadataContainer() const { return container_; }

  KVTViewportLoggingPlacedLabel(const vuvizar::labeler::PlacedLabel& label,
                                ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
                                const kvtcore::model::Rectangle2f& boundingBox,
                                bool boundingBoxNeedsScaling);
  ~KVTViewportLoggingPlacedLabel();

 private:
  void commonInit();

  ZRCRef<KVTx_LQVCMapsMetadataContainer> container_;
  std::string identifier_;
  KVTFeatureID featureID_ = kKVTFeatureIDInvalid;
  bool isCounterfactual_ = false;
  int32_t veType_ = kKVTViewportLoggingTypeNone;
  int32_t secondaryVeType_ = kKVTViewportLoggingTypeNone;
  kvtcore::model::Point2D location_;
  kvtcore::model::Rectangle2f boundingBox_;
  bool boundingBoxNeedsScaling_ = false;
  int32_t visibility_ = 0;
  bool hasSecondaryGroup_ = false;
  ZRCRef<KVTx_ZRCMessage> poiLoggingInstruction_;
};
