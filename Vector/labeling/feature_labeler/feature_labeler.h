#pragma once

// kvtcore::vector::Labeler: a self-contained labeling engine over labelable features and their
// labels, of whatever kind (LabelPlacementCandidate). Each pass takes a job (the candidate
// features, the camera, the viewport and how to prepare a feature's label), culls what cannot show,
// and places labels one feature at a time in sub-passes (required features first, then the others,
// with hysteresis carrying over what was shown before), testing each label against those already
// placed through a BSP tree of their rectangles. Placed labels and the placement history are kept
// from pass to pass, so labels do not flicker while the camera moves.
//
// Every reason for not showing a feature is its labeling result (GetLabelingResultForFeature):
// 1 placed; 2 outside the viewport; 3, 4, 12, 15 culled; 5 overlapping; 7 lost its duplicate
// group, 8 replaced by a merged feature, 9 replaced by its annotated feature, 11 a tile point
// without a minimum zoom; 10 outranked by
// another representation; 14 not tried while the camera stood still; 16 no first arrangement;
// 17 no label and none may be made; 18 not tried; 1000 no label could be prepared.
//
// Thread safety: everything runs on the labeling thread, apart from filling the job's iterator
// (see RankMergingFeatureIterator).

#include "Vector/labeling/feature_labeler/accumulating_labeler_timing.h"
#include "Vector/labeling/feature_labeler/bsp_tree.h"
#include "Vector/labeling/feature_labeler/candidate_outcome.h"
#include "Vector/labeling/feature_labeler/label_annotation_applier.h"
#include "Vector/labeling/feature_labeler/label_resolver.h"
#include "Vector/labeling/feature_labeler/placement_instructions.h"
#include "Vector/labeling/feature_labeler/placement_result_tracker.h"
#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"
#include "Vector/labeling/labeler_timing.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "model/geometry/rectangle2f.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kvtcore::vector {

class LabelCamera;
class LabelableFeature;
class LabelPlacementCandidate;

// Prepared labels kept for one pass without use: a pass's lookups carry entries over from the
// previous pass; a negative limit means no limit.
template <typename K, typename V>
class SinglePassCache {
 public:
  explicit SinglePassCache(int64_t limit) : limit_(limit) {}
  bool HasKey(const K& key) const { return current_.contains(key) || previous_.contains(key); }
  V GetValue(const K& key) {
    if (auto it = current_.find(key); it != current_.end()) return it->second;
    auto it = previous_.find(key);
    if (it == previous_.end()) return V();
    if (limit_ < 0 || static_cast<int64_t>(current_.size()) < limit_) {
      return current_.try_emplace(key, std::move(it->second)).first->second;
    }
    return it->second;
  }
  bool SetValue(const K& key, const V& value) {
    if (limit_ < 0 || static_cast<int64_t>(current_.size()) < limit_ || current_.contains(key)) {
      current_[key] = value;
      return true;
    }
    if (auto it = previous_.find(key); it != previous_.end()) it->second = value;
    return false;
  }
  // Keeps the entry for the next pass without reading it.
  void Touch(const K& key) {
    if (current_.contains(key)) return;
    auto it = previous_.find(key);
    if (it == previous_.end()) return;
    if (limit_ < 0 || static_cast<int64_t>(current_.size()) < limit_) {
      current_.try_emplace(key, std::move(it->second));
    }
  }
  void Erase(const K& key) {
    current_.erase(key);
    previous_.erase(key);
  }
  void NextPass() {
    previous_ = std::move(current_);
    current_.clear();
    current_.reserve(previous_.size());
  }
  void Clear() {
    previous_.clear();
    current_.clear();
  }

 private:
  // An entry copied into the current map is moved out of the previous one: nothing reads the
  // previous map's entry for a key the current map holds, and a busy view's pass carries
  // thousands of entries over.
  KVTx_corex::flat_hash_map<K, V> previous_;
  KVTx_corex::flat_hash_map<K, V> current_;
  int64_t limit_;
};

struct LabelingJob {
  using Label = std::shared_ptr<LabelPlacementCandidate>;
  // Builds the feature's label into `label` when it has none, or refreshes it; `changed` says
  // whether its content changed.
  using Prepare =
      std::function<void(const LabelableFeature& feature, const model::Alignment* preferred,
                         Label* label, bool* changed)>;

  std::shared_ptr<RankMergingFeatureIterator> iterator;
  const LabelCamera* camera = nullptr;
  // The viewport in screen pixels and its box in world units (for the culls).
  model::Rectangle2f viewport;
  model::Rectangle2D world_viewport_box;
  float margin_factor = 1;
  CandidateCullParams cull_params;
  // Camera changes since the previous pass (CameraChange bits).
  uint64_t camera_changes = 0;
  bool labels_may_be_created = true;
  // Phones get coarser tree cells: their screens are smaller.
  bool phone = true;
  Prepare prepare;
  // 0 when the feature may be placed, else its result.
  std::function<int32_t(const LabelableFeature&)> validate;
  // Render-op annotations, and whether they are switched off, under the active experiments.
  std::vector<LabelAnnotationApplier::Annotation> annotations;
  bool annotations_off = false;
  KVTExperimentIDSet experiment_ids;
};

