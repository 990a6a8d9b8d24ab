#pragma once

// kvtcore::vector::RankMergingFeatureIterator: the candidate features of one labeling job. The
// rendering thread collects them and drops those far from the viewport; the iterator then
// moves once to the labeling thread, which applies the features' pending label properties,
// orders them by labeling order, culls what cannot show and walks them, restarting for each
// placement sub-pass.
//
// Phases: collecting (rendering thread) -> MoveToLabelingThread -> editing (labeling thread)
// -> walking (after the first Peek, Next or Initialize; until Reset). A call out of phase is
// reported with its text and refused where it would change the contents; a cull out of phase
// culls nothing. It never crashes.
//
// Thread safety: the phase flags order the hand-over; the iterator itself takes no locks.

#include "Vector/labeling/feature_labeler/candidate_outcome.h"
#include "corelib/container/flat_hash_set.h"

#include <memory>
#include <vector>

namespace kvtcore::vector {

class LabelableFeature;
class PlacementResultTracker;

class RankMergingFeatureIterator {
 public:
  using Feature = std::shared_ptr<LabelableFeature>;

  struct LabelingOrderLess {
    bool operator()(const Feature& a, const Feature& b) const;
  };

  RankMergingFeatureIterator() = default;
  // The walking position points into the set.
  RankMergingFeatureIterator(const RankMergingFeatureIterator&) = delete;
  RankMergingFeatureIterator& operator=(const RankMergingFeatureIterator&) = delete;

  void AddFeaturesOnRenderingThread(const std::vector<Feature>& features);
  void AddFeaturesOnRenderingThread(const KVTx_corex::flat_hash_set<Feature>& features);
  // Drops and records (outcome 2) the pending features far from `viewport_box`.
  void PerformInitialFeatureCulling(const model::Rectangle2D& viewport_box,
                                    const CandidateCullParams& params, float zoom,
                                    float margin_factor, PlacementResultTracker* tracker);
  void MoveToLabelingThread();

  void AddFeaturesOnLabelingThread(const std::vector<Feature>& features);
  void AddFeaturesOnLabelingThread(const KVTx_corex::flat_hash_set<Feature>& features);
  void PerformFinalFeatureCulling(const model::Rectangle2D& viewport_box,
                                  const CandidateCullParams& params, float zoom,
                                  float margin_factor, PlacementResultTracker* tracker);
  void UpdateFeature(const Feature& old_feature, const Feature& new_feature);
  void RemoveFeature(const Feature& feature);

  bool HasNext() const;
  // Only while HasNext(); a walk past the end answers null. The reference stays good until the
  // walk ends (contents do not change while walking).
  const Feature& Peek();
  const Feature& Next();
  void Initialize();
  // The next Peek starts again from the first feature.
  void Reset();

  size_t size() const { return ordered_.size(); }
  bool on_labeling_thread() const { return on_labeling_thread_; }

 private:
  template <typename Features>
  void AddOnRenderingThread(const Features& features);
  // With `take` the features are moved out of `features` (the pending list) rather than copied.
  template <typename Features>
  void AddOnLabelingThread(const Features& features, bool take = false);
  bool AssertOnRenderingThread() const;
  bool AssertOnLabelerThread() const;

  void RemoveOrdered(const Feature& feature);
  // Where `f` is or would go in `ordered_`.
  std::vector<Feature>::iterator LowerBound(const Feature& f);

  std::vector<Feature> pending_;
  // Sorted by labeling order, each feature once. A sorted vector rather than a tree: every pass
  // fills it whole and walks it in order, and edits between the two are rare.
  std::vector<Feature> ordered_;
  size_t position_ = 0;
  bool started_ = false;
  bool on_labeling_thread_ = false;
};

}  // namespace kvtcore::vector
