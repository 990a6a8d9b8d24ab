#pragma once

// vuvizar::labeler::StyleTracker: the label engine's store of style resources. Styles and label
// ranking change with the map style epoch; on request the host supplies an epoch's resources
// (rank parameters, named-style mappings, style transforms, annotation attributes, transition
// animations) and its style tables, each as a serialised blob. The tracker builds requests for
// what is missing, parses and keeps what arrives, resolves single styles and animations from
// the style tables on first use (failures included) and caches them, and drops everything of
// an epoch once it is neither the current epoch, nor the backup epoch (options
// `keep_backup_epoch`), nor carried by an added candidate. It owns the three measurement caches and
// forwards to them.
//
// States: epoch resources absent -> waiting (requested) -> received (answered while wanted),
// or absent again (answered for an unwanted epoch, or without resources). A style table of
// (epoch, index) absent -> waiting -> present, or no data (empty answer; not requested again
// by the tracker itself). Answers for requests no longer pending are ignored; nothing here
// reports an error.
//
// Pointers to resolved styles and animations stay valid until their epoch is cleaned up;
// references to the stored vectors and maps only until the next call that adds or removes
// epoch entries. Labeling thread only; no lock.

#include "corelib/container/flat_hash_map.h"
#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/epoch_resources.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "util/zvk/any_span.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vuvizar::style {
class LazyStyleTable;
}  // namespace vuvizar::style

namespace vuvizar::labeler {

struct StyleTransform {
  int32_t transform = 0;
  KVTx_corex::flat_hash_map<int32_t, int32_t> style_map;
};

// A style resolved from a style table; status 1 when the table could not give it.
struct ResolvedStyle {
  int32_t status = 0;
  std::unique_ptr<dive_raved_client::MultiZoomStyle> style;
};

struct ResolvedAnimation {
  int32_t status = 0;
  std::unique_ptr<dive_raved_client::Animation> animation;
};

class StyleTracker {
 public:
  struct StyleTableKey {
    EpochResourcesIdentifier epoch;
    int32_t index = 0;
    friend bool operator==(const StyleTableKey&, const StyleTableKey&) = default;
    template <typename H>
    friend H CorexHashValue(H state, const StyleTableKey& k) {
      return H::combine(std::move(state), k.epoch, k.index);
    }
  };

  // The animation class a label had and the one it has now.
  struct AnimationClassPair {
    int32_t from = 0;
    int32_t to = 0;
    friend bool operator==(const AnimationClassPair&, const AnimationClassPair&) = default;
    template <typename H>
    friend H CorexHashValue(H state, const AnimationClassPair& p) {
      return H::combine(std::move(state), p.from, p.to);
    }
  };
  using TransitionAnimationMap =
      KVTx_corex::flat_hash_map<AnimationClassPair, const dive_raved_client::TransitionAnimation*>;

  struct ResolvedEpochData {
    KVTx_corex::flat_hash_map<int32_t, int32_t> named_styles;
    // Filled once per epoch answer; the map below points into it.
    std::vector<dive_raved_client::TransitionAnimation> transition_animations;
    TransitionAnimationMap transition_animation_map;
  };
  enum State : int32_t { kReceived = 0, kNoData = 1, kWaiting = 2 };
  struct ResolvedEpochDataValue {
    std::unique_ptr<ResolvedEpochData> data;
    int32_t state = kReceived;
  };
  struct LazyStyleTableValue {
    std::unique_ptr<style::LazyStyleTable> table;
    int32_t state = kReceived;
  };

  // GetResolvedNamedStyle: the epoch has no data yet, or its named styles lack the number, or
  // the mapped style.
  struct NoEpochData {};
  struct NamedStyleNotMapped {};
  using ResolvedNamedStyle = std::variant<NoEpochData, NamedStyleNotMapped, StyleId>;

  // `options` must outlive the tracker; fields 3, 8 and 37 are read.
  StyleTracker(const LabelerOptions* options, bool unused);
  StyleTracker(const StyleTracker&) = delete;
  StyleTracker& operator=(const StyleTracker&) = delete;
  virtual ~StyleTracker();

