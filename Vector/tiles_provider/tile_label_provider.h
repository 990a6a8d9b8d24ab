#pragma once

// kvtcore::vector::TileLabelProvider: the label source of all tile overlays of one map view, as
// the tiles provider and its updater behaviour feed it: which label sources count (the base
// ones, and those allowed this frame), which visible tiles offer label candidates, the start-up
// milestone tags, and whether more candidates are still expected. The labeling behaviour polls
// it as one of its label providers; every change advances its state. Tiles make no candidate
// batches yet, so it hands over none.
//
// Threads: rendering thread; only the state token is read elsewhere.

#include "Vector/base/label_provider.h"
#include "Vector/tiles_provider/label_source.h"
#include "renderer/vector/mutable_state.h"

#include <memory>
#include <unordered_set>
#include <vector>

class KVTRenderTile;

namespace kvtcore::vector {

class TileLabelProvider final : public LabelProvider {
 public:
  TileLabelProvider() = default;

  void SetBaseLabelSources(LabelSourceSet&& sources) {
    base_sources_ = std::move(sources);
    state_->mutate_state();
  }
  void SetAllowlistedLabelSources(LabelSourceSet&& sources) {
    allowlisted_sources_ = std::move(sources);
    state_->mutate_state();
  }
  // Adding a held tile again changes nothing.
  void AddTile(const std::shared_ptr<KVTRenderTile>& tile) {
    tiles_.insert(tile);
    state_->mutate_state();
  }
  void RemoveTile(const std::shared_ptr<KVTRenderTile>& tile) {
    tiles_.erase(tile);
    state_->mutate_state();
  }
  void AddTag(int tag) override {
    tags_.push_back(tag);
    state_->mutate_state();
  }
  bool is_expecting_additional_labeling_candidates() const override {
    return expecting_candidates_;
  }
  void set_expecting_additional_labeling_candidates(bool expecting) {
    expecting_candidates_ = expecting;
  }

  KVTx_base::reffed_ptr<MutableState> LabelProviderState() const override { return state_; }
  // Never advanced: tile changes are never major on their own.
  KVTx_base::reffed_ptr<MutableState> MajorLabelProviderState() const override {
    return major_state_;
  }
  std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() override { return {}; }
  std::vector<uint64_t> LabelCandidateBatchIDsToRemove() override { return {}; }
  // The tags added since the last call.
  KVTx_corex::flat_hash_set<int> GetTags() override {
    KVTx_corex::flat_hash_set<int> tags(tags_.begin() + tags_taken_, tags_.end());
    tags_taken_ = tags_.size();
    return tags;
  }

  const LabelSourceSet& base_label_sources() const { return base_sources_; }
  const LabelSourceSet& allowlisted_label_sources() const { return allowlisted_sources_; }
  const std::unordered_set<std::shared_ptr<KVTRenderTile>>& tiles() const { return tiles_; }
  const std::vector<int>& tags() const { return tags_; }

 private:
  LabelSourceSet base_sources_;
  LabelSourceSet allowlisted_sources_;
  std::unordered_set<std::shared_ptr<KVTRenderTile>> tiles_;
  std::vector<int> tags_;
  size_t tags_taken_ = 0;
  bool expecting_candidates_ = false;
  const KVTx_base::reffed_ptr<MutableState> state_{new MutableState(), KVTx_base::kAdoptReference};
  const KVTx_base::reffed_ptr<MutableState> major_state_{new MutableState(),
                                                         KVTx_base::kAdoptReference};
};

}  // namespace kvtcore::vector
