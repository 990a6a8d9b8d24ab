#pragma once

// kvtcore::vector::LabelableFeature: the engine-side handle of one thing on the map that can
// carry a label (a point of interest or a line label of a tile, or a callout). It carries what
// label consumers read without going back to the model object: the label source, rank, zoom
// range, z-order, sort code, the tile it came from and the properties that decide whether the
// label must be placed. Features are identified by address.
//
// Label properties cross threads: any thread edits a pending copy through
// UpdateLabelProperties (which tells the delegate), and the labeling thread adopts it with
// ApplyPendingPropertyChangesOnLabelingThread before it reads the current properties lock-free.
// Whoever sets a delegate clears it before the delegate goes away.
//
// Thread safety: made while a tile parses its features (or when a callout is made), then shared
// read-only apart from the label properties (mutex), the delegate (its own mutex) and the
// point's hysteresis and classification fields, which only the labeling thread touches.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "model/geometry/point2d.h"
#include "platform_messages/zrc_object.h"
#include "sdk/features/feature_id.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

class KVTLineLabel;
class KVTModelFeatureStyle;
class KVTPointOfInterest;
class KVTx_LQVAccessibilityMetadata;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCMapsMetadataContainer;
namespace dive_raved {
class AccessibilityMetadata;
}  // namespace dive_raved
class KVTStyleTableInternals;
class KVTTileType;
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace kvtcore::vector {

class LabelSource;

// Orders indoor level ids by fingerprint, then cell id.
struct KVTIndoorIDLessFunc {
  bool operator()(const KVTFeatureID& a, const KVTFeatureID& b) const {
    return a.fprint != b.fprint ? a.fprint < b.fprint : a.cellID < b.cellID;
  }
};
using IndoorLevelIDs = std::set<KVTFeatureID, KVTIndoorIDLessFunc>;

// What decides whether a label must be placed, and the density bucket it counts in.
class LabelProperties {
 public:
  virtual ~LabelProperties() = default;
  virtual std::unique_ptr<LabelProperties> Clone() const {
    return std::make_unique<LabelProperties>(*this);
  }

  bool is_required = false;
  // Required, but may not push other labels out.
  bool is_required_without_clobbering = false;
  bool is_secondary_label_optional = false;
  uint32_t restriction_bucket = 0;
};

// The position of features that are not anchored at a point (callouts).
inline constexpr model::Point2D kUnsetLabelPoint{2147483647, 2147483647};

// The values every labelable feature is made with; a default one describes a callout.
struct LabelableFeatureValues {
  std::shared_ptr<platform::foundation::Object> model_object;
  // The object's style and the style that places its label's groups; null: the invalid style.
  std::shared_ptr<KVTModelFeatureStyle> style;
  std::shared_ptr<KVTModelFeatureStyle> layout_style;
  int32_t source_tile_zoom = -1;
  int32_t tile_max_zoom = -1;
  float min_zoom = 1;
  float max_zoom = 22;
  int16_t rank = 0;
  std::shared_ptr<LabelSource> label_source;
  IndoorLevelIDs feature_ids;
  // Z grade (signed), then z within grade (unsigned).
  std::pair<int32_t, uint32_t> z_order{0, 0};
  bool is_promoted = false;
  bool is_counterfactual = false;
  bool is_pinnable = false;
  std::shared_ptr<KVTStyleTableInternals> style_table;
  // Null: the default properties.
  std::unique_ptr<LabelProperties> label_properties;
  const KVTTileType* tile_type = nullptr;
  model::Point2D center = kUnsetLabelPoint;
  // The spoken description of the label; null for none.
  std::shared_ptr<const dive_raved::AccessibilityMetadata> accessibility_metadata;
};

// The engine form of a point's or line's accessibility metadata; null for null.
std::shared_ptr<const dive_raved::AccessibilityMetadata>
AccessibilityMetadataObjcProtoToCppProto(const KVTx_LQVAccessibilityMetadata* metadata);

class LabelableFeature {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void LabelableFeatureHasChanged(const LabelableFeature* feature) = 0;
  };

  // A callout-like feature: no tile, zooms 1 to 22, the unset center.
  LabelableFeature() : LabelableFeature(LabelableFeatureValues{}) {}
  explicit LabelableFeature(LabelableFeatureValues values);
  LabelableFeature(const LabelableFeature&) = delete;
  LabelableFeature& operator=(const LabelableFeature&) = delete;
  virtual ~LabelableFeature();

  // 0 for the unset point; else 2017 * y + x + 4070306 in 64-bit signed arithmetic.
  static int64_t SortCodeForPoint2D(const model::Point2D& p);

  // 0 when the feature may be placed; a labeling result code otherwise.
  virtual int32_t ValidateForPlacement(bool check_exclusions) const { return 0; }
  // Edits the pending properties (cloned from the current ones on first use) under the
  // properties mutex; when `edit` reports a change, the delegate hears of it. Edits that report
  // no change stay pending all the same.
  virtual bool UpdateLabelProperties(const std::function<bool(LabelProperties*)>& edit);
  void ApplyPendingPropertyChangesOnLabelingThread();
  // Labeling thread only: read without the lock.
  const LabelProperties& GetLabelPropertiesForLabelingThread() const { return *label_properties_; }
  bool GetLabelPropertiesIsRequired() const;
  std::unique_ptr<LabelProperties> GetLabelPropertiesClone() const;
  void SetDelegate(Delegate* delegate);

  virtual bool is_placeholder() const { return false; }
  virtual uint64_t placeholder_id() const { return 0; }
  virtual uint64_t fprint() const { return 0; }
  virtual model::Point2D center_point() const { return center; }
  // The tags the object's styles are resolved with; null for none.
  virtual const std::set<int32_t>* style_transform_tags() const { return nullptr; }
  virtual bool has_secondary_group() const { return false; }
  virtual bool hide_when_tilted() const { return false; }
  virtual void SetPinned(bool pinned, float first, float second) {
    is_pinned_ = pinned;
    pin_first_ = first;
    pin_second_ = second;
  }
  bool is_pinned() const { return is_pinned_; }
  // The object's label render operation; null for features without one.
  virtual KVTx_LQVCLabelRenderOp* GetLabelRenderOp() const { return nullptr; }

  // What the feature labeler orders, culls and tracks features by beyond the fields below.
  // False when the feature has no style to resolve (callouts); such a feature is never styled off.
  virtual bool has_valid_style() const { return false; }
  // The style table gives no style, or an all-off style, for the feature at this tile zoom.
  virtual bool IsStyledOffAtZoom(int32_t zoom) const { return false; }
  // Points of interest: several representations of one place share a multi-representation ID
  // (0: none) and compete by preference value; hysteresis follows them by their keys.
  virtual bool is_point_feature() const { return false; }
  virtual bool is_ad() const { return false; }
  virtual int32_t preference_value() const { return 0; }
  virtual uint32_t multi_representation_id() const { return 0; }
  virtual std::string hysteresis_primary_key() const { return {}; }
  virtual std::string hysteresis_secondary_key() const { return {}; }
  // An empty metadata message made on the first call and kept, but only for a feature with a
  // render operation: null (and nothing made) otherwise. Labeling thread only.
  KVTx_LQVCMapsMetadataContainer* GetMapsMetadataContainer();
  const std::shared_ptr<const dive_raved::AccessibilityMetadata>& accessibility_metadata() const {
    return accessibility_metadata_;
  }

  // The model feature a callout's label stands for, which a tap reports; null for labels of
  // tile points and lines, whose taps go through their own items.
  virtual std::shared_ptr<platform::foundation::Object> feature() const { return nullptr; }

  const std::shared_ptr<platform::foundation::Object> model_object;
  const std::shared_ptr<LabelSource> label_source;
  const IndoorLevelIDs feature_ids;
  // Rank, zooms, promotion, z-order and sort code are set at construction and not changed once
  // the feature is shared; only synthetic features of tests set them afterwards.
  int16_t rank;
  // -1 for features without a tile (callouts).
  const int32_t source_tile_zoom;
  int32_t tile_max_zoom;
  float min_zoom;
  float max_zoom;
  const std::shared_ptr<KVTStyleTableInternals> style_table;
  // Never null: the invalid style for an object without one (callouts).
  const std::shared_ptr<KVTModelFeatureStyle> style;
  // Lines place their labels by their style; points may have a layout style of their own.
  const std::shared_ptr<KVTModelFeatureStyle> layout_style;
  bool is_promoted;
  const bool is_counterfactual;
  const bool is_pinnable;
  std::pair<int32_t, uint32_t> z_order;
  uint64_t sort_code;
  const KVTTileType* const tile_type;
  const model::Point2D center;

 private:
  bool is_pinned_ = false;
  float pin_first_ = 0;
  float pin_second_ = 0;
  mutable KVTx_corex::Mutex properties_mutex_;
  // Never null. Written under the mutex; the labeling thread reads it without.
  std::unique_ptr<LabelProperties> label_properties_;
  std::unique_ptr<LabelProperties> pending_label_properties_ GUARDED_BY(properties_mutex_);
  KVTx_corex::Mutex delegate_mutex_;
  Delegate* delegate_ GUARDED_BY(delegate_mutex_) = nullptr;

 protected:
  std::shared_ptr<const dive_raved::AccessibilityMetadata> accessibility_metadata_;

 private:
  ZRCRef<KVTx_LQVCMapsMetadataContainer> maps_metadata_container_;
};

