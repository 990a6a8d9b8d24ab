#pragma once

// kvtcore::vector::PlacedLabelSnapshot: the placed labels at one moment when labeling had
// settled: the ids on screen, the ids added or changed since the previous snapshot, the labels
// the engine computed without drawing them, the callouts and the point-label scaling. Built by
// the labeling behaviour on the rendering thread, immutable afterwards, so any thread holding
// a reference may read it. As a LabelSnapshot it answers no label infos yet: those need each
// placed label's screen geometry, which only a drawing placed-label renderer knows.
//
// PlacedLabelHash and PlacedLabelEqual make a set of placed labels keyed by the label id alone.

#include "Vector/labels/placed_label_renderer.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "corelib/container/flat_hash_set.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

struct PlacedLabelHash {
  size_t operator()(const vuvizar::labeler::PlacedLabel& label) const { return label.id(); }
};
struct PlacedLabelEqual {
  bool operator()(const vuvizar::labeler::PlacedLabel& a,
                  const vuvizar::labeler::PlacedLabel& b) const {
    return a.id() == b.id();
  }
};
using PlacedLabelSet =
    KVTx_corex::flat_hash_set<vuvizar::labeler::PlacedLabel, PlacedLabelHash, PlacedLabelEqual>;

class PlacedLabelSnapshot final : public LabelSnapshot {
 public:
  PlacedLabelSnapshot(KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids,
                      PlacedLabelSet non_placed_labels,
                      const PlacedLabelRenderer::LabelMap& placed_labels,
                      std::vector<std::shared_ptr<RenderLabel>> callouts,
                      int32_t point_label_scaling_behavior);
  ~PlacedLabelSnapshot() override;

  const KVTx_corex::flat_hash_set<uint64_t>& placed_label_ids() const { return placed_label_ids_; }
  const KVTx_corex::flat_hash_set<uint64_t>& new_or_updated_label_ids() const {
    return new_or_updated_label_ids_;
  }
  const PlacedLabelSet& non_placed_labels() const { return non_placed_labels_; }
  const std::vector<std::shared_ptr<RenderLabel>>& callouts() const override { return callouts_; }
  int32_t point_label_scaling_behavior() const { return point_label_scaling_behavior_; }

  const InfoSet& infoForVisibleLabels() const override { return visible_infos_; }
  const InfoSet& infoForNewOrUpdatedLabels() const override { return changed_infos_; }
  int32_t pointLabelScalingBehavior() const override { return point_label_scaling_behavior_; }

 private:
  KVTx_corex::flat_hash_set<uint64_t> placed_label_ids_;
  const KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids_;
  const PlacedLabelSet non_placed_labels_;
  const std::vector<std::shared_ptr<RenderLabel>> callouts_;
  const int32_t point_label_scaling_behavior_;
  const InfoSet visible_infos_;
  const InfoSet changed_infos_;
};

}  // namespace kvtcore::vector
