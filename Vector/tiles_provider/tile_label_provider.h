#pragma once

// kvtcore::vector::TileLabelProvider: the label source of all tile overlays of one map view, as
// the tiles provider and its updater behaviour feed it: which label sources count (the base
// ones, and those allowed this frame), which visible tiles offer label candidates, the start-up
// milestone tags, and whether more candidates are still expected. The labeling bridge reads it
// on its own thread; until that bridge exists this class only keeps what it is told.
//
// Threads: written on the rendering thread; the reads below are for the same thread.

#include "Vector/tiles_provider/label_source.h"

#include <memory>
#include <unordered_set>
#include <vector>

class KVTRenderTile;

namespace kvtcore::vector {

class TileLabelProvider {
 public:
  TileLabelProvider() = default;

  void SetBaseLabelSources(LabelSourceSet&& sources) { base_sources_ = std::move(sources); }
  void SetAllowlistedLabelSources(LabelSourceSet&& sources) {
    allowlisted_sources_ = std::move(sources);
  }
  // Adding a held tile again changes nothing.
  void AddTile(const std::shared_ptr<KVTRenderTile>& tile) { tiles_.insert(tile); }
  void RemoveTile(const std::shared_ptr<KVTRenderTile>& tile) { tiles_.erase(tile); }
  void AddTag(int tag) { tags_.push_back(tag); }
  bool is_expecting_additional_labeling_candidates() const { return expecting_candidates_; }
  void set_expecting_additional_labeling_candidates(bool expecting) {
    expecting_candidates_ = expecting;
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
  bool expecting_candidates_ = false;
};

}  // namespace kvtcore::vector
