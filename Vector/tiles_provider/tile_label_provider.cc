/*
 * Keeps the visible tiles and turns them into what the labeling side asks for. AddTile and
 * RemoveTile move a tile between batched_tiles_ and removed_tiles_ under one batch ID, while new
 * batches queue in pending_batches_ until they are collected. Collecting batches, removals or tags
 * empties the store it reads. Filters and excluded regions are cached instead, and rebuilt when
 * state_, which the setters and tile changes advance, has moved since the last request.
 */
#include "Vector/tiles_provider/tile_label_provider.h"

#include "Vector/render_tiles/KVTUWFRenderTileImpl.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/styling/KVTRenderTile.h"
#include "Vector/tiles_provider/KVTRavUDTimerAccuracy.h"
#include "Vector/tiles_provider/feature_selectors.h"
#include "model/geometry/collidable_set2d.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

namespace kvtcore::vector {

namespace {

// Indoor filter option 2 marks tiles whose labels the indoor overlay shows instead.
constexpr int32_t kIndoorFilterOptionNoLabels = 2;

KVTx_base::reffed_ptr<MutableState> NewState() {
  return KVTx_base::reffed_ptr<MutableState>(new MutableState(), KVTx_base::kAdoptReference);
}

}  // namespace

// Both trackers watch state_, but each remembers for itself what it last saw, so rebuilding the
// filters does not hide a change from ExcludedRegions().
TileLabelProvider::TileLabelProvider()
    : state_(NewState()), major_state_(NewState()), filter_tracker_(state_),
      exclusion_tracker_(state_) {}

TileLabelProvider::~TileLabelProvider() = default;

void TileLabelProvider::SetAllowlistedLabelSources(LabelSourceSet&& sources) {
  allowlisted_sources_ = std::move(sources);
  state_->mutate_state();
}

void TileLabelProvider::SetBaseLabelSources(LabelSourceSet&& sources) {
  base_sources_ = std::move(sources);
  state_->mutate_state();
}

void TileLabelProvider::AddTile(const std::shared_ptr<KVTRenderTile>& tile) {
  tiles_.insert(tile);
  // A tile is never in batched_tiles_ and removed_tiles_ at once. If it left with ID 7 and returns
  // before the removals are collected, ID 7 moves back and no new batch is queued.
  if (auto removed = removed_tiles_.find(tile); removed != removed_tiles_.end()) {
    // The engine still holds the batch: it stays in use.
    batched_tiles_.emplace(tile, removed->second);
    removed_tiles_.erase(removed);
  } else if (!batched_tiles_.contains(tile)) {
    const KVTLabelCandidatesFactory& factory = tile->labelCandidatesFactory();
    if (factory && tile->indoorFilterOption() != kIndoorFilterOptionNoLabels) {
      // IDs are not reused, so a tile that returns after its removal was collected cannot be
      // confused with its old batch.
      const uint64_t id = next_batch_id_++;
      batched_tiles_.emplace(tile, id);
      // The factory builds a fresh message on every call, so its contents can be moved out.
      pending_batches_.push_back({id, [factory]() -> vuvizar::labeler::LabelCandidates {
                                    auto candidates = factory();
                                    // A null result becomes an empty candidates message, so the
                                    // batch still exists under its ID.
                                    if (candidates == nullptr) return {};
                                    return std::move(*candidates);
                                  }});
    }
  }
  state_->mutate_state();
}

void TileLabelProvider::RemoveTile(const std::shared_ptr<KVTRenderTile>& tile) {
  tiles_.erase(tile);
  if (tile->labelCandidatesFactory()) {
    // Only a tile that holds a batch has something to give back; a second removal of the same tile
    // finds nothing here and queues no second ID.
    if (auto batched = batched_tiles_.find(tile); batched != batched_tiles_.end()) {
      removed_tiles_.emplace(tile, batched->second);
      batched_tiles_.erase(batched);
    }
  }
  state_->mutate_state();
}

void TileLabelProvider::AddTag(int tag) {
  if (!KVTShouldEnableRavUDTimerAccuracyImprovements()) return;
  tags_.insert(tag);
  state_->mutate_state();
}

void TileLabelProvider::CollectLabelableFeatures(const FeatureCollector& collect) {
  for (const auto& tile : tiles_) {
    if (const auto* vector = dynamic_cast<const KVTUWFRenderTileImpl*>(tile.get())) {
      vector->collectLabelableFeatures(collect);
    }
  }
}

std::vector<LabelProvider::LabelCandidateBatch> TileLabelProvider::LabelCandidateBatchesToAdd() {
  return std::exchange(pending_batches_, {});
}

std::vector<uint64_t> TileLabelProvider::LabelCandidateBatchIDsToRemove() {
  std::vector<uint64_t> ids;
  ids.reserve(removed_tiles_.size());
  // The IDs come out in hash-map order, not in the order of removal.
  for (const auto& [tile, id] : removed_tiles_) ids.push_back(id);
  // Ends the chance to revive these batches: the next AddTile for such a tile makes a new one.
  removed_tiles_.clear();
  return ids;
}

std::vector<std::shared_ptr<LabelableFeatureSelector>>
TileLabelProvider::LabelableFeatureFilters() {
  if (filter_tracker_.CheckForChange()) {
    filter_cache_.clear();
    filter_cache_.push_back(ShallowZoomLevelLabelableFeatureFilter::CreateFromTiles(tiles_));
    // The selector holds its own copy of the allowlist, so it keeps judging by the list it was
    // built with after SetAllowlistedLabelSources replaces the member.
    filter_cache_.push_back(std::make_shared<BlockBasedLabelableFeatureSelector>(
        [allowed = allowlisted_sources_](const std::shared_ptr<LabelableFeature>& feature) {
          const auto& source = feature != nullptr ? feature->label_source : nullptr;
          return source != nullptr && source->requires_allowlist() && !allowed.Contains(source);
        }));
  }
  return filter_cache_;
}

std::vector<TileLabelProvider::ExcludedRegion> TileLabelProvider::ExcludedRegions() {
  if (exclusion_tracker_.CheckForChange()) {
    exclusion_cache_.clear();
    const std::vector<std::shared_ptr<LabelSource>> sources = base_sources_.sources();
    for (const auto& tile : tiles_) {
      const auto* vector = dynamic_cast<const KVTUWFRenderTileImpl*>(tile.get());
      if (vector == nullptr || vector->baseLabelExcludedRegion() == nullptr) continue;
      // One entry per pair: two tiles with regions and three base sources give six. Without base
      // sources the cache stays empty.
      for (const auto& source : sources) {
        exclusion_cache_.emplace_back(source, vector->baseLabelExcludedRegion());
      }
    }
  }
  return exclusion_cache_;
}

std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> TileLabelProvider::Annotations() const {
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> annotations;
  for (const auto& tile : tiles_) {
    if (const auto* vector = dynamic_cast<const KVTVectorRenderTile*>(tile.get())) {
      const auto& of_tile = vector->annotations();
      annotations.insert(annotations.end(), of_tile.begin(), of_tile.end());
    }
  }
  return annotations;
}

KVTx_corex::flat_hash_set<int> TileLabelProvider::GetTags() {
  return std::exchange(tags_, {});
}

}  // namespace kvtcore::vector
