#pragma once

// KVTPointOfInterest: the model of one point label of a vector tile, or of a label the kit
// injects itself: where it stands, its primary and secondary label groups, how it is styled,
// at which zooms and with which rank it is placed, what it identifies (server feature
// identifier, deduping key, place identifier), the metadata it is logged with, and the
// alternate representations the labeler may show instead.
//
// Made on the thread that unpacks a tile by unpackedPOIWithProto; copies with other values come
// from createFromPOI and mergePOI, never from changing a point in place. Only the zoom range,
// the override style table, the client styler revision and the multi-representation flag have
// setters; they are set by the owner of the point before it is shared with other threads.
//
// The render operation comes from the map-data service and is trusted in nothing: missing
// positions, styles, metadata or identifiers give defaults, alternate representations without
// a usable placement instruction are left out, and nothing fails or is logged.
//
// Points of interest have no equality of their own (they are compared as objects); users key
// them by serverID, fullFeatureID or dedupingKey.

#include "model/style/alignment.h"
#include "model/tile/absolute_position.h"
#include "model/tile/label_group.h"
#include "model/tile/logging_type.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTAlternateLabelRepresentation;
class KVTModelFeatureStyle;
class KVTPointOfInterestExtensions;
class KVTRenderOpInfo;
class KVTStyleTableInternals;
class KVTWireContext;
class KVTx_LQVCAnnotationContentExtensions;
class KVTx_LQVCBatchLoggingInstruction;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCMultiZoomStyleTable;
class KVTx_ZJTTSHPLMapsPlaceIdentifier;
class ZRCObjectArray;

namespace kvtcore::vector {
struct KVTAnnotationAttribute;
}  // namespace kvtcore::vector

// Attribute bits of a point of interest (those taken from the operation's attribute flags are
// in label_unpacking.h).
inline constexpr int32_t kKVTPOIAttributeClickable = 0x10;
inline constexpr int32_t kKVTPOIAttributeSearchResult = 0x400;
inline constexpr int32_t kKVTPOIAttributeSuitableForDepartureBoard = 0x40000;
inline constexpr int32_t kKVTPOIAttributeLandmark = 0x80000;
inline constexpr int32_t kKVTPOIAttributeRouteFixture = 0x200000;
// Either required bit.
inline constexpr int32_t kKVTPOIAttributeRequired = 0x1800;

inline constexpr char KVTPointOfInterestInvalidDedupingKey[] = "INVALID_DEDUPING_KEY";

// A platform object, so a decoded tile holds it in its feature list beside the other features.
class KVTPointOfInterest : public platform::foundation::Object {
 protected:
  // Keeps construction to the factories here and in subclasses.
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using AbsolutePosition = kvtcore::model::AbsolutePosition;
  using Alignment = kvtcore::model::Alignment;
  using LabelGroup = kvtcore::model::LabelGroup;
  using StylePtr = std::shared_ptr<KVTModelFeatureStyle>;
  using Representations = std::vector<std::shared_ptr<KVTAlternateLabelRepresentation>>;

  // Every stored property, as the designated initialiser takes them. A maximum zoom of -1
  // means no maximum and is kept as 30. Empty message arrays and tag sets stand for none.
  struct Properties {
    std::shared_ptr<const KVTRenderOpInfo> renderOpInfo;
    ZRCRef<KVTx_LQVCLabelRenderOp> renderOp;
    ZRCRef<KVTx_LQVCMultiZoomStyleTable> inlineStyleTable;
    bool clientInjected = false;
    std::shared_ptr<const KVTPointOfInterestExtensions> extensions;
    int32_t sourceTileZoom = 0;
    KVTPoint2D location = {0, 0};
    KVTFeatureID serverID = kKVTFeatureIDInvalid;
    std::vector<AbsolutePosition> absolutePositions;
    LabelGroup primaryLabelGroup;
    LabelGroup secondaryLabelGroup;
    std::vector<Alignment> relativePositions;
    StylePtr style;
    StylePtr layoutStyle;
    std::set<int32_t> styleTransformTags;
    ZRCRef<ZRCObjectArray> annotationAttributes;
    int16_t rank = 0;
    float minZoomLevel = -1;
    float maxZoomLevel = 30;
    int32_t attributes = 0;
    std::string name;
    int32_t veType = KVTx_kZJCSTypeForLoggingNone;
    int32_t secondaryVeType = KVTx_kZJCSTypeForLoggingNone;
    bool hideIconWhenPinned = true;
    Alignment primaryRelativePosition;
    bool isPlaceholder = false;
    uint64_t placeholderId = 0;
    int32_t representationTag = -1;
    int32_t preferenceValue = INT32_MIN;
    bool isPinnable = true;
    Representations alternateRepresentations;
    ZRCRef<ZRCObjectArray> dataBoundValues;
  };