  // Epoch resources. Applied from the last entry of the response to the first.
  virtual void CollectReportedEpochResources(const EpochResourcesResponse& response);
  // Marks the epoch waiting, dropping any data it had.
  virtual EpochResourcesRequest NextEpochResourcesRequest(const EpochResourcesIdentifier& id);
  virtual bool HasEpochResource(const EpochResourcesIdentifier& id) const;
  virtual bool IsWaitingForEpochResource(const EpochResourcesIdentifier& id) const;

  // Resolved on first use from the (epoch, index) style table, then cached (the cache is not
  // part of the tracker's observable state, hence const); null without a table.
  virtual const ResolvedStyle* GetResolvedStyle(int32_t index, const EpochResourcesIdentifier& id,
                                                int64_t style_id) const;
  virtual const ResolvedAnimation* GetResolvedAnimation(int32_t index,
                                                        const EpochResourcesIdentifier& id,
                                                        int32_t animation_index) const;
  virtual zvk::AnySpan<const dive_raved_client::MultiZoomStyle>
  GetInlineMultiZoomStylesForBundle(const BundleOrCalloutId& key) const;

  virtual void RecordAddedCandidate(const BundleOrCalloutId& key,
                                    const std::optional<EpochResourcesIdentifier>& id,
                                    zvk::AnySpan<const dive_raved_client::MultiZoomStyle> styles);
  virtual void RecordRemovedCandidate(const BundleOrCalloutId& key,
                                      const std::optional<EpochResourcesIdentifier>& id);
  virtual ResolvedNamedStyle GetResolvedNamedStyle(const EpochResourcesIdentifier& id,
                                                   int32_t named_style) const;
  virtual void UpdateEpoch(const EpochResourcesIdentifier& id);
  virtual void UpdateBackupEpoch(const EpochResourcesIdentifier& id);
  virtual EpochResourcesIdentifier GetCurrentEpoch() const { return current_epoch_; }
  const LabelerOptions* options() const { return options_; }
  virtual const std::vector<int32_t>& GetRankByZoom(const EpochResourcesIdentifier& id) const;
  virtual const KVTx_corex::flat_hash_map<int32_t, int32_t>&
  GetBoostAmountMap(const EpochResourcesIdentifier& id) const;
  virtual const std::vector<StyleTransform>&
  GetStyleTransforms(const EpochResourcesIdentifier& id) const;
  virtual const std::vector<dive_raved_client::AnnotationAttribute>&
  GetStyleAnnotationAttributes(const EpochResourcesIdentifier& id, StyleId style) const;

  // Measurements: a request only for a key new to its cache (or, for drape points, when
  // forced).
  virtual std::optional<MeasureTextRequest> CollectText(const BundleOrCalloutId& key,
                                                        const TextMeasurementKey& text);
  virtual std::optional<MeasureIconLayerRequest> CollectIcon(const BundleOrCalloutId& key,
                                                             const IconMeasurementKey& icon);
  virtual std::optional<MeasureIconLayerRequest>
  CollectIconWithBytes(const BundleOrCalloutId& key, const IconMeasurementKey& icon,
                       KVTx_corex::Cord bytes);
  virtual void InsertTextMeasurement(MeasureTextResponse response);
  virtual void InsertIconMeasurement(MeasureIconLayerResponse response);
  virtual void InsertDrapePoint(DrapePointResponse response);
  virtual IconMeasurementCache& IconCache() { return icon_cache_; }
  virtual TextMeasurementCache& TextCache() { return text_cache_; }
  // Lookups for layout, which only reads measurements.
  const IconMeasurementCache& IconCache() const { return icon_cache_; }
  const TextMeasurementCache& TextCache() const { return text_cache_; }
  virtual DrapePointCache& DrapeCache() { return drape_cache_; }
  const DrapePointCache& DrapeCache() const { return drape_cache_; }
  // Icon, text and drape-point caches, in this order.
  virtual void EvictUnusedMeasurements();
  virtual void ClearTextMeasurements();