// Z grade in the low 32 bits, z within grade in the high 32 bits.
uint64_t ZOrderForKVTFeature(const std::pair<int32_t, uint32_t>& z_order);

// The keys that let the engine keep a label where it was across placements.
struct HysteresisTrackingInfo {
  explicit HysteresisTrackingInfo(uint64_t id) : hysteresis_id(id) {}
  uint64_t hysteresis_id;
  std::string primary_key;
  std::string secondary_key;
};

// One polyline of a line label.
class LineLabelableFeature final : public LabelableFeature {
 public:
  LineLabelableFeature(std::shared_ptr<KVTLineLabel> line_label, int32_t tile_zoom,
                       std::shared_ptr<LabelSource> label_source, IndoorLevelIDs indoor_level_ids,
                       const KVTTileType* tile_type,
                       std::shared_ptr<KVTStyleTableInternals> style_table, int32_t line_index,
                       int32_t tile_max_zoom);

  const std::shared_ptr<KVTLineLabel> line_label;
  const int32_t tile_zoom;
  const int32_t line_index;
};

// A point of interest, with the four passes its label pieces draw in.
class POILabelableFeature final : public LabelableFeature {
 public:
  using PassIDs = std::array<uint64_t, 4>;
  // Set by the candidate classifier; 0 is unclassified.
  enum CandidateClassification : int32_t {
    kUnclassified = 0,
    kBaseTile = 1,
    kIncident = 2,
    kPersonalPlace = 3,
    kSearchResult = 4,
    kPromoted = 5,
    kMajorEvent = 6,
    kPlacemark = 7,
    kLandmark = 8,
    kRecentlyViewed = 9,
    kNoSourceTile = 10,
  };
  static constexpr uint32_t KVTLabelableFeatureInvalidMultiRepresentationID = 0;

