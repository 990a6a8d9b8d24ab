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
#include "model/tile/KVTPointOfInterest.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTPointOfInterest;
class KVTx_LQVCBatchLoggingInstruction;
class KVTx_LQVCMapsMetadataContainer;
class KVTx_ZRCMessage;
class ZJRLPlacedLabel;
namespace kvtcore::vector {
class LabelSnapshotInternals;
}  // namespace kvtcore::vector
namespace vuvizar::labeler {
class PlacedLabel;
}  // namespace vuvizar::labeler

// The logged visibility of an engine label visibility: 2, 3 and 4 log as 1, 2 and 3; any other
// value logs as 0.
int32_t KVTViewportLoggingVisibility(int32_t labelVisibility);

// The first complete identifier (cell and fingerprint) among the interactivity metadata, the
// mobile-maps API feature id and the entity's feature id; else the first with a fingerprint
// only; else the invalid identifier.
KVTFeatureID
KVTCompleteFeatureIdFromMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* container);

// One logged label. Metadata a kind of element does not carry answers null.
class KVTViewportLoggingElement {
 public:
  virtual ~KVTViewportLoggingElement();
  virtual std::string identifier() const = 0;
  // May be the invalid identifier.
  virtual KVTFeatureID featureID() const = 0;
  virtual bool isCounterfactual() const = 0;
  virtual int32_t veType() const = 0;
  virtual int32_t secondaryVeType() const = 0;
  // The invalid point when the label has no anchor.
  virtual kvtcore::model::Point2D location() const = 0;
  virtual kvtcore::model::Rectangle2f boundingBox() const = 0;
  // True when the box is in snapshot points, which the reader scales.
  virtual bool boundingBoxNeedsScaling() const = 0;
  virtual int32_t visibility() const = 0;
  virtual bool hasSecondaryGroup() const = 0;
  virtual ZRCRef<KVTx_ZRCMessage> poiLoggingInstruction() const = 0;
  // Null unless the element says otherwise.
  virtual ZRCRef<KVTx_ZRCMessage> loggingMetadata() const;
  virtual ZRCRef<KVTx_ZRCMessage> adMetadata() const;
  virtual ZRCRef<KVTx_ZRCMessage> visualElementMetadata() const;
  // No logged label is a promoted pin of its own.
  std::shared_ptr<platform::foundation::Object> promotedPin() const { return nullptr; }
};

class KVTViewportLoggingPlacedLabel final : public KVTViewportLoggingElement {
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
  // The same from the platform form of a placed label, which carries its metadata container
  // itself.
  static std::shared_ptr<KVTViewportLoggingPlacedLabel>
  initWithPlacedLabel(const ZJRLPlacedLabel& label, const kvtcore::model::Rectangle2f& boundingBox);
  static std::shared_ptr<KVTViewportLoggingPlacedLabel>
  initWithPlacedLabel(const ZJRLPlacedLabel& label);

  std::string identifier() const override { return identifier_; }
  KVTFeatureID featureID() const override { return featureID_; }
  bool isCounterfactual() const override { return isCounterfactual_; }
  int32_t veType() const override { return veType_; }
  int32_t secondaryVeType() const override { return secondaryVeType_; }
  kvtcore::model::Point2D location() const override { return location_; }
  kvtcore::model::Rectangle2f boundingBox() const override { return boundingBox_; }
  bool boundingBoxNeedsScaling() const override { return boundingBoxNeedsScaling_; }
  int32_t visibility() const override { return visibility_; }
  bool hasSecondaryGroup() const override { return hasSecondaryGroup_; }
  ZRCRef<KVTx_ZRCMessage> poiLoggingInstruction() const override;
  const ZRCRef<KVTx_LQVCMapsMetadataContainer>& mapsMetadataContainer() const { return container_; }

  KVTViewportLoggingPlacedLabel(const vuvizar::labeler::PlacedLabel& label,
                                ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
                                const kvtcore::model::Rectangle2f& boundingBox,
                                bool boundingBoxNeedsScaling);
  // `location`: the anchor's world point truncated, (0, 0) on a line, else the invalid point.
  KVTViewportLoggingPlacedLabel(uint64_t labelID, kvtcore::model::Point2D location,
                                int32_t labelVisibility, bool hasSecondaryGroup,
                                ZRCRef<KVTx_LQVCMapsMetadataContainer> container,
                                const kvtcore::model::Rectangle2f& boundingBox,
                                bool boundingBoxNeedsScaling);
  ~KVTViewportLoggingPlacedLabel() override;

 private:
  void commonInit();

  ZRCRef<KVTx_LQVCMapsMetadataContainer> container_;
  std::string identifier_;
  KVTFeatureID featureID_ = kKVTFeatureIDInvalid;
  bool isCounterfactual_ = false;
  int32_t veType_ = KVTx_kZJCSTypeForLoggingNone;
  int32_t secondaryVeType_ = KVTx_kZJCSTypeForLoggingNone;
  kvtcore::model::Point2D location_;
  kvtcore::model::Rectangle2f boundingBox_;
  bool boundingBoxNeedsScaling_ = false;
  int32_t visibility_ = 0;
  bool hasSecondaryGroup_ = false;
  ZRCRef<KVTx_ZRCMessage> poiLoggingInstruction_;
};

