#pragma once

// kvtcore::vector::LabelingBehavior: how the rest of the map talks to the renderer behaviour
// that exchanges inputs and results with the label engine once per frame. Every operation runs
// on the rendering thread (the main thread) unless it says otherwise.
//
// LabelingBehavior::Listener hears, on the rendering thread, when a labeling job finished
// (with the timing and tags of the passes it drained), when the labels settled and a new
// snapshot was taken, and when the running / stable / deferred state changed. A listener added
// or removed between frames is heard from (or silenced) from the next frame on.

#include "Vector/labeling/labeler_timing.h"
#include "corelib/container/flat_hash_set.h"
#include "renderer/behavior.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTAnalyticsLogging;
class KVTStyleTable;
namespace vuvizar::labeler {
class LabelerOptions;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

class LabelBucketRestriction;
class LabelProvider;
class LabelUpdateDelegate;
class LabelableFeature;
class LabelableFeatureSelector;
class MutableState;
class PlacedLabelSnapshot;
class RenderLabel;

class LabelingBehavior : public renderer::Behavior {
 public:
  // A rectangle of the view in points, from its top-left corner (y growing down).
  struct ScreenRectangle {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScreenRectangle&, const ScreenRectangle&) = default;
  };
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void LabelingBehaviorFinishedLabeling(LabelingBehavior* behavior) = 0;
    virtual void LabelingBehaviorLabelingJobCompleted(LabelerTiming timing,
                                                      KVTx_corex::flat_hash_set<int> tags,
                                                      int label_count, bool select_pin_did_render) {
    }
    virtual void LabelingBehaviorStateUpdate(LabelingBehavior* behavior, bool is_running,
                                             bool is_stable, bool is_labeling_deferred,
                                             bool has_delayed_rendering,
                                             bool renderer_had_updates) = 0;
  };

  using renderer::Behavior::Behavior;

  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // The provider must stay alive until it is removed.
  virtual void AddLabelProvider(LabelProvider* provider) = 0;
  virtual void RemoveLabelProvider(LabelProvider* provider) = 0;
  // Analytics, bucket restrictions, relabel requests and the labeling switch are taken and
  // ignored: the engine labels on its own schedule and has no buckets.
  virtual void SetAnalyticsLogger(std::shared_ptr<KVTAnalyticsLogging> logger) {}
  virtual void AddBucketRestriction(const std::shared_ptr<LabelBucketRestriction>& restriction) {}
  virtual void RemoveBucketRestriction(uint32_t bucket_id) {}
  virtual void RequestNewLabeling() {}
  virtual void SetLabelingEnabled(bool enabled) {}
  // The three flags may be set from the main thread between frames.
  virtual void SetNavigating(bool navigating) = 0;
  virtual void SetCameraMoving(bool moving) = 0;
  virtual void SetCameraFollowingUser(bool following) = 0;
  virtual void SetShouldAnimateLabels(bool animate) = 0;
  virtual void SetAnimationEnabled(bool enabled) = 0;
  virtual void SetMapStyleForCurrentMode(int32_t map_style) = 0;
  virtual void UpdateEpoch(int epoch) = 0;
  // The engine's options anew, for its passes from the next one on: the server's parameters
  // they follow arrived or changed while the map is shown.
  virtual void UpdateLabelerOptions(const vuvizar::labeler::LabelerOptions&) {}
  virtual void AddListener(const std::shared_ptr<Listener>& listener) = 0;
  virtual void RemoveListener(const std::shared_ptr<Listener>& listener) = 0;
  // Null sends an empty selection.
  virtual void
  SetPinnedLabelableFeatureSelector(const std::shared_ptr<LabelableFeatureSelector>& selector,
                                    float width, float height) = 0;
  // Placed labels are not render labels: none is ever answered.
  virtual std::vector<std::shared_ptr<RenderLabel>> GetRenderedLabels() const { return {}; }
  virtual std::shared_ptr<RenderLabel>
  GetRenderedLabelForFeature(const std::shared_ptr<LabelableFeature>& feature) const {
    return nullptr;
  }
  // Advances whenever a new stable snapshot was taken.
  virtual KVTx_base::reffed_ptr<MutableState> GetLabelsMutableState() const = 0;
  virtual void SetLabelUpdateDelegate(const std::shared_ptr<LabelUpdateDelegate>& delegate) = 0;
  virtual void SetGlobalStyleTable(std::shared_ptr<KVTStyleTable> table) = 0;
  // Any thread. Null before labeling first settled.
  virtual std::shared_ptr<PlacedLabelSnapshot> last_stable_snapshot() const = 0;
  // Rectangles of the view, in points, that no label may meet: what the map's own controls
  // cover. They go to the engine with the next frame's viewport, and stay until replaced.
  virtual void SetScreenExclusionZones(std::vector<ScreenRectangle> zones) { (void)zones; }

 protected:
  ~LabelingBehavior() override = default;
};

}  // namespace kvtcore::vector
