#pragma once

// kvtcore::vector::KVTMarkupBehavior: the per-frame behaviour that owns the map's host overlay
// instances. The markup provider queues instance operations on the main thread; Commit applies
// them on the rendering thread, asks each instance to rebuild or move its entities, runs reveal
// animations, and reports tap-item changes back to the main queue.
//
// A frame updates every instance when the camera's state token changed (and once more in the
// next frame) or a texture atlas was cleared; otherwise only instances that ask (NeedsUpdate)
// and those just added or replaced. After the updates, when the instances changed or the places
// no longer hold for the camera's zoom, it gives every instance its run place
// (KVTMarkupInstance::RunPlace): instances of a priority that can say what they draw (polygons)
// join batches in item order, at most kMaxRunMembers to a batch, each in the first group after
// those of the earlier members whose entities its fills meet, and in none before those of the
// earlier members it meets otherwise, at the zoom the places are measured at; any other
// instance ends the batch. Places measured at a zoom hold at every zoom above it, where strokes
// are narrower on the world: a zoom that moves below them measures them a little further down,
// and they are measured again only once the camera goes below that, or a level above it (where
// they would grow loose), or rests half a second away from their zoom (then at its zoom). A
// pinch swinging to and fro thus keeps them. Rebuilds that a zoom asks of instances whose
// entities serve it otherwise share a budget refilled every frame (zoom_rebuild_budget()), so
// that they spread over frames. Tap-item changes are dispatched to the main queue
// after the instance map has changed: (nil, new) for an addition, (old, new) for a replacement in
// one step, (old, nil) for a removal, in the order of the operations.
//
// Locks: three, always taken in the order instances, operations, reveal. The main thread takes
// the operations lock to queue, the reveal lock for reveal options, the instances lock for
// GetInstances; Commit holds the instances lock throughout.

#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/base/texture_atlas_cache.h"
#include "Vector/overlays/markup_instance.h"
#include "Vector/overlays/markup_values.h"
#include "renderer/animation3d.h"
#include "renderer/behavior.h"
#include "renderer/mutex.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class KVTEntityResources;
class KVTMarkupTapItem;

namespace kvtcore::vector {

class Camera;
class MutableStateTracker;

class KVTMarkupBehavior final : public renderer::Behavior,
                                public TextureAtlasCache::Listener,
                                public MetalTextureAtlasCache::Listener {
 public:
  using InstancePtr = KVTx_base::reffed_ptr<KVTMarkupInstance>;
  using TapItemPtr = std::shared_ptr<KVTMarkupTapItem>;
  using TapItemsChanged = std::function<void(TapItemPtr old_item, TapItemPtr new_item)>;

  struct InstanceOperation {
    enum Type : int32_t {
      kSwap = 0,  // add, replace or (without an instance) remove
      kClear = 1,
      kTextureRefresh = 2,
      kConsumedDistance = 3,
      kRevealedDistance = 4,
    };
    int32_t type = kSwap;
    InstancePtr instance;
    uint64_t itemID = 0;
    double value = 0;
  };

  explicit KVTMarkupBehavior(TapItemsChanged tap_items_changed);

  // Main thread: each appends one operation for the next Commit.
  void AddInstance(const InstancePtr& instance);
  void RemoveInstance(uint64_t id);
  void SwapInstance(uint64_t id, const InstancePtr& instance);
  void ClearInstances();
  void ForceTextureRefresh();
  void SetConsumedDistanceForInstance(double distance, uint64_t id);
  void SetRevealedDistanceForInstance(double distance, uint64_t id);

  // Reveal control (reveal lock). A duration above 0 starts the reveal anew when `restart` is
  // set or none is running; a running one is otherwise left alone.
  void SetRevealOptionsForInstance(MarkupRevealOptions options, uint64_t id);
  void CancelRevealAnimationForInstance(uint64_t id);
  double TimeBeforeRevealStartsForInstance(uint64_t id);
  double TimeBeforeRevealCompletesForInstance(uint64_t id);

  // Rendering thread.
  void SetupRenderer(renderer::KVTPassID pass, renderer::EntityRenderer* renderer,
                     const KVTx_base::reffed_ptr<Camera>& camera,
                     std::shared_ptr<KVTEntityResources> resources);
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer* renderer) override;
  // Removes every instance's entities; the instances stay for a later set-up.
  renderer::RenderUpdateFlags Cleanup(renderer::EntityRenderer* renderer) override;
  std::string StringValue() const override;
  bool SupportsMetal() const override { return true; }

  // In identifier order.
  std::vector<InstancePtr> GetInstances();
  // Rendering thread, within Commit: what this frame's zoom rebuilds may still cost.
  ZoomRebuildBudget& zoom_rebuild_budget() { return zoom_rebuild_budget_; }

  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override { ForceTextureRefresh(); }
  void
  TextureAtlasCacheDidExpandHeight(TextureAtlasCache* cache,
                                   const KVTx_base::reffed_ptr<MutableTextureAtlas>&) override {
    ForceTextureRefresh();
  }
  void MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache* cache) override {
    ForceTextureRefresh();
  }

 protected:
  ~KVTMarkupBehavior() override;

 private:
  struct Reveal {
    MarkupRevealOptions options;
    std::unique_ptr<renderer::Animation3D> animation;
  };

  void Enqueue(InstanceOperation operation);
  void DispatchTapItems(TapItemPtr old_item, TapItemPtr new_item);
  // True when a reveal finished or moved on.
  bool RunRevealPass(renderer::EntityRenderer* renderer) EXCLUSIVE_LOCKS_REQUIRED(instances_mutex_);
  void RemoveListeners();
  // Gives every instance its run place, when the instances changed or the places no longer hold
  // for the camera (above); `now` is the renderer's up time. Answers whether the places are
  // measured below a zoom that has not rested yet: a frame once it rests measures them again,
  // so frames must go on until then.
  bool AssignRunPlaces(double now) EXCLUSIVE_LOCKS_REQUIRED(instances_mutex_);

  KVTx_base::Mutex instances_mutex_;
  KVTx_base::Mutex operations_mutex_;
  KVTx_base::Mutex reveal_mutex_;
  KVTx_base::reffed_ptr<Camera> camera_;
  std::unique_ptr<MutableStateTracker> tracker_;
  std::shared_ptr<KVTEntityResources> resources_;
  renderer::KVTPassID pass_id_ = 0;
  float last_zoom_ = -1.0f;
  const TapItemsChanged tap_items_changed_;
  KVTMarkupInstance::Bin* render_bin_ = nullptr;
  std::vector<InstanceOperation> operations_ GUARDED_BY(operations_mutex_);
  std::map<uint64_t, InstancePtr> instances_ GUARDED_BY(instances_mutex_);
  bool full_update_pending_ = false;
  // Instances were added, replaced or rebuilt since the run places were assigned, measured at
  // run_zoom_ with strokes widened or not.
  bool run_places_stale_ = true;
  std::optional<float> run_zoom_;
  bool run_widening_ = false;
  // When the camera's zoom last changed, in the renderer's up time.
  double zoom_moved_at_ = 0;
  std::map<uint64_t, Reveal> reveals_ GUARDED_BY(reveal_mutex_);
  double last_reveal_time_ GUARDED_BY(reveal_mutex_) = 0;
  std::map<uint64_t, InstancePtr> timed_instances_;
  ZoomRebuildBudget zoom_rebuild_budget_;
  // The caches listened to, so that clean-up unregisters exactly those.
  TextureAtlasCache* gl_user_cache_ = nullptr;
  MetalTextureAtlasCache* metal_user_cache_ = nullptr;
};

}  // namespace kvtcore::vector
