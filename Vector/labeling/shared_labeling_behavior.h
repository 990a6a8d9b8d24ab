#pragma once

// kvtcore::vector::SharedLabelingBehavior: the renderer behaviour that runs the labeling road
// once per frame. Its Commit records what changed since the last frame (dynamic text scale,
// viewport with the screen rectangles that the map's controls keep clear of labels, the
// candidate batches, tags, callouts and restrictions of providers whose state token moved, a
// pending major change) in one batch on the labeler facade, opened at the first
// thing to record: a still frame opens none, and the "Map Labeler" thread sleeps on. It then
// drains the engine's placed-label updates into the placed-label renderer, lets it prepare the
// frame, tracks whether labeling has settled, takes a snapshot when it has, and tells its
// listeners.
//
// Threads: every operation on the rendering thread (the main thread), except that the
// navigating and camera-moving flags may be set between frames and last_stable_snapshot()
// may be read anywhere. Listener changes reach the notifying side through a model-to-renderer
// value: a listener added between frames is heard from the frame after the next commit.
//
// Ownership: holds the facade (the last owner's release stops the labeling thread) and the
// placed-label renderer; providers are held by raw pointer and must be removed before they die.

#include "Vector/base/model_renderer_value.h"
#include "Vector/labeling/labeling_behavior.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/shared_labeler_facade.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCoreClientParameters;

namespace kvtcore::vector {

class SharedLabelingBehavior final : public LabelingBehavior {
 public:
  struct ListenerHash {
    size_t operator()(const std::shared_ptr<Listener>& listener) const {
      return std::hash<const void*>()(listener.get());
    }
  };
  struct ListenerEqual {
    bool operator()(const std::shared_ptr<Listener>& a, const std::shared_ptr<Listener>& b) const {
      return a.get() == b.get();
    }
  };
  using ListenerSet =
      KVTx_corex::flat_hash_set<std::shared_ptr<Listener>, ListenerHash, ListenerEqual>;

  // `client_parameters` may be null (no annotation experiments).
  SharedLabelingBehavior(int32_t priority, std::shared_ptr<SharedLabelerFacade> facade,
                         std::shared_ptr<PlacedLabelRenderer> placed_label_renderer,
                         std::shared_ptr<KVTCoreClientParameters> client_parameters,
                         KVTx_base::reffed_ptr<Camera> camera);

