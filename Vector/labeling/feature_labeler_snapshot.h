#pragma once

// kvtcore::vector::FeatureLabelerSnapshot: what the vector-side feature labeler settled on in
// one pass, as a snapshot of labels: the features it considered in order, each one's labeling
// result (1 placed, 5 overlapped; the rest do not show the label) with the box its label took,
// the render labels it placed and those of them that changed in the pass. It places no label
// messages, callouts or placeholders, so those members are empty; its readers (the viewport
// log among them) read it through LabelSnapshotInternals like any other snapshot.
//
// Thread safety: complete once constructed and never changed, so any thread holding a
// reference may read it.

#include "Vector/labeling/placed_label_snapshot.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class FeatureLabelerSnapshot final : public LabelSnapshotInternals {
 public:
  FeatureLabelerSnapshot(Features features, FeatureLabelingResults results, RenderLabels labels,
                         RenderLabels new_or_updated_labels, int32_t point_label_scaling_behavior);
  ~FeatureLabelerSnapshot() override;

  const Features& features() const override { return features_; }
  const FeatureLabelingResults& feature_labeling_results() const override { return results_; }
  const RenderLabels& labels() const override { return labels_; }
  const RenderLabels& new_or_updated_labels() const override { return new_or_updated_labels_; }
  const std::vector<PlaceholderUpdate>& placeholder_updates() const override {
    return placeholder_updates_;
  }
  PlacedLabelView placed_labels() const override { return PlacedLabelView(no_messages_); }
  PlacedLabelView non_placed_labels() const override { return PlacedLabelView(no_messages_); }
  const InfoSet& infoForVisibleLabels() const override { return no_infos_; }
  const InfoSet& infoForNewOrUpdatedLabels() const override { return no_infos_; }
  int32_t pointLabelScalingBehavior() const override { return point_label_scaling_behavior_; }
  const std::vector<std::shared_ptr<RenderLabel>>& callouts() const override {
    return no_callouts_;
  }

 private:
  const Features features_;
  const FeatureLabelingResults results_;
  const RenderLabels labels_;
  const RenderLabels new_or_updated_labels_;
  const int32_t point_label_scaling_behavior_;
  const std::vector<PlaceholderUpdate> placeholder_updates_;
  const PlacedLabelSet no_messages_;
  const InfoSet no_infos_;
  const std::vector<std::shared_ptr<RenderLabel>> no_callouts_;
};

}  // namespace kvtcore::vector