  virtual StyleTableRequest NextStyleTableRequest(const EpochResourcesIdentifier& id,
                                                  int32_t index);
  virtual std::optional<DrapePointRequest>
  NextDrapePointRequest(LabelCandidateBundleId bundle, const DrapePointKey& key, bool force);
  virtual void CollectReportedStyleTable(uint64_t request_id, const std::string& bytes);
  virtual bool HasStyleTable(const EpochResourcesIdentifier& id, int32_t index) const;
  virtual std::optional<uint64_t>
  GetPendingRequestIdForStyleTable(const EpochResourcesIdentifier& id, int32_t index) const;
  virtual bool IsWaitingForStyleTable(const EpochResourcesIdentifier& id, int32_t index) const;

  // Moves on whenever a style lookup or the set of measured texts may answer differently from
  // before: resources or tables arriving, being asked for again or dropped, the epoch changing,
  // text measurements cleared. Measurements arriving do not move it. Lets a caller keep what it
  // derived from styles while the number stays the same.
  uint64_t style_generation() const { return style_generation_; }

  // The current epoch's transition animations by class pair; null when it has none.
  const TransitionAnimationMap* GetTransitionAnimationMap() const;
  bool HasPendingStyleTableRequestsForTesting() const { return !pending_style_tables_.empty(); }

 private:
  bool ShouldKeepResources(const EpochResourcesIdentifier& id) const;
  void CleanUpEpoch(const EpochResourcesIdentifier& id);
  void ParseLabelRankParametersData(const EpochResourcesIdentifier& id,
                                    const EpochResources& entry);
  void ParseCommonStyleData(const EpochResourcesIdentifier& id, const EpochResources& entry,
                            ResolvedEpochData& data);
  bool KeepsBackupEpoch() const;

  const LabelerOptions* options_;
  KVTx_corex::flat_hash_map<EpochResourcesIdentifier, ResolvedEpochDataValue> resolved_epoch_data_;
  KVTx_corex::flat_hash_map<EpochResourcesIdentifier, std::vector<int32_t>> rank_by_zoom_;
  KVTx_corex::flat_hash_map<EpochResourcesIdentifier, std::vector<StyleTransform>>
      style_transforms_;
  KVTx_corex::flat_hash_map<EpochResourcesIdentifier, KVTx_corex::flat_hash_map<int32_t, int32_t>>
      boost_amounts_;
  KVTx_corex::flat_hash_map<
      EpochResourcesIdentifier,
      KVTx_corex::flat_hash_map<int32_t, std::vector<dive_raved_client::AnnotationAttribute>>>
      annotation_attributes_;
  KVTx_corex::flat_hash_map<EpochResourcesIdentifier, uint32_t> epoch_use_counts_;
  EpochResourcesIdentifier current_epoch_;
  EpochResourcesIdentifier backup_epoch_;
  KVTx_corex::flat_hash_map<StyleTableKey, LazyStyleTableValue> style_tables_;
  mutable KVTx_corex::flat_hash_map<
      StyleTableKey, KVTx_corex::flat_hash_map<int64_t, std::unique_ptr<ResolvedStyle>>>
      resolved_styles_;
  mutable KVTx_corex::flat_hash_map<
      StyleTableKey, KVTx_corex::flat_hash_map<int32_t, std::unique_ptr<ResolvedAnimation>>>
      resolved_animations_;
  KVTx_corex::flat_hash_map<uint64_t, StyleTableKey> pending_style_tables_;
  uint64_t next_style_table_request_id_ = 0;
  uint64_t style_generation_ = 0;
  IconMeasurementCache icon_cache_;
  TextMeasurementCache text_cache_;
  DrapePointCache drape_cache_;
  // Returned for epochs without entries, so lookups need not allocate.
  const std::vector<int32_t> empty_ranks_;
  const std::vector<StyleTransform> empty_transforms_;
  const std::vector<dive_raved_client::AnnotationAttribute> empty_attributes_;
  const KVTx_corex::flat_hash_map<int32_t, int32_t> empty_boosts_;
  KVTx_corex::flat_hash_map<BundleOrCalloutId,
                            zvk::AnySpan<const dive_raved_client::MultiZoomStyle>>
      inline_styles_;
};

}  // namespace vuvizar::labeler