// A point of interest of the vector-side labeler; answers from the model object.
class KVTViewportLoggingPointOfInterest final : public KVTViewportLoggingElement {
 public:
  static std::shared_ptr<KVTViewportLoggingPointOfInterest>
  initWithPointOfInterest(std::shared_ptr<const KVTPointOfInterest> pointOfInterest,
                          const kvtcore::model::Rectangle2f& boundingBox, int32_t visibility,
                          bool hasSecondaryGroup);

  // "None" for a point without a usable deduping key.
  std::string identifier() const override;
  KVTFeatureID featureID() const override;
  bool isCounterfactual() const override;
  int32_t veType() const override;
  int32_t secondaryVeType() const override;
  kvtcore::model::Point2D location() const override;
  kvtcore::model::Rectangle2f boundingBox() const override { return boundingBox_; }
  bool boundingBoxNeedsScaling() const override { return true; }
  int32_t visibility() const override { return visibility_; }
  bool hasSecondaryGroup() const override { return hasSecondaryGroup_; }
  ZRCRef<KVTx_ZRCMessage> poiLoggingInstruction() const override;
  ZRCRef<KVTx_ZRCMessage> loggingMetadata() const override;
  ZRCRef<KVTx_ZRCMessage> adMetadata() const override;
  ZRCRef<KVTx_ZRCMessage> visualElementMetadata() const override;
  const std::shared_ptr<const KVTPointOfInterest>& pointOfInterest() const {
    return pointOfInterest_;
  }

  KVTViewportLoggingPointOfInterest(std::shared_ptr<const KVTPointOfInterest> pointOfInterest,
                                    const kvtcore::model::Rectangle2f& boundingBox,
                                    int32_t visibility, bool hasSecondaryGroup);
  ~KVTViewportLoggingPointOfInterest() override;

 private:
  const std::shared_ptr<const KVTPointOfInterest> pointOfInterest_;
  const kvtcore::model::Rectangle2f boundingBox_;
  const int32_t visibility_;
  const bool hasSecondaryGroup_;
};

// The batch-logging instruction of one placed label's metadata (null when it has none).
class KVTViewportBatchLoggingPlacedLabel final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTViewportBatchLoggingPlacedLabel>
  initWithMapsMetadataContainer(const KVTx_LQVCMapsMetadataContainer* container);

  const ZRCRef<KVTx_LQVCBatchLoggingInstruction>& batchLoggingInstruction() const {
    return batchLoggingInstruction_;
  }

  explicit KVTViewportBatchLoggingPlacedLabel(ZRCRef<KVTx_LQVCBatchLoggingInstruction> instruction);
  ~KVTViewportBatchLoggingPlacedLabel() override;

 private:
  ZRCRef<KVTx_LQVCBatchLoggingInstruction> batchLoggingInstruction_;
};

// What a settled map showed, for viewport logging. A list that is null was not gathered at all,
// which differs from an empty one. The batch-logging elements are the placed labels' records
// in the placed-label snapshot and the model objects themselves in the legacy one; a reader
// tells them apart by class.
class KVTViewportLoggingSnapshot {
 public:
  using BatchLoggingElements = std::vector<std::shared_ptr<const platform::foundation::Object>>;
  using Elements = std::vector<std::shared_ptr<const KVTViewportLoggingElement>>;
  using Fprints = std::vector<std::string>;

  virtual ~KVTViewportLoggingSnapshot();
  const std::shared_ptr<const BatchLoggingElements>& batchLoggingElements() const {
    return batchLoggingElements_;
  }
  const std::shared_ptr<const Elements>& viewportLoggingElements() const {
    return viewportLoggingElements_;
  }
  const std::shared_ptr<const Fprints>& roadLabelFprints() const { return roadLabelFprints_; }

 protected:
  std::shared_ptr<const BatchLoggingElements> batchLoggingElements_;
  std::shared_ptr<const Elements> viewportLoggingElements_;
  std::shared_ptr<const Fprints> roadLabelFprints_;
};

// The records of a placed-label snapshot. Road-label fingerprints are gathered only when the
// session's route logging flags ask for them (else the list is empty).
class KVTViewportLoggingPlacedLabelSnapshot final : public KVTViewportLoggingSnapshot {
 public:
  static std::shared_ptr<KVTViewportLoggingPlacedLabelSnapshot>
  initWithLabelSnapshot(const kvtcore::vector::LabelSnapshotInternals& snapshot);
  KVTViewportLoggingPlacedLabelSnapshot(const kvtcore::vector::LabelSnapshotInternals& snapshot,
                                        bool roadLabelFprintsEnabled);
};

// The records of the vector-side feature labeler's snapshot; without one every list is null.
class KVTViewportLoggingLegacySnapshot final : public KVTViewportLoggingSnapshot {
 public:
  static std::shared_ptr<KVTViewportLoggingLegacySnapshot>
  initWithLabelSnapshot(const kvtcore::vector::LabelSnapshotInternals* snapshot);
  explicit KVTViewportLoggingLegacySnapshot(
      const kvtcore::vector::LabelSnapshotInternals* snapshot);
};