  // `properties` null: fresh ones. Either way the point's required flags overwrite theirs.
  POILabelableFeature(std::shared_ptr<KVTPointOfInterest> poi,
                      std::shared_ptr<LabelSource> label_source, IndoorLevelIDs indoor_level_ids,
                      const KVTTileType* tile_type,
                      std::shared_ptr<KVTStyleTableInternals> style_table, PassIDs pass_ids,
                      std::unique_ptr<LabelProperties> properties, int32_t tile_max_zoom,
                      uint64_t hysteresis_id);
  // The representation `poi` split from or merged into `other`: keeps other's origin, passes
  // (the second replaced by `second_pass`), properties and classification; a hysteresis id of 0
  // keeps other's.
  POILabelableFeature(std::shared_ptr<KVTPointOfInterest> poi, const POILabelableFeature& other,
                      uint64_t second_pass, uint64_t hysteresis_id);
  // The same, shared; without `second_pass` the second pass is `other`'s too.
  static std::shared_ptr<POILabelableFeature>
  MakeDerived(std::shared_ptr<KVTPointOfInterest> poi, const POILabelableFeature& other,
              uint64_t hysteresis_id, std::optional<uint64_t> second_pass = std::nullopt);

  bool UpdateLabelProperties(const std::function<bool(LabelProperties*)>& edit) override;
  int32_t ValidateForPlacement(bool check_exclusions) const override;
  bool is_placeholder() const override;
  uint64_t placeholder_id() const override;
  uint64_t fprint() const override;
  const std::set<int32_t>* style_transform_tags() const override;
  bool has_secondary_group() const override;
  bool hide_when_tilted() const override;
  KVTx_LQVCLabelRenderOp* GetLabelRenderOp() const override;
  // Takes the point's accessibility metadata (from its extensions).
  void InitAccessibilityMetadata(const KVTPointOfInterest& point);

  // "f<fprint>,<classification>,<0|1 required>", or "m<multi-representation id>,..." when the
  // fingerprint is 0. Rebuilt only after something it depends on changed.
  const std::string& hysteresis_cache_primary_key() const;
  // "<hysteresis id>,<representation tag>".
  const std::string& hysteresis_cache_secondary_key() const;
  std::string hysteresis_primary_key() const override { return hysteresis_cache_primary_key(); }
  std::string hysteresis_secondary_key() const override { return hysteresis_cache_secondary_key(); }
  bool is_point_feature() const override { return true; }
  bool is_ad() const override;
  int32_t preference_value() const override;
  void set_multi_representation_id(uint32_t id) {
    multi_representation_id_ = id;
    primary_key_dirty_ = true;
  }
  void set_classification(CandidateClassification c) {
    classification_ = c;
    primary_key_dirty_ = true;
  }
  uint32_t multi_representation_id() const override { return multi_representation_id_; }
  CandidateClassification classification() const { return classification_; }
  uint64_t hysteresis_id() const { return hysteresis_info_.hysteresis_id; }

  // The model object, as the point it is.
  const std::shared_ptr<KVTPointOfInterest>& point_of_interest() const {
    return point_of_interest_;
  }
  const PassIDs pass_ids;

 private:
  const std::shared_ptr<KVTPointOfInterest> point_of_interest_;
  uint32_t multi_representation_id_ = KVTLabelableFeatureInvalidMultiRepresentationID;
  CandidateClassification classification_ = kUnclassified;
  // The keys are cached on the labeling thread, the only one that reads them.
  mutable HysteresisTrackingInfo hysteresis_info_;
  mutable bool primary_key_dirty_ = true;
  mutable bool secondary_key_dirty_ = true;
};

// True when `a` is labelled before `b`: required first, then unclobbering and non-optional
// secondaries among the required, higher rank, promoted, higher z-order, higher sort code,
// higher preference (two points), and finally the higher address, so the order is total.
bool CompareByLabelingOrder(const LabelableFeature& a, const LabelableFeature& b);

}  // namespace kvtcore::vector
