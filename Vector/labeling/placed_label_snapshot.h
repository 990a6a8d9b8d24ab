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
//
// LabelSnapshotInternals is what every snapshot of labels answers beyond the interface its
// readers use: the features and render labels the vector-side feature labeler fills (a
// placed-label snapshot leaves them empty), the placeholder transitions, and read-only views
// (AssociateView) over the placed and the non-placed label messages, which iterate the messages
// and find them by message or by id alone. A view holds no copy: it is valid while its snapshot
// lives.

#include "Vector/labels/placed_label_renderer.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "platform/foundation/error.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace zvk::internal_associative_view {

// Over the values of a map from id to shared message, or over a set of messages keyed by id.
template <typename T, typename Set>
class AssociateView {
 public:
  using Map = KVTx_corex::flat_hash_map<uint64_t, std::shared_ptr<const T>>;

  class iterator {
   public:
    const T& operator*() const { return map_ != nullptr ? *map_it_->second : *set_it_; }
    const T* operator->() const { return &**this; }
    iterator& operator++() {
      if (map_ != nullptr) {
        ++map_it_;
      } else {
        ++set_it_;
      }
      return *this;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.map_ != nullptr ? a.map_it_ == b.map_it_ : a.set_it_ == b.set_it_;
    }

   private:
    friend class AssociateView;
    const Map* map_ = nullptr;
    typename Map::const_iterator map_it_{};
    typename Set::const_iterator set_it_{};
  };

  explicit AssociateView(const Map& map) : map_(&map) {}
  explicit AssociateView(const Set& set) : set_(&set) {}

  size_t size() const { return map_ != nullptr ? map_->size() : set_->size(); }
  bool empty() const { return size() == 0; }
  iterator begin() const { return At(true); }
  iterator end() const { return At(false); }

  // The message with this id, or null.
  const T* find(uint64_t id) const {
    if (map_ != nullptr) {
      const auto it = map_->find(id);
      return it != map_->end() ? it->second.get() : nullptr;
    }
    T probe;
    probe.set_id(id);
    const auto it = set_->find(probe);
    return it != set_->end() ? &*it : nullptr;
  }
  const T* find(const T& message) const { return find(message.id()); }
  bool contains(uint64_t id) const { return find(id) != nullptr; }
  bool contains(const T& message) const { return find(message) != nullptr; }

 private:
  iterator At(bool first) const {
    iterator it;
    it.map_ = map_;
    if (map_ != nullptr) {
      it.map_it_ = first ? map_->begin() : map_->end();
    } else {
      it.set_it_ = first ? set_->begin() : set_->end();
    }
    return it;
  }

  const Map* map_ = nullptr;
  const Set* set_ = nullptr;
};

}  // namespace zvk::internal_associative_view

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

class LabelableFeature;

// How the feature labeler judged one feature.
struct FeatureLabelingResultData {
  int32_t result = 0;
  model::Rectangle2f box;
};

class LabelSnapshotInternals : public LabelSnapshot {
 public:
  struct PlaceholderUpdate {
    enum Kind : int32_t { kAddedOrUpdated = 0, kGone = 1, kUnchanged = 2 };
    uint64_t placeholder_id = 0;
    Kind kind = kAddedOrUpdated;
  };
  using PlacedLabelView =
      zvk::internal_associative_view::AssociateView<vuvizar::labeler::PlacedLabel, PlacedLabelSet>;
  using Features = std::vector<std::shared_ptr<LabelableFeature>>;
  using FeatureLabelingResults =
      KVTx_corex::flat_hash_map<std::shared_ptr<LabelableFeature>, FeatureLabelingResultData>;
  using RenderLabels = std::unordered_set<std::shared_ptr<RenderLabel>>;

  virtual const Features& features() const = 0;
  virtual const FeatureLabelingResults& feature_labeling_results() const = 0;
  virtual const RenderLabels& labels() const = 0;
  virtual const RenderLabels& new_or_updated_labels() const = 0;
  virtual const std::vector<PlaceholderUpdate>& placeholder_updates() const = 0;
  virtual PlacedLabelView placed_labels() const = 0;
  virtual PlacedLabelView non_placed_labels() const = 0;
};

class PlacedLabelSnapshot final : public LabelSnapshotInternals {
 public:
  using PlacedLabelMap = PlacedLabelView::Map;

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

  const KVTx_corex::flat_hash_set<uint64_t>& new_or_updated_label_ids() const {
    return new_or_updated_label_ids_;
  }
  // Empty: only the feature labeler's snapshots hold features and render labels.
  const Features& features() const override { return features_; }
  const FeatureLabelingResults& feature_labeling_results() const override {
    return feature_labeling_results_;
  }
  const RenderLabels& labels() const override { return labels_; }
  const RenderLabels& new_or_updated_labels() const override { return new_or_updated_labels_; }
  const std::vector<PlaceholderUpdate>& placeholder_updates() const override {
    return placeholder_updates_;
  }
  PlacedLabelView placed_labels() const override { return PlacedLabelView(placed_labels_); }
  PlacedLabelView non_placed_labels() const override {
    return PlacedLabelView(non_placed_labels_);
  }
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
  const Features features_;
  const FeatureLabelingResults feature_labeling_results_;
  const RenderLabels labels_;
  const RenderLabels new_or_updated_labels_;
};

}  // namespace kvtcore::vector
