#pragma once

// kvtcore::vector::PlacedLabelRenderer: the rendering thread's keeper of the labels the engine
// placed. The labeling behaviour hands it every drained update, lets it prepare each frame and
// reads its current labels for snapshots. Until label drawing lands it only keeps the placed
// labels by id and records what it was told, drawing nothing; PrepareToDraw reports a change
// for a frame in which updates arrived.
//
// Threads: rendering thread only.

#include "corelib/container/flat_hash_map.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
class PlacedLabelUpdate;
}  // namespace vuvizar::labeler

namespace kvtcore::renderer {
class Behavior;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class RenderLabel;

// How much of the labels' drawing changed in a frame, 0 (nothing) to 3; combined by maximum.
using LabelRendererUpdateStatus = int32_t;

class PlacedLabelRenderer {
 public:
  using LabelMap = KVTx_corex::flat_hash_map<uint64_t, vuvizar::labeler::PlacedLabel>;

  virtual ~PlacedLabelRenderer() = default;

  // A newly placed label with a shown id replaces it; removed ids leave.
  virtual void UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update);
  virtual const LabelMap& GetCurrentLabelMap() const { return labels_; }
  LabelRendererUpdateStatus PrepareToDraw(bool camera_changed);

  // The behaviour whose frame is being prepared; null outside it.
  void SetActiveBehavior(const renderer::Behavior* behavior) { active_behavior_ = behavior; }
  const renderer::Behavior* active_behavior() const { return active_behavior_; }
  int32_t GetPointLabelScalingBehavior() const { return 0; }
  const std::vector<std::shared_ptr<RenderLabel>>& callouts() const { return callouts_; }
  bool animations_enabled() const { return animations_enabled_; }
  void set_animations_enabled(bool enabled) { animations_enabled_ = enabled; }

  int update_count() const { return update_count_; }

 private:
  LabelMap labels_;
  std::vector<std::shared_ptr<RenderLabel>> callouts_;
  const renderer::Behavior* active_behavior_ = nullptr;
  bool animations_enabled_ = true;
  bool changed_since_prepare_ = false;
  int update_count_ = 0;
};

}  // namespace kvtcore::vector