  renderer::RenderUpdateFlags Initialize(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  void Pause() override;
  void Resume() override;
  void AddLabelProvider(LabelProvider* provider) override;
  void RemoveLabelProvider(LabelProvider* provider) override;
  void SetNavigating(bool navigating) override;
  void SetCameraMoving(bool moving) override;
  void SetCameraFollowingUser(bool following) override;
  void SetShouldAnimateLabels(bool animate) override;
  // The callout label drawn for a callout feature; null for any other feature.
  std::shared_ptr<RenderLabel>
  GetRenderedLabelForFeature(const std::shared_ptr<LabelableFeature>& feature) const override;
  void SetAnimationEnabled(bool enabled) override;
  void SetMapStyleForCurrentMode(int32_t map_style) override;
  void UpdateEpoch(int epoch) override;
  void UpdateLabelerOptions(const vuvizar::labeler::LabelerOptions& options) override;
  void AddListener(const std::shared_ptr<Listener>& listener) override;
  void RemoveListener(const std::shared_ptr<Listener>& listener) override;
  void SetPinnedLabelableFeatureSelector(const std::shared_ptr<LabelableFeatureSelector>& selector,
                                         float width, float height) override;
  KVTx_base::reffed_ptr<MutableState> GetLabelsMutableState() const override {
    return labels_state_;
  }
  void SetLabelUpdateDelegate(const std::shared_ptr<LabelUpdateDelegate>& delegate) override;
  void SetGlobalStyleTable(std::shared_ptr<KVTStyleTable> table) override;
  void SetScreenExclusionZones(std::vector<ScreenRectangle> zones) override;
  std::shared_ptr<PlacedLabelSnapshot> last_stable_snapshot() const override;
  const std::shared_ptr<SharedLabelerFacade>& facade() const { return facade_; }
  const std::shared_ptr<PlacedLabelRenderer>& placed_label_renderer() const {
    return placed_label_renderer_;
  }

 private:
  using Batch = SharedLabelerFacade::BatchUpdater;
  class LazyBatch;
  ~SharedLabelingBehavior() override;

  // A registered provider with the trackers that gate the work done for it: `source` its
  // batches, tags and the collection of callouts, `restriction` (on the same state) its
  // feature filters, `major` its major changes. The trackers live in the maps below.
  struct ProviderTrackers {
    LabelProvider* provider;
    MutableStateTracker* source;
    MutableStateTracker* restriction;
    MutableStateTracker* major;
  };
  // Lists the maps' entries again; called whenever a map changed, as that may move its slots.
  void ListProviderTrackers();

  float CurrentDynamicTextScale() const;
  void AddViewport(Batch& batch);
  // The callout features of every provider, when any provider's sources changed.
  std::optional<std::vector<std::shared_ptr<LabelableFeature>>>
  UpdateLabelSources(LazyBatch& batch);
  void UpdateRestrictions(LazyBatch& batch);
  void TrackLabelStability(int32_t status, bool job_was_running);
  ListenerSet RendererListeners() const;

  const std::shared_ptr<SharedLabelerFacade> facade_;
  const std::shared_ptr<PlacedLabelRenderer> placed_label_renderer_;
  const std::shared_ptr<KVTCoreClientParameters> client_parameters_;
  const KVTx_base::reffed_ptr<Camera> camera_;
  MutableStateTracker camera_tracker_;
  const KVTx_base::reffed_ptr<MutableState> labels_state_;

  // The registered providers, each with a tracker of its state (gating its batches, tags and
  // callouts), another of the same state (gating its feature filters) and one of its major
  // state. Nothing here depends on the order providers are visited in.
  using Trackers = KVTx_corex::flat_hash_map<LabelProvider*, MutableStateTracker>;
  Trackers source_trackers_;
  Trackers restriction_trackers_;
  Trackers major_trackers_;
  // Every provider's three trackers side by side, in the order of `source_trackers_`. A frame
  // walks this list: scanning the maps' slots for their trackers cost as much again as the
  // rest of a still frame.
  std::vector<ProviderTrackers> provider_trackers_;
  // Provider batch id -> facade bundle id. Removed batches keep their entry, so a batch id
  // that comes back after its removal is not added again.
  KVTx_corex::flat_hash_map<LabelProvider*, KVTx_corex::flat_hash_map<uint64_t, uint64_t>>
      provider_batches_;
  KVTx_corex::flat_hash_map<const LabelProvider*, std::vector<vuvizar::labeler::Restriction>>
      provider_restrictions_;
  bool restrictions_changed_ = false;
  // A provider left since the last frame: the callouts go again, without its own.
  bool provider_removed_ = false;

  std::atomic<bool> camera_moving_{false};
  std::atomic<bool> navigating_{false};
  bool is_running_ = false;
  bool is_stable_ = false;
  bool has_new_updates_ = false;
  bool is_labeling_deferred_ = false;
  bool renderer_had_updates_ = false;
  // A placed label waits for an icon image it asked for, or the engine for one it measures.
  bool has_delayed_rendering_ = false;

  const KVTx_base::reffed_ptr<ModelRendererValue<ListenerSet>> listeners_;
  bool listeners_changed_ = false;

  mutable KVTx_corex::Mutex snapshot_mutex_;
  std::shared_ptr<PlacedLabelSnapshot> last_stable_snapshot_ GUARDED_BY(snapshot_mutex_);
  KVTx_corex::flat_hash_set<uint64_t> new_or_updated_label_ids_;
  PlacedLabelSet non_placed_labels_;

  std::shared_ptr<LabelUpdateDelegate> label_update_delegate_;
  std::unique_ptr<vuvizar::labeler::Restriction> delegate_restriction_;
  std::atomic<bool> major_change_pending_{false};
  float dynamic_text_scale_ = 1;
  // What the map's controls cover, sent with every viewport; changed since the last one sent.
  std::vector<ScreenRectangle> exclusion_zones_;
  bool exclusion_zones_changed_ = false;
};

}  // namespace kvtcore::vector