  // The designated initialiser.
  static std::shared_ptr<KVTPointOfInterest> initWithProperties(Properties properties);

  // A point of interest of a label render operation of a tile (or of client-injected
  // operations, with a world-based context).
  static std::shared_ptr<KVTPointOfInterest>
  unpackedPOIWithProto(const KVTx_LQVCLabelRenderOp& renderOp, const KVTWireContext& wireContext,
                       bool isClientInjected);

  static std::shared_ptr<KVTPointOfInterest> createFromPOI(const KVTPointOfInterest& poi,
                                                           int16_t rank);
  static std::shared_ptr<KVTPointOfInterest> createFromPOI(const KVTPointOfInterest& poi,
                                                           int16_t rank, KVTFeatureID serverID,
                                                           float minZoomLevel, int32_t attributes);
  // The point showing `representation` instead of its default label, with no alternates left.
  static std::shared_ptr<KVTPointOfInterest>
  mergePOI(const KVTPointOfInterest& poi, const KVTAlternateLabelRepresentation& representation);
  // A copy with these replaced. With annotation content extensions, the render-op info is
  // rebuilt around them.
  static std::shared_ptr<KVTPointOfInterest>
  mergePOI(const KVTPointOfInterest& poi,
           std::shared_ptr<const KVTPointOfInterestExtensions> extensions,
           LabelGroup primaryLabelGroup, LabelGroup secondaryLabelGroup,
           std::set<int32_t> styleTransformTags,
           ZRCRef<KVTx_LQVCAnnotationContentExtensions> annotationContentExtensions, int16_t rank,
           float minZoom, float maxZoom, int32_t attributes, bool isPlaceholder,
           uint64_t placeholderId, ZRCRef<ZRCObjectArray> dataBoundValues);

  KVTPointOfInterest(Private, Properties properties);
  ~KVTPointOfInterest() override;

  // --- Stored properties
  // All of them at once, for copies that change a few.
  const Properties& properties() const { return p_; }
  const std::vector<AbsolutePosition>& absolutePositions() const { return p_.absolutePositions; }
  const std::vector<Alignment>& relativePositions() const { return p_.relativePositions; }
  const Alignment& primaryRelativePosition() const { return p_.primaryRelativePosition; }
  const LabelGroup& primaryLabelGroup() const { return p_.primaryLabelGroup; }
  const LabelGroup& secondaryLabelGroup() const { return p_.secondaryLabelGroup; }
  const std::vector<kvtcore::vector::KVTAnnotationAttribute>& annotationAttributesVector() const {
    return *annotationAttributesVector_;
  }
  bool clientInjected() const { return p_.clientInjected; }
  bool hideIconWhenPinned() const { return p_.hideIconWhenPinned; }
  bool isPinnable() const { return p_.isPinnable; }
  bool isMultiRepresentationalCandidateRequired() const {
    return isMultiRepresentationalCandidateRequired_;
  }
  void setIsMultiRepresentationalCandidateRequired(bool v) {
    isMultiRepresentationalCandidateRequired_ = v;
  }
  bool isPlaceholder() const { return p_.isPlaceholder; }
  int16_t rank() const { return p_.rank; }
  int32_t clientStylerRevisionNum() const { return clientStylerRevisionNum_; }
  void setClientStylerRevisionNum(int32_t v) { clientStylerRevisionNum_ = v; }
  int32_t sourceTileZoom() const { return p_.sourceTileZoom; }
  int32_t veType() const { return p_.veType; }
  int32_t secondaryVeType() const { return p_.secondaryVeType; }
  float minZoomLevel() const { return p_.minZoomLevel; }
  void setMinZoomLevel(float v) { p_.minZoomLevel = v; }
  float maxZoomLevel() const { return p_.maxZoomLevel; }
  void setMaxZoomLevel(float v) { p_.maxZoomLevel = v; }
  int32_t attributes() const { return p_.attributes; }
  int32_t representationTag() const { return p_.representationTag; }
  int32_t preferenceValue() const { return p_.preferenceValue; }
  KVTx_LQVCLabelRenderOp* renderOp() const { return p_.renderOp.get(); }
  KVTx_LQVCMultiZoomStyleTable* inlineStyleTable() const { return p_.inlineStyleTable.get(); }
  const std::shared_ptr<const KVTRenderOpInfo>& renderOpInfo() const { return p_.renderOpInfo; }
  const std::shared_ptr<const KVTPointOfInterestExtensions>& extensions() const {
    return p_.extensions;
  }
  KVTPoint2D location() const { return p_.location; }
  const std::string& name() const { return p_.name; }
  // Always empty: tiles carry no snippet.
  const std::string& snippet() const { return snippet_; }
  const StylePtr& style() const { return p_.style; }
  const StylePtr& layoutStyle() const { return p_.layoutStyle; }
  const std::set<int32_t>& styleTransformTags() const { return p_.styleTransformTags; }
  ZRCObjectArray* annotationAttributes() const { return p_.annotationAttributes.get(); }
  const std::shared_ptr<KVTStyleTableInternals>& overrideStyleTable() const {
    return overrideStyleTable_;
  }
  void setOverrideStyleTable(std::shared_ptr<KVTStyleTableInternals> table) {
    overrideStyleTable_ = std::move(table);
  }
  const Representations& alternateRepresentations() const { return p_.alternateRepresentations; }
  ZRCObjectArray* dataBoundValues() const { return p_.dataBoundValues.get(); }
  uint64_t placeholderId() const { return p_.placeholderId; }
  KVTFeatureID serverID() const { return p_.serverID; }
  virtual const std::string& dedupingKey() const { return dedupingKey_; }

