#pragma once

// kvtcore::vector::TileLabelProvider: the label provider of all tile overlays of one map view.
// The tiles provider's updater adds each visible tile that contributes labels and removes it
// when it leaves the renderer; the provider turns that set into candidate batches for the
// placement engine (one per tile with a candidates factory, made at the first add and handed
// over once), feature filters (the shallow-zoom filter and the allowlist filter, rebuilt
// lazily after any change), the regions where base-map labels are excluded, and the tiles'
// features and annotations. Every change advances LabelProviderState(); the major state never
// moves, since tile churn alone never calls for relabelling from scratch.
//
// A tile removed and added back before the removals are handed over keeps its batch: the
// engine still holds it, so no removal is reported and no second batch is made. A tile added
// and removed before the hand-over has its batch handed over and removed in the same update.
//
// Threads: rendering thread (the updater's commit and the labeling behaviour's frame update).
// Only the state token is read elsewhere; batch factories run later on the labeling thread.

#include "Vector/base/label_provider.h"
#include "tiles/label_source.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "platform_messages/zrc_object.h"
#include "renderer/vector/mutable_state.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class KVTRenderTile;
class KVTx_LQVCRenderOpAnnotation;

namespace kvtcore::model {
class Collidable2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class TileLabelProvider final : public LabelProvider {
 public:
  using TileSet = KVTx_corex::flat_hash_set<std::shared_ptr<KVTRenderTile>>;
  using ExcludedRegion =
      std::pair<std::shared_ptr<LabelSource>, std::shared_ptr<const model::Collidable2D>>;

  TileLabelProvider();
  ~TileLabelProvider() override;

  // Sources whose features show although they require allowlisting.
  void SetAllowlistedLabelSources(LabelSourceSet&& sources);
  // The base map's sources: labels of each are kept out of every tile's excluded region.
  void SetBaseLabelSources(LabelSourceSet&& sources);
  // A tile without a candidates factory, or with indoor filter option 2, joins the set (its
  // features, annotations and excluded region count) but gets no batch.
  void AddTile(const std::shared_ptr<KVTRenderTile>& tile);
  void RemoveTile(const std::shared_ptr<KVTRenderTile>& tile);
  void DidUpdateTiles() { state_->mutate_state(); }
  // Kept only while the timer-accuracy switch is on; ignored otherwise.
  void AddTag(int tag) override;
  bool is_expecting_additional_labeling_candidates() const override {
    return expecting_candidates_;
  }
  void set_expecting_additional_labeling_candidates(bool expecting) {
    expecting_candidates_ = expecting;
  }

  KVTx_base::reffed_ptr<MutableState> LabelProviderState() const override { return state_; }
  KVTx_base::reffed_ptr<MutableState> MajorLabelProviderState() const override {
    return major_state_;
  }
  void CollectLabelableFeatures(const FeatureCollector& collect) override;
  std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() override;
  std::vector<uint64_t> LabelCandidateBatchIDsToRemove() override;
  std::vector<std::shared_ptr<LabelableFeatureSelector>> LabelableFeatureFilters() override;
  // (base source, region) for every tile's excluded region and every base source.
  std::vector<ExcludedRegion> ExcludedRegions();
  // Every tile's render-op annotations, tile by tile.
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> Annotations() const;
  // The tags since the last call.
  KVTx_corex::flat_hash_set<int> GetTags() override;

  const LabelSourceSet& base_label_sources() const { return base_sources_; }
  const LabelSourceSet& allowlisted_label_sources() const { return allowlisted_sources_; }
  const TileSet& tiles() const { return tiles_; }

 private:
  TileSet tiles_;
  const KVTx_base::reffed_ptr<MutableState> state_;
  const KVTx_base::reffed_ptr<MutableState> major_state_;
  LabelSourceSet allowlisted_sources_;
  LabelSourceSet base_sources_;
  std::vector<std::shared_ptr<LabelableFeatureSelector>> filter_cache_;
  MutableStateTracker filter_tracker_;
  std::vector<ExcludedRegion> exclusion_cache_;
  MutableStateTracker exclusion_tracker_;
  bool expecting_candidates_ = false;
  // Tiles whose batch the engine has (or is about to get) and not yet given back.
  KVTx_corex::flat_hash_map<std::shared_ptr<KVTRenderTile>, uint64_t> batched_tiles_;
  std::vector<LabelCandidateBatch> pending_batches_;
  KVTx_corex::flat_hash_map<std::shared_ptr<KVTRenderTile>, uint64_t> removed_tiles_;
  uint64_t next_batch_id_ = 0;
  KVTx_corex::flat_hash_set<int> tags_;
};

}  // namespace kvtcore::vector