class Labeler {
 public:
  using Feature = std::shared_ptr<LabelableFeature>;
  using Label = std::shared_ptr<LabelPlacementCandidate>;

  static constexpr uint64_t kMultiRepresentationOff = 0x10;
  static constexpr uint64_t kHysteresisOff = 0x20;

  explicit Labeler(uint64_t options, std::shared_ptr<KVTCounterfactualLogging> logger = nullptr);
  virtual ~Labeler();

  LabelerTiming RunLabelingPass(const LabelingJob& job);

  KVTx_corex::flat_hash_set<Label> GetLabels() const { return labels_; }
  Label GetLabelForFeature(const LabelableFeature* feature) const;
  // The result of the feature that stands for it (its annotated replacement, if any).
  FeatureLabelingResult GetLabelingResultForFeature(const Feature& feature) const {
    return result_tracker_.GetCurrResultForExactCandidate(
        annotation_applier_.FeatureToReplaceFeature(feature));
  }
  const KVTx_corex::flat_hash_set<Label>& changed_labels() const { return changed_labels_; }
  void ClearLabels();
  void ClearLabelCache() { label_cache_.Clear(); }
  void set_force_full_coverage(bool force) { force_full_coverage_ = force; }
  // Whether any region of the label meets a placed label that blocks it (see
  // AreGroupBoundsOverlappingOtherLabels). Valid after a pass, against that pass's labels.
  bool IsLabelOverlappingOtherLabels(const Label& label);

 private:
  void SetupLabelingPass(const LabelingJob& job);
  // Duplicates and representations: rejected features leave the iterator with their
  // results (7, 8, 11), merged and split ones join it.
  void ResolveCandidates();
  // Annotated features take the place of theirs, which get result 9.
  void ApplyAnnotations();
  void ProcessLabelingCandidates();
  void ProcessLabelingCandidate(const Feature& feature, HysteresisCoverageMode coverage);
  FeatureLabelingResult TryToPlaceLabel(const Feature& feature, Label label,
                                        const CandidatePlacementCriteria& criteria);
  FeatureLabelingResult TryToAddLabel(const Feature& feature, const Label& label,
                                      CandidatePlacementMode mode, bool changed);
  FeatureLabelingResult FindValidLabelArrangement(const Feature& feature, const Label& label,
                                                  CandidatePlacementMode mode);
  // Another placed label blocks `region` when one of its regions meets it; but a counterfactual
  // label never blocks a real one, and a required label that must not push others away blocks
  // only with its visible secondary group.
  bool AreGroupBoundsOverlappingOtherLabels(const Label& label, const model::Region2f& region);
  void AddLabel(const Label& label, const Feature& feature);
  void RemoveLabel(const Label& label);
  void AddLabelToBSPTree(const Label& label);
  void RemoveLabelFromBSPTree(const Label& label);
  bool RejectedByRepresentation(const Feature& feature) const;
  void FinishLabelingPass();

  KVTx_corex::flat_hash_set<Label> labels_;
  KVTx_corex::flat_hash_map<const LabelableFeature*, Label> label_for_feature_;
  KVTx_corex::flat_hash_map<const LabelPlacementCandidate*, Feature> feature_for_label_;
  KVTx_corex::flat_hash_set<Label> previous_labels_;
  SinglePassCache<Feature, Label> label_cache_{-1};
  KVTx_corex::flat_hash_set<Label> changed_labels_;
  KVTx_corex::flat_hash_map<uint64_t, Label> labels_by_fprint_;
  KVTx_corex::flat_hash_map<uint64_t, Label> previous_labels_by_fprint_;
  const LabelingJob* job_ = nullptr;
  bool has_params_ = false;
  uint32_t pass_number_ = 0;
  std::unique_ptr<utils::BSPTree<const LabelableFeature*>> bsp_tree_;
  // The box each label was stored under, so that it leaves the tree even after it changed.
  KVTx_corex::flat_hash_map<const LabelPlacementCandidate*, model::Rectangle2f> bsp_boxes_;
  std::shared_ptr<RankMergingFeatureIterator> feature_iterator_;
  LabelAnnotationApplier annotation_applier_;
  LabelResolver resolver_;
  KVTx_corex::flat_hash_map<uint32_t, Label> placed_representations_;
  bool hysteresis_enabled_;
  uint64_t camera_changes_ = 0;
  bool force_full_coverage_ = false;
  PlacementResultTracker result_tracker_;
  LabelingSubPass sub_pass_ = LabelingSubPass::kRequiredPrimary;
  KVTx_corex::flat_hash_map<Label, const model::Alignment*> previous_secondary_alignments_;
  PlacementInstructionProvider instruction_provider_;
  LabelerTiming timing_;
};

}  // namespace kvtcore::vector
