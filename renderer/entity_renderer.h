#pragma once

// kvtcore::renderer::EntityRenderer: the retained-mode frame engine of the map. It keeps the
// drawable entities in render bins (one bin per pass; the first bin registered for a pass
// keeps it), runs per-frame behaviours, owns the cameras and render targets the bins draw
// with, and tracks the entity states applied for the GL back end.
//
// One frame (Draw): start the Metal frame; apply the operations queued since the last frame;
// run the behaviours in priority order (higher first; of behaviours sharing a name, those up
// to the first unique one); retire one-shot behaviours; apply the entity additions and
// removals the behaviours asked for; when rendering is enabled and something changed (or the
// frame is forced), start every render target, draw the bins in order, end every target;
// commit the Metal frame; count the frame.
//
// Threads: the Deferred/AddCamera/AddBehavior/RemoveBehavior/HasPendingOps requests may come
// from any thread; they only append to a locked queue, applied at the start of the next
// frame. Everything else belongs to the rendering thread. The lock is held while the queue is
// applied (bins included) and released before behaviours' Initialize and Cleanup run, so hooks
// may queue further requests, applied a frame later.
//
// Entity lifetime: a removed entity keeps one extra use until the next application of the
// queue, so its GPU objects outlive the removal by one frame (an entity in no use, one that
// refused to make its GPU objects, has none to keep and gets no extra use).

#include "renderer/behavior.h"
#include "renderer/entity_state.h"
#include "renderer/fps_counter.h"
#include "renderer/frame_stats.h"
#include "renderer/mutex.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvtcore::renderer {

class BaseEntity;
class Camera3D;
class MetalCommandBuffer;
class RenderBin;
class RenderTarget;
class Time;

class EntityRenderer {
 public:
  enum OperationKind : int32_t {
    kOperationEntityAdd = 0,
    kOperationEntityRemove = 1,
    kOperationBehaviorAdd = 2,
    kOperationBehaviorRemove = 3,
    kOperationCameraAdd = 4,
    kOperationCameraRemove = 5,  // not implemented: applying it is reported
  };

  struct PendingOp {
    KVTx_base::reffed_ptr<KVTx_base::ReferenceCounted> object;
    int32_t kind;
  };

  // `command_buffer` selects Metal (may be null: OpenGL ES). `time` is the clock (not owned);
  // null makes the renderer create the platform clock. The default bins (ordered bins for
  // passes 1 to 4) come first when asked for, then `bins`, which the renderer takes over.
  EntityRenderer(std::shared_ptr<MetalCommandBuffer> command_buffer, Time* time,
                 bool add_default_bins, std::vector<std::unique_ptr<RenderBin>> bins);
  // OpenGL ES, the platform clock, the default bins.
  EntityRenderer();
  virtual ~EntityRenderer();
  EntityRenderer(const EntityRenderer&) = delete;
  EntityRenderer& operator=(const EntityRenderer&) = delete;

  // Empties the state slots, optionally adds the default bins, resets the frame count and
  // enables rendering.
  void Initialize(bool add_default_bins);
  void AddDefaultRenderBins();
  // Appends the bins behind the existing ones and registers each for those of its passes
  // that have no bin yet.
  void AddRenderBins(std::vector<std::unique_ptr<RenderBin>> bins);

  // Requests from any thread, applied at the start of the next frame.
  void AddEntityDeferred(const KVTx_base::reffed_ptr<BaseEntity>& entity);
  void RemoveEntityDeferred(const KVTx_base::reffed_ptr<BaseEntity>& entity);
  void AddCamera(const KVTx_base::reffed_ptr<Camera3D>& camera);
  // Dropped at once when the renderer draws with Metal and the behaviour does not support it.
  void AddBehavior(const KVTx_base::reffed_ptr<Behavior>& behavior);
  void RemoveBehavior(const KVTx_base::reffed_ptr<Behavior>& behavior);
  bool HasPendingOps() const;
  // The entries the lists of requested and removed entities have room for, the largest. A
  // list a frame left holding a quarter or less of room for a thousand or more gives it back
  // (spare_room.h), as after a host's large removal; the behaviours' requests of a frame are
  // scratch of that frame, whose room for a thousand or more goes back at once.
  size_t room() const;

  // Requests from behaviours during a frame (rendering thread), applied later in the same
  // frame, after the behaviours have run.
  void AddEntity(Behavior* behavior, const KVTx_base::reffed_ptr<BaseEntity>& entity);
  void RemoveEntity(Behavior* behavior, const KVTx_base::reffed_ptr<BaseEntity>& entity);