  // --- Attribute bits
  bool clickability() const { return (p_.attributes & kKVTPOIAttributeClickable) != 0; }
  bool isSearchResult() const { return (p_.attributes & kKVTPOIAttributeSearchResult) != 0; }
  bool isRequiredWithClobbering() const;
  bool isRequiredWithoutClobbering() const;
  bool isRequired() const { return (p_.attributes & kKVTPOIAttributeRequired) != 0; }
  bool isSecondaryLabelOptional() const;
  bool hidesLabelWhenTilted() const;
  bool isSuitableForDepartureBoard() const {
    return (p_.attributes & kKVTPOIAttributeSuitableForDepartureBoard) != 0;
  }
  bool isLandmarkPOI() const { return (p_.attributes & kKVTPOIAttributeLandmark) != 0; }
  bool canFlip() const;

  // --- Derived from the metadata
  bool isSpotlitPin() const;
  bool isSearchLocation() const;
  bool isPromoted() const;
  bool isRecentlyViewed() const;
  bool isCounterfactual() const;
  bool isMajorEvent() const { return false; }
  bool isPersonalPlace() const { return false; }
  bool isPoliticalArea() const { return false; }
  bool isPlacemark() const;
  bool isIncident() const;
  bool isAd() const;
  // The entity's query; none without entity metadata.
  std::optional<std::string> query() const;
  virtual KVTFeatureID fullFeatureID() const;
  KVTx_ZJTTSHPLMapsPlaceIdentifier* mapsPlaceIdentifier() const;
  bool isSelected() const;
  virtual bool isPaintInjectionSearchResult() const;
  double paintInjectionSearchResultScore() const;
  int32_t type() const { return 7; }
  KVTx_LQVCBatchLoggingInstruction* batchLoggingInstruction() const;
  // "<KVTPointOfInterest[0x...]: name [ID:0x..:0x..]>", line feeds of the name shown as "\n".
  std::string description() const override;

 private:
  // The settable properties and the multi-representation flag carry over into copies.
  void CopySettablePropertiesFrom(const KVTPointOfInterest& poi);

  Properties p_;
  std::shared_ptr<const std::vector<kvtcore::vector::KVTAnnotationAttribute>>
      annotationAttributesVector_;
  bool isMultiRepresentationalCandidateRequired_ = false;
  int32_t clientStylerRevisionNum_ = 0;
  std::shared_ptr<KVTStyleTableInternals> overrideStyleTable_;
  std::string dedupingKey_;
  std::string snippet_;
};
