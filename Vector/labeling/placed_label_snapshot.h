#pragma once

// kvtcore::vector::PlacedLabelSnapshot: what the map showed as labels at one moment when
// labeling had settled: every placed label (its message, and an info with its screen geometry
// and metadata), the labels added or changed since the previous snapshot, the labels the engine
// reported without placing them, the callouts on screen, the point-label scaling, and the
// placeholder transitions since the previous snapshot. Built by the labeling behaviour on the
// rendering thread from the placed-label renderer's maps, immutable afterwards, so any thread
// holding a reference may read it. The previous snapshot is read only while this one is built.
//
// Placeholder updates: each placeholder id occurs at most once per snapshot, kind 0 when its
// label was added or updated in this pass, 2 when it is still shown unchanged, 1 when it was
// reported by the previous snapshot and is gone now; a placeholder reported gone is not
// reported again.
//
// PlacedLabelHash and PlacedLabelEqual make a set of placed labels keyed by the label id alone.

#include "Vector/labels/placed_label_renderer.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "platform/foundation/error.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kvtcore::vector {

class PlacedLabel;

// The label's metadata as a platform message read with every client-vector extension; `error`
// is set when the bytes do not read.
ZRCRef<KVTx_LQVCMapsMetadataContainer>
ParsePlacedLabelMetadata(const vuvizar::labeler::PlacedLabel& label,
                         std::optional<platform::foundation::Error>* error);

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
  struct PlaceholderUpdate {
    enum Kind : int32_t { kAddedOrUpdated = 0, kGone = 1, kUnchanged = 2 };
    uint64_t placeholder_id = 0;
    Kind kind = kAddedOrUpdated;
  };
  using PlacedLabelMap =
      KVTx_corex::flat_hash_map<uint64_t, std::shared_ptr<const vuvizar::labeler::PlacedLabel>>;

  // `previous` may be null. `placed_labels` and `callouts` are the renderer's, read here only.
  PlacedLabelSnapshot(const std::shared_ptr<const PlacedLabelSnapshot>& previous,
                      KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids,
                      PlacedLabelSet non_placed_labels,
                      const PlacedLabelRenderer::LabelMap& placed_labels,
                      const std::vector<std::shared_ptr<RenderLabel>>& callouts,
                      int32_t point_label_scaling_behavior);
  ~PlacedLabelSnapshot() override;

  // The info of one render-side placed label, with a metadata message of its own.
  static LabelSnapshotInfo InfoForPlacedLabel(const PlacedLabel& label);

  const PlacedLabelMap& placed_labels() const { return placed_labels_; }
  const KVTx_corex::flat_hash_set<uint64_t>& new_or_updated_label_ids() const {
    return new_or_updated_label_ids_;
  }
  const PlacedLabelSet& non_placed_labels() const { return non_placed_labels_; }
  // Finds a non-placed label by its id alone.
  bool IsNonPlacedLabel(uint64_t id) const;
  const std::vector<PlaceholderUpdate>& placeholder_updates() const { return placeholder_updates_; }
  const std::vector<std::shared_ptr<RenderLabel>>& callouts() const override { return callouts_; }
  int32_t point_label_scaling_behavior() const { return point_label_scaling_behavior_; }

  const InfoSet& infoForVisibleLabels() const override { return visible_infos_; }
  const InfoSet& infoForNewOrUpdatedLabels() const override { return changed_infos_; }
  int32_t pointLabelScalingBehavior() const override { return point_label_scaling_behavior_; }

 private:
  PlacedLabelMap placed_labels_;
  const std::vector<std::shared_ptr<RenderLabel>> callouts_;
  const KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids_;
  const PlacedLabelSet non_placed_labels_;
  InfoSet visible_infos_;
  InfoSet changed_infos_;
  const int32_t point_label_scaling_behavior_;
  std::vector<PlaceholderUpdate> placeholder_updates_;
};

}  // namespace kvtcore::vector