  // One frame; true when a frame was started (its bins are drawn only when every target started).
  bool Draw(bool force, bool defer_frame_end);
  // From any thread: the process was warned of low memory. Every renderer's next frame lets go
  // of what its bins keep of runs that no longer draw (RenderBin::ReleaseIdleRuns), instead of
  // after the frames they are kept for, which a map holding still may never draw.
  static void NoteMemoryWarning();
  // Rendering thread: `done` runs once, right after the next frame whose bins are drawn has
  // ended on every target (a dropped frame does not count), so that what a behaviour adds now
  // is known to have been drawn.
  void AfterNextDrawnFrame(std::function<void()> done);
  // The last frame was wanted but a target could not start it (a layer without a free
  // drawable): nothing reached the screen, and the next frame draws even without changes.
  bool last_frame_dropped() const { return last_frame_dropped_; }
  // Makes `states` the applied entity states, slot by slot, running the changed slots'
  // PostDraw and PreDraw hooks.
  void ApplyEntityStates(const EntityStates& states, BaseEntity* entity, RenderBin* bin);

  bool IsOpenGL() const { return command_buffer_ == nullptr; }
  // The clock whose up-time animations run on: the one given at construction, else the
  // platform's (never null).
  Time* time() const { return time_; }
  // The scale of the first render target (in address order), or 1.
  float screen_scale() const;
  RenderUpdateFlags CleanupBehavior(Behavior* behavior) { return behavior->Cleanup(this); }
  // "<EntityRenderer: frame=%d time=%f fps=%f enabled=%d>".
  virtual std::string StringValue() const;

  bool rendering_enabled() const { return rendering_enabled_; }
  void set_rendering_enabled(bool enabled) { rendering_enabled_ = enabled; }
  int32_t frame_count() const { return frame_count_; }
  double fps() const { return fps_.fps(); }
  // What the last call of Draw asked of the GPU (all zero when it drew nothing).
  const FrameStats& last_frame_stats() const { return frame_stats_; }
  // The combined update flags of the last frame.
  uint32_t last_render_update_flags() const { return last_render_update_flags_; }
  // The behaviour whose hook is running, or null.
  Behavior* current_behavior() const { return current_behavior_.get(); }
  const EntityStates& entity_states() const { return entity_states_; }
  // The bin registered for a pass, or null.
  RenderBin* RenderBinForPass(KVTPassID pass) const;

 private:
  RenderUpdateFlags ApplyPending();
  // Calls f once for each distinct bin of the entity's passes; true when there was one.
  template <typename F>
  bool ForEachBinOfEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity, F&& f);
  bool InternalAddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity);
  bool InternalRemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity);
  bool ApplyCameraAdd(const KVTx_base::reffed_ptr<Camera3D>& camera);
  void Enqueue(KVTx_base::ReferenceCounted* object, int32_t kind);
  void ApplyFrameOps(RenderUpdateFlags* flags);

  std::vector<KVTx_base::reffed_ptr<BaseEntity>> removed_entities_;
  mutable KVTx_base::Mutex mutex_;
  std::vector<PendingOp> pending_ops_ GUARDED_BY(mutex_);
  std::list<KVTx_base::reffed_ptr<Behavior>> behaviors_;
  std::set<KVTx_base::reffed_ptr<RenderTarget>> render_targets_;
  std::set<KVTx_base::reffed_ptr<Camera3D>> cameras_;
  std::map<KVTPassID, RenderBin*> bins_by_pass_;
  std::vector<std::unique_ptr<RenderBin>> bins_;
  EntityStates entity_states_;
  Time* time_;
  std::unique_ptr<Time> owned_time_;
  bool rendering_enabled_ = true;
  FPSCounter fps_;
  int32_t frame_count_ = 0;
  uint32_t last_render_update_flags_ = 0;
  bool last_frame_dropped_ = false;
  // The memory warnings noted when this renderer last let go of its idle runs.
  uint64_t memory_warnings_seen_ = 0;
  FrameStats frame_stats_;
  KVTx_base::reffed_ptr<Behavior> current_behavior_;
  // The behaviours' requests of the frame, in request order: the entity, and whether it is a
  // removal (a bit, rather than a word of kind beside each pointer).
  std::vector<KVTx_base::reffed_ptr<BaseEntity>> frame_ops_;
  std::vector<bool> frame_removals_;
  std::shared_ptr<MetalCommandBuffer> command_buffer_;
  std::vector<std::function<void()>> after_drawn_frame_;

  // Per-frame scratch, kept to spare the allocations.
  std::vector<const char*> unique_names_;
  std::vector<KVTx_base::reffed_ptr<Behavior>> commit_list_;
  std::vector<KVTx_base::reffed_ptr<Behavior>> retire_list_;
};

}  // namespace kvtcore::renderer
